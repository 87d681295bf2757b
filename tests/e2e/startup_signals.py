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
import select
import signal
import sys
import termios
import time

from pty_child import become_terminal_session

REQUEST = b"\x1b[6n"
ANSWER = b"\x1b[1;1R"
# The line editor shows the cursor once it waits for the first key.
PROMPT = re.compile(rb"-{15} !help.*\x1b\[\?25h", re.S)
KINDS = ("answered", "unanswered")


def start(program, workdir, slave_name):
    """Forks the program as the leader of a new session on the terminal;
    returns its pid once it has called exec."""
    exec_read, exec_write = os.pipe2(os.O_CLOEXEC)
    pid = os.fork()
    if pid == 0:
        try:
            os.close(exec_read)
            become_terminal_session(slave_name)
            os.chdir(workdir)
            os.execv(program, [program])
        except OSError as error:
            os.write(exec_write, str(error).encode())
        os._exit(127)
    os.close(exec_write)
    failure = b""
    while chunk := os.read(exec_read, 256):
        failure += chunk
    os.close(exec_read)
    if failure:
        sys.exit(f"cannot start {program}: {failure.decode()}")
    return pid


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


def run_once(program, workdir, master, slave, slave_name, kind, delay):
    """One run, killed `delay` seconds after exec (None: at the prompt).
    Returns (seconds from exec to the prompt or None, failures)."""
    before = termios.tcgetattr(slave)
    pid = start(program, workdir, slave_name)
    started = time.monotonic()
    output = b""
    killed_at = None if delay is None else started + delay
    prompt_after = None
    status = None
    hang_limit = started + 20
    while status is None:
        now = time.monotonic()
        if killed_at is not None and now >= killed_at:
            os.kill(pid, signal.SIGTERM)
            killed_at = float("inf")
            hang_limit = now + 10
        if now > hang_limit:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            return None, ["no prompt within 20 s, or no end within 10 s of SIGTERM (killed)"]
        wait = 0.005 if killed_at is None or killed_at == float("inf") else max(0, min(0.005, killed_at - now))
        ready, _, _ = select.select([master], [], [], wait)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                chunk = b""
            if REQUEST in output[-8:] + chunk and REQUEST not in output and kind == "answered":
                os.write(master, ANSWER)
            output += chunk
            if prompt_after is None and PROMPT.search(output):
                prompt_after = time.monotonic() - started
                if delay is None:
                    os.kill(pid, signal.SIGTERM)
                    hang_limit = time.monotonic() + 10
                    delay = prompt_after
        done, wait_status = os.waitpid(pid, os.WNOHANG)
        if done:
            status = wait_status
    # What the program wrote last, its restore, is still in the pipe.
    while select.select([master], [], [], 0.05)[0]:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        output += chunk

    failures = []
    if not (os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGTERM) and not (
        os.WIFEXITED(status) and os.WEXITSTATUS(status) == 128 + signal.SIGTERM
    ):
        failures.append(f"ended with wait status {status:#x}, not by SIGTERM")
    after = termios.tcgetattr(slave)
    if after != before:
        names = ("iflag", "oflag", "cflag", "lflag", "ispeed", "ospeed", "cc")
        changed = [name for name, old, new in zip(names, before, after) if old != new]
        failures.append("terminal settings not restored (" + ", ".join(changed) + ")")
        termios.tcsetattr(slave, termios.TCSANOW, before)
    failures += terminal_left_changed(output)
    return prompt_after, failures


def main():
    program, workdir, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else random.randrange(1 << 30)
    chooser = random.Random(seed)
    master, slave = os.openpty()
    termios.tcsetwinsize(slave, (25, 80))
    slave_name = os.ttyname(slave)

    failed = 0
    startup = {}
    for kind in KINDS:
        seconds, failures = run_once(program, workdir, master, slave, slave_name, kind, None)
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
        _, failures = run_once(program, workdir, master, slave, slave_name, kind, delay)
        if failures:
            failed += 1
            print(f"seed {seed}: run {run} ({kind}), SIGTERM {delay * 1000:.1f} ms after exec: {'; '.join(failures)}")
    print(f"{runs - failed} of {runs} runs restored the terminal (seed {seed})")
    return 1 if failed else 0


sys.exit(main())
