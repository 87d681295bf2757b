#!/usr/bin/python3
"""Feeds a game on an 80 x 25 pseudo-terminal a flood of hostile input at its
prompt, then a guess, and checks that the guess gets its feedback, that the
flood rang only a few bells and that the game's peak memory grew by less
than 20 MB.

    hostile_input.py PROGRAM WORKDIR KIND [MEGABYTES]

KIND is "endless-sequence" (ESC [ and 8 MB of digits, ended by "~"),
"unended-sequence" (ESC [ and 8 MB of digits and semicolons with no final
byte: a pause ends it) or "refused-paste" (1 MB of Ctrl+G, a key the line
editor refuses with a beep);
MEGABYTES sets another size of the flood (bench/measure.sh compares two).
How long the game took is printed, not judged (bench/ measures speed); a
generous bound only guards against a hang. Exits 1 on a failed check.
"""

import os
import re
import select
import signal
import sys
import termios
import time

from pty_child import become_terminal_session

REQUEST = b"\x1b[6n"
PROMPT = re.compile(rb"-{15} !help.*\x1b\[\?25h", re.S)
FEEDBACK = "∙" * 10
HANG_SECONDS = 120
# Longer than the pause that ends a sequence without its final byte.
PAUSE_SECONDS = 0.3
# Each kind: the flood of a size, its megabytes, the bells it may ring (None:
# counted by keys) and whether a pause comes before the guess.
FLOODS = {
    "endless-sequence": (lambda size: b"\x1b[" + b"1" * size + b"~", 8, range(1, 4), False),
    "unended-sequence": (lambda size: b"\x1b[" + b"0123456789;" * (size // 11), 8, range(1, 4), True),
    "refused-paste": (lambda size: b"\x07" * size, 1, None, False),
}


def start(program, workdir, slave_name):
    pid = os.fork()
    if pid == 0:
        become_terminal_session(slave_name)
        os.chdir(workdir)
        try:
            os.execv(program, [program])
        except OSError as error:
            print(f"cannot start {program}: {error}", file=sys.stderr)
        os._exit(127)
    return pid


def peak_memory_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


class Session:
    def __init__(self, program, workdir):
        self.master, self.slave = os.openpty()  # the slave stays open: no EIO
        termios.tcsetwinsize(self.slave, (25, 80))
        self.pid = start(program, workdir, os.ttyname(self.slave))
        self.output = b""
        self.answered = False

    def pump(self, to_write=b"", timeout=0.05):
        """Reads what the game wrote, answering its cursor-position request,
        and writes what it takes of `to_write`; returns the rest."""
        writers = [self.master] if to_write else []
        readable, writable, _ = select.select([self.master], writers, [], timeout)
        if readable:
            self.output += os.read(self.master, 1 << 16)
            if not self.answered and REQUEST in self.output:
                self.answered = True
                os.write(self.master, b"\x1b[1;1R")
        if writable:
            written = os.write(self.master, to_write[: 1 << 16])
            to_write = to_write[written:]
        return to_write

    def wait_for(self, what, found, deadline):
        while not found():
            if time.monotonic() > deadline:
                sys.exit(f"no {what} within {HANG_SECONDS} s")
            done, status = os.waitpid(self.pid, os.WNOHANG)
            if done:
                sys.exit(f"the game ended (wait status {status:#x}) before its {what}")
            self.pump()


def main():
    program, workdir, kind = sys.argv[1:4]
    make_flood, megabytes, bell_range, pause = FLOODS[kind]
    if len(sys.argv) > 4:
        megabytes = int(sys.argv[4])
    flood = make_flood(megabytes << 20)
    game = Session(program, workdir)
    deadline = time.monotonic() + HANG_SECONDS
    game.wait_for("prompt", lambda: PROMPT.search(game.output), deadline)
    memory_before = peak_memory_kb(game.pid)
    flood_start = len(game.output)

    started = time.monotonic()
    deadline = started + HANG_SECONDS
    guess = b"-0123456789\r"
    for index, piece in enumerate([flood, guess] if pause else [flood + guess]):
        if index > 0:
            paused = time.monotonic()
            while time.monotonic() < paused + PAUSE_SECONDS:
                game.pump()
        rest = memoryview(piece)
        while rest:
            if time.monotonic() > deadline:
                sys.exit(f"the game took no more input within {HANG_SECONDS} s")
            rest = game.pump(rest)
    answer = lambda: FEEDBACK.encode() in game.output[flood_start:]
    game.wait_for("feedback to the guess", answer, deadline)
    seconds = time.monotonic() - started
    memory_after = peak_memory_kb(game.pid)

    after = game.output[flood_start:]
    bells = after.count(b"\x07")
    keys = flood.count(b"\x07") if kind == "refused-paste" else 1
    growth_mb = (memory_after - memory_before) / 1024
    print(f"{kind}: {len(flood)} bytes and a guess answered in {seconds:.2f} s, {bells} bells, "
          f"peak memory {memory_before} kB -> {memory_after} kB")
    failures = []
    if "Not a valid input".encode() in after:
        failures.append("the flood reached the typed line: the guess was not valid")
    if bell_range is not None and bells not in bell_range:
        failures.append(f"{bells} bells for one sequence, expected {bell_range.start} to {bell_range.stop - 1}")
    if bell_range is None and not 1 <= bells <= keys // 100:
        failures.append(f"{bells} bells for {keys} refused keys, expected at least one and at most {keys // 100}")
    if growth_mb >= 20:
        failures.append(f"peak memory grew by {growth_mb:.1f} MB")

    rest = b"&exit\r"
    deadline = time.monotonic() + HANG_SECONDS
    status = None
    while status is None:
        if time.monotonic() > deadline:
            os.kill(game.pid, signal.SIGKILL)
            sys.exit("the game did not end after &exit")
        rest = game.pump(rest)
        done, wait_status, usage = os.wait4(game.pid, os.WNOHANG)
        if done:
            status = os.waitstatus_to_exitcode(wait_status)
    print(f"{kind}: the game's processor time {usage.ru_utime + usage.ru_stime:.3f} s")
    if status != 0:
        failures.append(f"&exit ended with status {status}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


sys.exit(main())
