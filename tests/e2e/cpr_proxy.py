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
import select
import sys
import termios
import time
import tty

from pty_child import become_terminal_session

REQUEST = b"\x1b[6n"


def parse_plan(text):
    pieces = []
    for item in text.split(","):
        gap, _, piece = item.partition(":")
        pieces.append((gap, piece.replace("\\e", "\x1b").encode()))
    return pieces


def write_file(path, text):
    with open(path + ".tmp", "w") as out:
        out.write(text)
    os.rename(path + ".tmp", path)


def start_program(program):
    master, slave = os.openpty()
    size = termios.tcgetwinsize(sys.stdin.fileno())
    termios.tcsetwinsize(slave, size)
    pid = os.fork()
    if pid == 0:
        os.close(master)
        name = os.ttyname(slave)
        os.close(slave)
        become_terminal_session(name)
        os.execv(program[0], program)
    # The proxy keeps the terminal's other end open: with no end open (as
    # before the program has opened its own), reads would fail with EIO.
    return pid, master, slave


def main():
    record, plan, program = sys.argv[1], parse_plan(sys.argv[2]), sys.argv[3:]
    pid, master, _ = start_program(program)
    outer = sys.stdin.fileno()
    saved = termios.tcgetattr(outer)
    tty.setraw(outer)
    pending = b""  # the end of the output that may begin a request
    requested = False
    next_piece = 0
    due = None  # when the next piece goes; None while waiting for "go"
    bells = None
    status = None
    try:
        while True:
            if status is None:
                done, wait_status = os.waitpid(pid, os.WNOHANG)
                if done:
                    status = wait_status
            now = time.monotonic()
            if requested and next_piece < len(plan) and due is None and plan[next_piece][0] == "go":
                if os.path.exists(os.path.join(record, "go")):
                    due = now
            timeout = 0.02
            if due is not None:
                timeout = max(0.0, min(timeout, due - now))
            ready, _, _ = select.select([outer, master], [], [], timeout)
            if status is not None and master not in ready:
                break  # the program has ended and all it wrote is passed on
            if outer in ready:
                data = os.read(outer, 4096)
                if data:
                    os.write(master, data)
            if master in ready:
                try:
                    data = os.read(master, 65536)
                except OSError:
                    data = b""
                if not data:
                    break
                data = pending + data
                pending = b""
                if not requested and REQUEST in data:
                    requested = True
                    data = data.replace(REQUEST, b"", 1)
                    next_piece = 0
                    due = None if plan[0][0] == "go" else time.monotonic() + float(plan[0][0])
                elif not requested:
                    for keep in range(len(REQUEST) - 1, 0, -1):
                        if data.endswith(REQUEST[:keep]):
                            pending, data = data[-keep:], data[:-keep]
                            break
                if bells is not None and data.count(b"\x07"):
                    bells += data.count(b"\x07")
                    write_file(os.path.join(record, "bells"), f"{bells}\n")
                os.write(sys.stdout.fileno(), data)
            if due is not None and time.monotonic() >= due:
                os.write(master, plan[next_piece][1])
                if bells is None:
                    bells = 0
                    write_file(os.path.join(record, "bells"), "0\n")
                next_piece += 1
                if next_piece == len(plan):
                    due = None
                    write_file(os.path.join(record, "replied"), "\n")
                elif plan[next_piece][0] == "go":
                    due = None
                else:
                    due = time.monotonic() + float(plan[next_piece][0])
    finally:
        termios.tcsetattr(outer, termios.TCSADRAIN, saved)
    code = os.waitstatus_to_exitcode(status)
    sys.exit(128 - code if code < 0 else code)


main()
