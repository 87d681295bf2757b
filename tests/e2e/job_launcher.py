#!/usr/bin/python3
"""Runs a program as a job of its own on this terminal, as an interactive shell
does, but without mending the terminal when the job stops or ends.

    job_launcher.py RECORD_DIR PROGRAM [ARGUMENT ...]

The program gets a process group of its own as the terminal's foreground and
every signal at its default action. When it stops, the launcher takes the
terminal back, writes RECORD_DIR/stopped (the terminal's `stty -g` at that
moment, before anyone else touches it) and a line "[stopped]" to the
terminal, in whatever colours the program left; then it waits for
RECORD_DIR/continue, removes it, and gives the terminal and SIGCONT to the
program, as `fg` does. RECORD_DIR/game-pid names the program's process. The
launcher exits with the program's status (128 + n after signal n).
"""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pseudo_terminal import reset_signals


def stty_settings(tty):
    return subprocess.run(["stty", "-g"], stdin=tty, capture_output=True, text=True, check=True).stdout


def write_file(path, text):
    with open(path + ".tmp", "w") as out:
        out.write(text)
    os.rename(path + ".tmp", path)


def main():
    record, program = sys.argv[1], sys.argv[2:]
    tty = os.open("/dev/tty", os.O_RDWR)
    # The launcher gives and takes the terminal from outside the foreground.
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    ready_read, ready_write = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(ready_write)
        os.setpgid(0, 0)
        os.read(ready_read, 1)
        reset_signals()
        os.execv(program[0], program)
    os.close(ready_read)
    try:
        os.setpgid(pid, pid)
    except PermissionError:
        pass
    os.tcsetpgrp(tty, pid)
    write_file(os.path.join(record, "game-pid"), f"{pid}\n")
    os.write(ready_write, b"x")
    os.close(ready_write)

    while True:
        _, status = os.waitpid(pid, os.WUNTRACED)
        if not os.WIFSTOPPED(status):
            break
        os.tcsetpgrp(tty, os.getpgrp())
        write_file(os.path.join(record, "stopped"), stty_settings(tty))
        os.write(tty, b"[stopped]\r\n")
        resume = os.path.join(record, "continue")
        while not os.path.exists(resume):
            time.sleep(0.05)
        os.remove(resume)
        os.tcsetpgrp(tty, pid)
        os.killpg(pid, signal.SIGCONT)

    os.tcsetpgrp(tty, os.getpgrp())
    code = os.waitstatus_to_exitcode(status)
    sys.exit(128 - code if code < 0 else code)


main()
