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

import fcntl
import os
import re
import select
import struct
import sys
import termios
import time

ROWS, COLUMNS = 25, 80
KEYS = 40
ENTERS = 60
CURSOR_REQUEST = b"\x1b[6n"
CURSOR_ANSWER = b"\x1b[1;1R"
CUP = re.compile(rb"\x1b\[(\d+)(?:;\d+)?H")
SCROLL_UP = re.compile(rb"\x1b\[(\d*)S")


def read_until_quiet(fd, quiet=0.05, limit=3.0, want=None):
    """Bytes from fd until `quiet` seconds pass without any (and `want`, if
    given, has been seen), or `limit` seconds in all."""
    data = b""
    start = time.monotonic()
    while time.monotonic() - start < limit:
        ready, _, _ = select.select([fd], [], [], quiet)
        if not ready:
            if want is None or want in data:
                break
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        data += chunk
        if CURSOR_REQUEST in chunk:
            os.write(fd, CURSOR_ANSWER)
    return data


def is_full_redraw(data):
    rows = {int(match.group(1)) for match in CUP.finditer(data)}
    return b"\x1b[2J" in data or b"\x1b[J" in data or len(rows) >= ROWS // 2 or len(data) > ROWS * COLUMNS // 2


def scrolled_rows(data):
    rows = data.count(b"\n")
    for match in SCROLL_UP.finditer(data):
        rows += int(match.group(1) or 1)
    return rows


def main():
    program, workdir = sys.argv[1], sys.argv[2]
    pid, fd = os.forkpty()
    if pid == 0:
        os.chdir(workdir)
        os.environ["TERM"] = "xterm-256color"
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
        os.execv(program, [program])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))

    startup = read_until_quiet(fd, quiet=0.3, limit=5.0, want=b"-> ")
    redraws = 0

    key_bytes = []
    for index in range(KEYS):
        os.write(fd, bytes([ord("a") + index % 26]))
        answer = read_until_quiet(fd)
        key_bytes.append(len(answer))
        redraws += is_full_redraw(answer)
    # Leave the typed line, then press Enter on empty lines until the screen
    # is full and every further line scrolls.
    for _ in range(KEYS):
        os.write(fd, b"\x7f")
        read_until_quiet(fd, quiet=0.02)

    enter_bytes = 0
    enter_rows = 0
    for _ in range(ENTERS):
        os.write(fd, b"\r")
        answer = read_until_quiet(fd)
        redraws += is_full_redraw(answer)
        rows = scrolled_rows(answer)
        if rows:
            enter_bytes += len(answer)
            enter_rows += rows

    os.write(fd, b"&exit\r")
    read_until_quiet(fd, quiet=0.3)
    _, status = os.waitpid(pid, 0)
    os.close(fd)

    print(f"startup_bytes {len(startup)}")
    print(f"key_bytes_average {sum(key_bytes) / len(key_bytes):.2f}")
    print(f"key_bytes_max {max(key_bytes)}")
    print(f"scroll_rows {enter_rows}")
    print(f"scroll_bytes_per_row {enter_bytes / enter_rows if enter_rows else 0:.2f}")
    print(f"full_redraws {redraws}")
    print(f"exit_status {os.waitstatus_to_exitcode(status)}")


if __name__ == "__main__":
    main()
