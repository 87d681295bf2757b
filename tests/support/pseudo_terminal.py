"""A real pseudo-terminal with the game on it; the test plays the terminal.
The Python twin of pseudo_terminal.cpp, for the whole-program scripts and the
benches:

    with PseudoTerminal([program], directory=work) as game:
        game.wait_for(STARTUP_DRAWN, 30)
        game.type(b"-0123456789\\r")
        ...

The terminal answers the game's first cursor-position request (the one it
sends at start-up) on a plan: at once, never, late, or in pieces. The game
asks again only after a resize or a stop; those requests stay in the output,
for a caller that sits between the game and a real terminal to pass on.
"""

import os
import re
import select
import signal
import termios
import time

CURSOR_REQUEST = b"\x1b[6n"
CURSOR_AT_TOP = b"\x1b[1;1R"  # the answer for a cursor on row 1, column 1
# The start-up screen is drawn and the line editor has shown the cursor to
# wait for the first key.
STARTUP_DRAWN = re.compile(rb"-{15} !help.*\x1b\[\?25h", re.S)


def reset_signals():
    """Every signal at its default action and none blocked: the test runner
    or tmux may have left some ignored, which the game must not inherit."""
    for number in signal.valid_signals():
        try:
            signal.signal(number, signal.SIG_DFL)
        except (OSError, ValueError):
            pass
    signal.pthread_sigmask(signal.SIG_SETMASK, [])


