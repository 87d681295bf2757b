#!/usr/bin/python3
"""Starts a program again and again on a pseudo-terminal of 80 x 25 and sends
it SIGTERM at a random moment of its start-up; after each run the terminal's
settings must be those it had before, and the cursor and scroll region the
program changed must be put back.

    startup_signals.py PROGRAM WORKDIR RUNS [SEED]

Half the runs answer the cursor-position request at once, half never answer
it, so the kill also lands in the program's wait for that answer. The moments
are spread over the start-up as measured in a first run of each kind: from
the program's exec to its first prompt, and a little beyond. Prints one line
per failed run (seed, run, kind, moment) and a summary; exits 1 on any
failure.
"""

import os
import random
import re
import signal
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pseudo_terminal import CURSOR_AT_TOP, STARTUP_DRAWN, PseudoTerminal

KINDS = ("answered", "unanswered")
REPLIES = {"answered": CURSOR_AT_TOP, "unanswered": None}


def terminal_left_changed(output):
    """What the program's output leaves changed on the screen: a hidden
    cursor, a scroll region."""
    changes = []
    shown = output.rfind(b"\x1b[?25h")
    if output.rfind(b"\x1b[?25l") > shown:
        changes.append("cursor left hidden")
    regions = [m for m in re.finditer(rb"\x1b\[(\d*;\d*)?r", output)]
    if regions and regions[-1].group(1) not in (None, b"", b"1;25"):
        changes.append("scroll region left set")
    return changes


def run_once(program, workdir, kind, delay):
    """One run, killed `delay` seconds after exec (None: at the prompt).
    Returns (seconds from exec to the prompt or None, failures)."""
    with PseudoTerminal([program], directory=workdir, reply=REPLIES[kind]) as game:
        return watch(game, delay)


def watch(game, delay):
    killed_at = None if delay is None else game.started + delay
    prompt_after = None
    hang_limit = game.started + 20
    while game.poll() is None:
        now = time.monotonic()
        if killed_at is not None and now >= killed_at:
            game.signal_game(signal.SIGTERM)
            killed_at = float("inf")
            hang_limit = now + 10
        if now > hang_limit:
            return None, ["no prompt within 20 s, or no end within 10 s of SIGTERM (killed)"]
        wait = 0.005 if killed_at is None or killed_at == float("inf") else max(0, min(0.005, killed_at - now))
        game.read(wait)
        if prompt_after is None and STARTUP_DRAWN.search(game.output):
            prompt_after = time.monotonic() - game.started
            if delay is None:
                game.signal_game(signal.SIGTERM)
                hang_limit = time.monotonic() + 10
                delay = prompt_after
    # What the program wrote last, its restore, is still in the pipe.
    game.read_until_quiet()

    status = game.status
    failures = []
    if not (os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGTERM) and not (
        os.WIFEXITED(status) and os.WEXITSTATUS(status) == 128 + signal.SIGTERM
    ):
        failures.append(f"ended with wait status {status:#x}, not by SIGTERM")
    before, after = game.settings_before, game.settings()
    if after != before:
        names = ("iflag", "oflag", "cflag", "lflag", "ispeed", "ospeed", "cc")
        changed = [name for name, old, new in zip(names, before, after) if old != new]
        failures.append("terminal settings not restored (" + ", ".join(changed) + ")")
    failures += terminal_left_changed(game.output)
    return prompt_after, failures


def main():
    program, workdir, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else random.randrange(1 << 30)
    chooser = random.Random(seed)
    failed = 0
    startup = {}
    for kind in KINDS:
        seconds, failures = run_once(program, workdir, kind, None)
        if seconds is None:
            print(f"the {kind} calibration run never showed its prompt: {'; '.join(failures)}")
            return 1
        startup[kind] = seconds
        if failures:
            failed += 1
            print(f"seed {seed}: calibration run ({kind}), killed at the prompt: {'; '.join(failures)}")
    print("start-up to the prompt: " + ", ".join(f"{kind} {seconds * 1000:.0f} ms" for kind, seconds in startup.items()))

    for run in range(2, runs):
        kind = KINDS[run % 2]
        delay = chooser.uniform(0, startup[kind] * 1.1)
        _, failures = run_once(program, workdir, kind, delay)
        if failures:
            failed += 1
            print(f"seed {seed}: run {run} ({kind}), SIGTERM {delay * 1000:.1f} ms after exec: {'; '.join(failures)}")
    print(f"{runs - failed} of {runs} runs restored the terminal (seed {seed})")
    return 1 if failed else 0


sys.exit(main())
