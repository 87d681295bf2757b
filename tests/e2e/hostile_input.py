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
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pseudo_terminal import STARTUP_DRAWN, PseudoTerminal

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


def peak_memory_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def wait_for(game, what, found, seconds):
    if not game.wait_for(found, seconds):
        if game.status is not None:
            sys.exit(f"the game ended (wait status {game.status:#x}) before its {what}")
        sys.exit(f"no {what} within {HANG_SECONDS} s")


def main():
    program, workdir, kind = sys.argv[1:4]
    make_flood, megabytes, bell_range, pause = FLOODS[kind]
    if len(sys.argv) > 4:
        megabytes = int(sys.argv[4])
    flood = make_flood(megabytes << 20)
    with PseudoTerminal([program], directory=workdir) as game:
        return check(game, kind, flood, bell_range, pause)


def check(game, kind, flood, bell_range, pause):
    wait_for(game, "prompt", STARTUP_DRAWN, HANG_SECONDS)
    memory_before = peak_memory_kb(game.pid)
    flood_start = len(game.output)

    started = time.monotonic()
    guess = b"-0123456789\r"
    for index, piece in enumerate([flood, guess] if pause else [flood + guess]):
        if index > 0:
            game.drain(PAUSE_SECONDS)
        if not game.type(piece, started + HANG_SECONDS - time.monotonic()):
            sys.exit(f"the game took no more input within {HANG_SECONDS} s")
    answer = lambda: FEEDBACK.encode() in game.output[flood_start:]
    wait_for(game, "feedback to the guess", answer, started + HANG_SECONDS - time.monotonic())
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

    if not game.type(b"&exit\r", HANG_SECONDS) or not game.finish(HANG_SECONDS):
        sys.exit("the game did not end after &exit")
    print(f"{kind}: the game's processor time {game.usage.ru_utime + game.usage.ru_stime:.3f} s")
    status = game.exit_code()
    if status != 0:
        failures.append(f"&exit ended with status {status}")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


sys.exit(main())
