#!/usr/bin/env python3
"""Counts the bytes the game sends to an 80 x 25 pseudo-terminal per key.

Usage: pty_probe.py PROGRAM WORKDIR

Starts PROGRAM in WORKDIR on a pseudo-terminal of 80 columns and 25 rows,
answers its cursor-position request as if the cursor were on row 1, waits
for the prompt, then types 40 plain keys one at a time at the end of the
line and reads what each costs; then presses Enter on empty lines until the
screen has scrolled, and reads the cost of every scrolled row. A key or an
Enter whose answer clears the screen, or moves the cursor to half of the
rows, or is larger than half a screen of cells counts as a full redraw.
Prints "name value" lines for measure.sh.
"""

import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "support"))
from pseudo_terminal import PseudoTerminal

ROWS, COLUMNS = 25, 80
KEYS = 40
ENTERS = 60
CUP = re.compile(rb"\x1b\[(\d+)(?:;\d+)?H")
SCROLL_UP = re.compile(rb"\x1b\[(\d*)S")


def is_full_redraw(data):
    rows = {int(match.group(1)) for match in CUP.finditer(data)}
    return b"\x1b[2J" in data or b"\x1b[J" in data or len(rows) >= ROWS // 2 or len(data) > ROWS * COLUMNS // 2


def scrolled_rows(data):
    rows = data.count(b"\n")
    for match in SCROLL_UP.finditer(data):
        rows += int(match.group(1) or 1)
    return rows


def answer_to(game, key, quiet=0.05):
    """What the game writes for `key` until it is quiet."""
    start = len(game.output)
    game.type(key)
    game.read_until_quiet(quiet)
    return game.output[start:]


def measure(game):
    startup = game.read_until_quiet(quiet=0.3, limit=5.0, want=b"-> ")
    redraws = 0

    key_bytes = []
    for index in range(KEYS):
        answer = answer_to(game, bytes([ord("a") + index % 26]))
        key_bytes.append(len(answer))
        redraws += is_full_redraw(answer)
    # Leave the typed line, then press Enter on empty lines until the screen
    # is full and every further line scrolls.
    for _ in range(KEYS):
        answer_to(game, b"\x7f", quiet=0.02)

    enter_bytes = 0
    enter_rows = 0
    for _ in range(ENTERS):
        answer = answer_to(game, b"\r")
        redraws += is_full_redraw(answer)
        rows = scrolled_rows(answer)
        if rows:
            enter_bytes += len(answer)
            enter_rows += rows

    answer_to(game, b"&exit\r", quiet=0.3)
    game.finish()
    return startup, key_bytes, enter_bytes, enter_rows, redraws


def main():
    program, workdir = sys.argv[1], sys.argv[2]
    with PseudoTerminal([program], directory=workdir, rows=ROWS, columns=COLUMNS,
                        environment={"TERM": "xterm-256color"}) as game:
        startup, key_bytes, enter_bytes, enter_rows, redraws = measure(game)
        status = game.exit_code()

    print(f"startup_bytes {len(startup)}")
    print(f"key_bytes_average {sum(key_bytes) / len(key_bytes):.2f}")
    print(f"key_bytes_max {max(key_bytes)}")
    print(f"scroll_rows {enter_rows}")
    print(f"scroll_bytes_per_row {enter_bytes / enter_rows if enter_rows else 0:.2f}")
    print(f"full_redraws {redraws}")
    print(f"exit_status {status}")


if __name__ == "__main__":
    main()
