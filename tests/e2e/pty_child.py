"""What a child process does before it execs the game on a pseudo-terminal:
a session of its own with the terminal as its controlling terminal on
descriptors 0, 1 and 2, and every signal at its default action (the test
runner or tmux may have left some ignored, which the game must not inherit).
"""

import os
import signal


def become_terminal_session(slave_name):
    os.setsid()
    fd = os.open(slave_name, os.O_RDWR)  # becomes the controlling terminal
    for target in (0, 1, 2):
        os.dup2(fd, target)
    if fd > 2:
        os.close(fd)
    for number in signal.valid_signals():
        try:
            signal.signal(number, signal.SIG_DFL)
        except (OSError, ValueError):
            pass