class PseudoTerminal:
    """`command` (the program and its arguments) in a session of its own on
    a new terminal of `rows` x `columns`, in `directory` if given, with
    `environment` added to this one's. `reply` is the answer to the first
    cursor-position request: bytes sent at once, None for none, or a plan of
    (when, bytes) pieces sent in order, where `when` is the seconds after the
    piece before (the first: after the request) or a function that says
    when the piece may go."""

    def __init__(self, command, directory=None, rows=25, columns=80,
                 reply=CURSOR_AT_TOP, environment=None):
        if reply is None:
            reply = []
        elif isinstance(reply, bytes):
            reply = [(0, reply)]
        self.plan = reply
        self.pieces_sent = 0
        self.answer_began = None  # the length of the output then
        self.output = b""
        self.status = None  # the wait status, once the game is reaped
        self.usage = None  # its resource usage then
        self._asked = False
        self._due = None  # when the next timed piece goes
        # The terminal's other end stays open, so that reads never fail with
        # EIO while the game has not opened it or has closed it.
        self.master, self.slave = os.openpty()
        termios.tcsetwinsize(self.slave, (rows, columns))
        self.settings_before = termios.tcgetattr(self.slave)
        self.pid = self._start(command, directory, environment)
        self.started = time.monotonic()

    def _start(self, command, directory, environment):
        """Forks the game; returns its pid once it has called exec."""
        variables = dict(os.environ, **(environment or {}))
        exec_read, exec_write = os.pipe2(os.O_CLOEXEC)
        pid = os.fork()
        if pid == 0:
            try:
                os.close(exec_read)
                os.setsid()
                # Opened first in the new session, it becomes the
                # controlling terminal.
                fd = os.open(os.ttyname(self.slave), os.O_RDWR)
                for target in (0, 1, 2):
                    os.dup2(fd, target)
                reset_signals()
                if directory is not None:
                    os.chdir(directory)
                os.execve(command[0], command, variables)
            except OSError as error:
                os.write(exec_write, str(error).encode())
            os._exit(127)
        os.close(exec_write)
        failure = b""
        while chunk := os.read(exec_read, 256):
            failure += chunk
        os.close(exec_read)
        if failure:
            os.waitpid(pid, 0)
            os.close(self.master)
            os.close(self.slave)
            raise OSError(f"cannot start {command[0]}: {failure.decode()}")
        return pid

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def close(self):
        if self.poll() is None:
            os.kill(self.pid, signal.SIGKILL)
            self._reap(0)
        os.close(self.master)
        os.close(self.slave)

    def _send_due_pieces(self):
        while self._asked and self.pieces_sent < len(self.plan):
            when, piece = self.plan[self.pieces_sent]
            if callable(when):
                if not when():
                    return
            else:
                if self._due is None:
                    self._due = time.monotonic() + when
                if time.monotonic() < self._due:
                    return
            os.write(self.master, piece)
            if self.pieces_sent == 0:
                self.answer_began = len(self.output)
            self.pieces_sent += 1
            self._due = None

    def replied(self):
        """True once the whole answer to the request has been sent."""
        return self._asked and self.pieces_sent == len(self.plan)

    def read(self, timeout=0.05):
        """Sends what is due of the answer, then waits up to `timeout`
        seconds (less when a piece is due sooner) for what the game writes,
        and reads it; a piece due at once goes as soon as the request is
        read. Returns what was read."""
        self._send_due_pieces()
        if self._due is not None:
            timeout = max(0.0, min(timeout, self._due - time.monotonic()))
        chunk = b""
        if select.select([self.master], [], [], timeout)[0]:
            try:
                chunk = os.read(self.master, 1 << 16)
            except OSError:
                pass
        if chunk:
            looked_at = max(0, len(self.output) - len(CURSOR_REQUEST) + 1)
            self.output += chunk
            if not self._asked and CURSOR_REQUEST in self.output[looked_at:]:
                self._asked = True
                self._send_due_pieces()
        return chunk

    def read_until_quiet(self, quiet=0.05, limit=3.0, want=None):
        """What the game writes until `quiet` seconds pass without any (and
        `want`, if given, has come), or `limit` seconds in all."""
        start = len(self.output)
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            if not self.read(quiet):
                if want is None or want in self.output[start:]:
                    break
        return self.output[start:]

    def drain(self, seconds):
        """Reads for `seconds`, whatever comes."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            self.read(max(0.0, min(0.05, deadline - time.monotonic())))

    def wait_for(self, found, seconds):
        """Reads until `found` (bytes or a pattern in the output, or a
        function that says so) holds; False when the game ends before or
        `seconds` pass."""
        if isinstance(found, bytes):
            text = found
            found = lambda: text in self.output
        elif isinstance(found, re.Pattern):
            pattern = found
            found = lambda: pattern.search(self.output)
        deadline = time.monotonic() + seconds
        while not found():
            if time.monotonic() > deadline or self.poll() is not None:
                return False
            self.read()
        return True

    def type(self, data, seconds=10):
        """Types `data`, reading what the game writes meanwhile, so that
        neither side waits for the other however much is typed; False when
        the game took not all of it within `seconds`."""
        rest = memoryview(data)
        deadline = time.monotonic() + seconds
        while rest:
            if time.monotonic() > deadline:
                return False
            _, writable, _ = select.select([self.master], [self.master], [], 0.05)
            if writable:
                rest = rest[os.write(self.master, rest[: 1 << 16]):]
            self.read(0)
        return True

    def resize(self, rows, columns):
        """The terminal changes size: SIGWINCH to its foreground."""
        termios.tcsetwinsize(self.master, (rows, columns))

    def signal_game(self, number):
        os.kill(self.pid, number)

    def settings(self):
        return termios.tcgetattr(self.slave)

    def _reap(self, options):
        done, status, usage = os.wait4(self.pid, options)
        if done:
            self.status, self.usage = status, usage

    def poll(self):
        """The game's wait status once it has ended, else None."""
        if self.status is None:
            self._reap(os.WNOHANG)
        return self.status

    def finish(self, seconds=10):
        """Reads until the game ends and then what it wrote last; kills it
        after `seconds`. False when it had to be killed."""
        deadline = time.monotonic() + seconds
        while self.poll() is None:
            if time.monotonic() > deadline:
                os.kill(self.pid, signal.SIGKILL)
                self._reap(0)
                return False
            self.read(0.02)
        self.read_until_quiet()
        return True

    def exit_code(self):
        """The game's exit status, 128 + n after signal n."""
        code = os.waitstatus_to_exitcode(self.status)
        return 128 - code if code < 0 else code
