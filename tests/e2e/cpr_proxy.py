#!/usr/bin/python3
"""A pseudo-terminal between this terminal and a program that answers the
program's first cursor-position request (ESC [ 6 n) itself, on a plan.

    cpr_proxy.py RECORD_DIR PLAN PROGRAM [ARGUMENT ...]

PLAN is a comma-separated list of GAP:TEXT pieces, sent in order: each waits
GAP seconds after the one before (the first after the request), or, where GAP
is "go", until RECORD_DIR/go exists. In TEXT, "\\e" is ESC. The request never
reaches the outer terminal; everything else passes both ways unchanged. When
the last piece is sent, RECORD_DIR/replied appears; RECORD_DIR/bells counts
the bells (BEL bytes) the program wrote from the first piece on. The proxy
exits with the program's status.
"""

import os
import sys
import termios
import threading
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pseudo_terminal import CURSOR_REQUEST, PseudoTerminal


def parse_plan(text, record):
    go = os.path.join(record, "go")
    pieces = []
    for item in text.split(","):
        gap, _, piece = item.partition(":")
        when = (lambda: os.path.exists(go)) if gap == "go" else float(gap)
        pieces.append((when, piece.replace("\\e", "\x1b").encode()))
    return pieces


def write_file(path, text):
    with open(path + ".tmp", "w") as out:
        out.write(text)
    os.rename(path + ".tmp", path)


def pass_on_keys(outer, game):
    """Everything typed in this terminal goes on to the program."""
    while data := os.read(outer, 4096):
        os.write(game.master, data)


def main():
    record, program = sys.argv[1], sys.argv[3:]
    outer = sys.stdin.fileno()
    rows, columns = termios.tcgetwinsize(outer)
    game = PseudoTerminal(program, rows=rows, columns=columns, reply=parse_plan(sys.argv[2], record))
    saved = termios.tcgetattr(outer)
    tty.setraw(outer)
    threading.Thread(target=pass_on_keys, args=(outer, game), daemon=True).start()
    pending = b""  # the end of the output that may begin the request
    taken_out = False
    bells = None
    replied = False
    try:
        while True:
            ended = game.poll() is not None
            data = game.read(0.02)
            if not data and ended:
                break  # the program has ended and all it wrote is passed on
            data = pending + data
            pending = b""
            if not taken_out and CURSOR_REQUEST in data:
                taken_out = True
                data = data.replace(CURSOR_REQUEST, b"", 1)
            elif not taken_out:
                for keep in range(len(CURSOR_REQUEST) - 1, 0, -1):
                    if data.endswith(CURSOR_REQUEST[:keep]):
                        pending, data = data[-keep:], data[:-keep]
                        break
            os.write(sys.stdout.fileno(), data)
            if game.answer_began is not None:
                count = game.output.count(b"\x07", game.answer_began)
                if count != bells:
                    bells = count
                    write_file(os.path.join(record, "bells"), f"{bells}\n")
            if not replied and game.replied():
                replied = True
                write_file(os.path.join(record, "replied"), "\n")
    finally:
        termios.tcsetattr(outer, termios.TCSADRAIN, saved)
    sys.exit(game.exit_code())


main()
