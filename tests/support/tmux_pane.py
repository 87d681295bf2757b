"""A program in a pane of a private tmux server, as tests/e2e/lib.sh starts
the game for the shell tests, for the Python tests that hold another screen
against the game's in a real terminal:

    native = TmuxPane(program, directory)
    native.send("-ABC", "Enter")
    native.rows(), native.cursor()

The pane is 80 x 25 unless asked, without tmux's status line, and stays on
screen when the program ends, so that its last screen can still be read.
"""

import os
import subprocess


class TmuxPane:
    # Keys sent by their tmux names; anything else is typed as text.
    KEY_NAMES = {"Enter", "Left", "Right", "BSpace", "Home", "End", "DC", "IC",
                 "Tab", "Escape", "C-Left", "C-Right"}

    def __init__(self, program, directory, columns=80, rows=25):
        self.height = rows
        self.socket = os.path.join(directory, "tmux.socket")
        config = os.path.join(directory, "tmux.conf")
        with open(config, "w", encoding="utf-8") as file:
            file.write("set -g status off\nset -g remain-on-exit on\n")
        self.tmux("-f", config, "new-session", "-d", "-x", str(columns),
                  "-y", str(rows), "-c", directory, program)

    def tmux(self, *arguments):
        return subprocess.run(["tmux", "-S", self.socket, *arguments],
                              check=True, capture_output=True,
                              text=True).stdout

    def rows(self):
        """The pane's rows as plain text, blanks at their ends removed."""
        text = self.tmux("capture-pane", "-p")
        rows = [row.rstrip() for row in text.split("\n")[:self.height]]
        return rows + [""] * (self.height - len(rows))

    def cursor(self):
        """The cursor's row and column, from 0."""
        x, y = self.tmux("display", "-p", "#{cursor_x} #{cursor_y}").split()
        return int(y), int(x)

    def send(self, *keys):
        for key in keys:
            if key in self.KEY_NAMES:
                self.tmux("send-keys", key)
            else:
                self.tmux("send-keys", "-l", "--", key)

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"],
                       capture_output=True)
