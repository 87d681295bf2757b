#!/usr/bin/env python3
"""Whole games of kalvoren.exe under wine saving one score table: ten
winners at once lose no win, and games killed around their save leave the
old or the new table, with nothing left beside it after the next save.

Each game has its input and output on pipes and is played to a win at the
piece set "AC" and length 2, where one of nine guesses always wins.

usage: WINE=wine64 concurrent_saves.py KALVOREN_EXE"""

import os
import random
import selectors
import subprocess
import sys
import tempfile
import time

# At the start of a row: the title screen shows "-> " inside its rows.
PROMPT = b"\n-> "
NAME_PROMPT = b"What is your name? "
LIST_TITLE = b"  High scores\r\n"
GUESSES = [b"-" + a + b for a in (b"A", b"B", b"C") for b in (b"A", b"B", b"C")]
# Ten entries that any win displaces.
WORST_TABLE = b"".join(b"Old%d\r\n 100 \r\n" % index for index in range(10))
WAIT_SECONDS = 60


class Game:
    def __init__(self, wine, program, directory):
        self.process = subprocess.Popen(
            [wine, program], cwd=directory, stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.seen = b""
        self.looked = 0  # where the next wait starts looking

    def send(self, line):
        self.process.stdin.write(line + b"\r\n")
        self.process.stdin.flush()

    def wait_for(self, *texts):
        """The first of `texts` to appear after the last one waited for."""
        deadline = time.monotonic() + WAIT_SECONDS
        selector = selectors.DefaultSelector()
        selector.register(self.process.stdout, selectors.EVENT_READ)
        try:
            while True:
                found = [(self.seen.find(text, self.looked), text)
                         for text in texts]
                found = [(at, text) for at, text in found if at >= 0]
                if found:
                    at, text = min(found)
                    self.looked = at + len(text)
                    return text
                left = deadline - time.monotonic()
                if left <= 0 or not selector.select(left):
                    raise AssertionError("waited in vain for %r; seen: %r"
                                         % (texts, self.seen[-400:]))
                piece = os.read(self.process.stdout.fileno(), 65536)
                if not piece:
                    raise AssertionError("the game ended waiting for %r: %r"
                                         % (texts, self.seen[-400:]))
                self.seen += piece
        finally:
            selector.close()

    def play_to_win(self):
        """Guesses until the name is asked; the number of guesses."""
        self.wait_for(PROMPT)
        self.send(b"$ac")
        self.wait_for(PROMPT)
        self.send(b"#2")
        self.wait_for(PROMPT)
        for count, guess in enumerate(GUESSES, 1):
            self.send(guess)
            if self.wait_for(NAME_PROMPT, PROMPT) == NAME_PROMPT:
                return count
        raise AssertionError("nine guesses did not win: %r" % self.seen[-400:])

    def end(self):
        self.send(b"&exit")
        self.process.stdin.close()
        self.process.stdout.read()
        return self.process.wait(WAIT_SECONDS)


def entries(table):
    lines = table.split(b"\r\n")
    return {lines[index]: lines[index + 1].strip()
            for index in range(0, len(lines) - 1, 2)}


def left_beside(directory):
    return sorted(name for name in os.listdir(directory)
                  if name != "kalvoren.hsc")


def ten_winners_at_once(wine, program):
    with tempfile.TemporaryDirectory() as directory:
        table = os.path.join(directory, "kalvoren.hsc")
        with open(table, "wb") as file:
            file.write(WORST_TABLE)
        games = [Game(wine, program, directory) for _ in range(10)]
        wins = {b"P%d" % index: b"%d" % game.play_to_win()
                for index, game in enumerate(games)}
        # Every name at once: ten saves of one table at the same moment.
        for name, game in zip(wins, games):
            game.send(name)
        for game in games:
            game.wait_for(LIST_TITLE)
            game.wait_for(PROMPT)
            assert game.end() == 0
        with open(table, "rb") as file:
            saved = entries(file.read())
        assert len(saved) == 10, saved
        for name, guesses in wins.items():
            assert saved.get(name) == guesses, (name, guesses, saved)
        assert left_beside(directory) == [], left_beside(directory)


def killed_around_the_save(wine, program):
    rounds = 20
    old = new = 0
    for _ in range(rounds):
        with tempfile.TemporaryDirectory() as directory:
            table = os.path.join(directory, "kalvoren.hsc")
            with open(table, "wb") as file:
                file.write(WORST_TABLE)
            game = Game(wine, program, directory)
            guesses = game.play_to_win()
            game.send(b"Killed")
            time.sleep(random.uniform(0, 0.008))
            game.process.kill()
            game.process.wait(WAIT_SECONDS)
            with open(table, "rb") as file:
                after = entries(file.read())
            if b"Killed" in after:
                assert after[b"Killed"] == b"%d" % guesses, after
                new += 1
            else:
                assert after == entries(WORST_TABLE), after
                old += 1
            # The next save clears whatever the killed one left.
            winner = Game(wine, program, directory)
            winner.play_to_win()
            winner.send(b"Next")
            winner.wait_for(LIST_TITLE)
            assert winner.end() == 0
            assert left_beside(directory) == [], left_beside(directory)
    print("killed saves: %d left the old table, %d the new" % (old, new))


def main():
    wine, program = os.environ["WINE"], os.path.abspath(sys.argv[1])
    for case in (ten_winners_at_once, killed_around_the_save):
        started = time.monotonic()
        case(wine, program)
        print("ok - %s (%.1f s)" % (case.__name__.replace("_", " "),
                                    time.monotonic() - started))


if __name__ == "__main__":
    main()
