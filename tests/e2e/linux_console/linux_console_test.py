#!/usr/bin/python3
"""The game on the real Linux console, in a small virtual machine.

QEMU boots the host's Debian kernel with an initramfs of busybox, the game
with its shared libraries and the default score table, and
console_reader.c (built here with gcc -static). The game runs on /dev/tty1
with TERM=linux; keys are typed through QEMU's monitor as on the machine's
keyboard. The screen is read inside the machine from /dev/vcsa1 (glyph
codes, colours, the cursor) and the cursor's shape from the VGA card, and
sent to the host on the second serial port.

One player's session: the start-up screen, a guess and its feedback line,
the line editor with Ins (the cursor a lower-half block in insert mode, an
underline in overwrite mode), a won game and its name, and the farewell box
of "&exit" in light grey on blue. Skipped (77) where QEMU, a kernel under
/boot, a static busybox or a static C library is missing.

Environment: KALVOREN (the program), KALVOREN_SOURCE_DIR.
"""

import glob
import os
import re
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time

SKIPPED = 77
BOOT_SECONDS = 120
WAIT_SECONDS = 30
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("KALVOREN_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(HERE))))

LIGHT_GREY_ON_BLACK = 0x07
LIGHT_GREY_ON_BLUE = 0x17
GLYPH_ABSENT = 0xF9
GLYPH_FRAME = 0xB2

# The machine's first process: the kernel's file systems, the screen served
# on the second serial port, and the game on the first console, started on
# its top row as in a console just cleared, its exit status kept.
INIT = """#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
/bin/console_reader /dev/ttyS1 /game/status &
cd /game
printf '\\033[H\\033[J' >/dev/tty1
TERM=linux setsid -c sh -c '/game/kalvoren; echo $? >/game/status.tmp; mv /game/status.tmp /game/status' \\
  <>/dev/tty1 >&0 2>&0
while :; do sleep 3600; done
"""

# Characters as the keys of a US keyboard that type them (QEMU's names).
KEY_NAMES = {"-": "minus", " ": "spc", "$": "shift-4", "#": "shift-3", "&": "shift-7", "!": "shift-1"}


def skip(reason):
    print(f"skipped: {reason}")
    print("0 passed, 0 failed, 1 skipped")
    sys.exit(SKIPPED)


class Failure(Exception):
    pass


def find_tools():
    qemu = shutil.which("qemu-system-x86_64")
    if qemu is None:
        skip("qemu-system-x86_64 is not installed (qemu-system-x86)")
    kernels = [path for path in glob.glob("/boot/vmlinuz-*") if os.access(path, os.R_OK)]
    if not kernels:
        skip("no kernel under /boot (linux-image-amd64)")
    busybox = shutil.which("busybox")
    if busybox is None:
        skip("busybox is not installed (busybox-static)")
    if shutil.which("gcc") is None or not os.path.exists("/usr/lib/x86_64-linux-gnu/libc.a"):
        skip("gcc with a static C library is not installed (gcc, libc6-dev)")
    return qemu, max(kernels, key=os.path.getmtime), busybox


def shared_libraries(program):
    """The files the dynamic loader maps for `program`, at the paths it uses."""
    listing = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
    paths = re.findall(r"(?:=> )?(/\S+) \(0x", listing)
    return [path for path in paths if os.path.exists(path)]


def write_initramfs(out, files):
    """A cpio archive in the kernel's newc format of `files`: path ->
    (mode, bytes) for a file, or a mode alone for a folder."""
    with open(out, "wb") as archive:
        for number, (path, entry) in enumerate(sorted(files.items()) + [("TRAILER!!!", (0, b""))], 1):
            mode, data = entry if isinstance(entry, tuple) else (entry, b"")
            name = path.lstrip("/").encode() + b"\0"
            fields = [number, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name), 0]
            header = b"070701" + b"".join(b"%08x" % field for field in fields)
            archive.write(header + name + b"\0" * (-(len(header) + len(name)) % 4))
            archive.write(data + b"\0" * (-len(data) % 4))


def build_initramfs(work, program, busybox):
    reader = os.path.join(work, "console_reader")
    subprocess.run(["gcc", "-static", "-O2", "-o", reader, os.path.join(HERE, "console_reader.c")], check=True)
    files = {folder: stat.S_IFDIR | 0o755 for folder in ("bin", "dev", "proc", "sys", "tmp", "game")}
    executable = stat.S_IFREG | 0o755

    def add(path, source, mode=executable):
        parent = os.path.dirname(path)
        while parent not in ("", "/"):
            files.setdefault(parent.lstrip("/"), stat.S_IFDIR | 0o755)
            parent = os.path.dirname(parent)
        with open(source, "rb") as file:
            files[path.lstrip("/")] = (mode, file.read())

    add("/bin/busybox", busybox)
    add("/bin/console_reader", reader)
    add("/game/kalvoren", program)
    add("/game/kalvoren.hsc", os.path.join(SOURCE_DIR, "data", "kalvoren.hsc"), stat.S_IFREG | 0o644)
    for library in shared_libraries(program) + shared_libraries(busybox):
        add(library, library)
    files["init"] = (executable, INIT.encode())
    write_initramfs(os.path.join(work, "initramfs"), files)


class Machine:
    """The running virtual machine: its monitor and its screen port."""

    def __init__(self, qemu, kernel, work):
        self.work = work
        self.qemu_log = open(os.path.join(work, "qemu.log"), "w")
        monitor = os.path.join(work, "monitor.sock")
        screen = os.path.join(work, "screen.sock")
        self.process = subprocess.Popen(
            # QEMU's own emulation of the processor, the same on every
            # machine: a /dev/kvm that opens may still not run a guest.
            [qemu, "-accel", "tcg", "-m", "512", "-smp", "1", "-nodefaults", "-vga", "std", "-display", "none",
             "-no-reboot", "-kernel", kernel, "-initrd", os.path.join(work, "initramfs"),
             "-append", "console=ttyS0 panic=-1 rdinit=/init",
             "-serial", "file:" + os.path.join(work, "boot.log"),
             "-serial", f"unix:{screen},server=on,wait=off",
             "-monitor", f"unix:{monitor},server=on,wait=off"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.qemu_log)
        self.monitor = self.connect(monitor)
        self.monitor_reply()
        self.screen_port = self.connect(screen)
        self.screen_port.settimeout(0.2)
        self.pending = b""
        self.request = 0

    def connect(self, path):
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            if self.process.poll() is not None:
                raise Failure(f"QEMU ended at once: {self.log('qemu.log')}")
            try:
                connection = socket.socket(socket.AF_UNIX)
                connection.connect(path)
                connection.settimeout(WAIT_SECONDS)
                return connection
            except OSError:
                if time.monotonic() > deadline:
                    raise Failure(f"QEMU offers no {os.path.basename(path)}")
                time.sleep(0.1)

    def log(self, name, lines=15):
        try:
            with open(os.path.join(self.work, name), errors="replace") as file:
                return "\n    ".join(file.read().splitlines()[-lines:])
        except OSError:
            return "(none)"

    def monitor_reply(self):
        reply = b""
        while not reply.endswith(b"(qemu) "):
            piece = self.monitor.recv(4096)
            if not piece:
                raise Failure("QEMU's monitor closed")
            reply += piece
        return reply

    def press(self, *keys):
        """Presses keys by QEMU's names (ret, insert, left, shift-4, ...), one
        after the other, each let go before the next."""
        for key in keys:
            self.monitor.sendall(f"sendkey {key} 20\n".encode())
            self.monitor_reply()
            time.sleep(0.06)

    def type(self, text):
        names = []
        for character in text:
            if character.isupper():
                names.append("shift-" + character.lower())
            else:
                names.append(KEY_NAMES.get(character, character))
        self.press(*names)

    def enter(self, text):
        self.type(text)
        self.press("ret")

    def screen(self):
        """The console now. Until the machine is up a request goes unheard,
        so it is sent again each second; each answer names its request, and
        the answers to older ones are passed over."""
        self.request = self.request % 26 + 1
        tag = chr(ord("a") + self.request - 1)
        deadline = time.monotonic() + BOOT_SECONDS
        while True:
            self.screen_port.sendall(tag.encode())
            asked = time.monotonic()
            while time.monotonic() - asked < 1:
                if b"\n" in self.pending:
                    line, self.pending = self.pending.split(b"\n", 1)
                    fields = line.decode(errors="replace").split(" ", 2)
                    if fields[:2] == ["screen", tag]:
                        return Screen(fields[2])
                    continue
                try:
                    piece = self.screen_port.recv(65536)
                except TimeoutError:
                    continue
                if not piece:
                    raise Failure("the machine's screen port closed")
                self.pending += piece
            if time.monotonic() > deadline:
                raise Failure(f"the machine does not show its screen; its log:\n    {self.log('boot.log')}")

    def stop(self):
        if self.process.poll() is None:
            try:
                self.monitor.sendall(b"quit\n")
                self.process.wait(10)
            except (OSError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        self.qemu_log.close()


class Screen:
    """One picture of the console: rows of text, colour bytes and the cursor."""

    def __init__(self, report):
        fields = report.split()
        if len(fields) != 7 or fields[1] != "crtc" or fields[5] != "status":
            raise Failure(f"a garbled screen report: {report[:120]!r}")
        cells_hex, _, max_scan_line, start_hex, end_hex, _, status = fields
        cells = bytes.fromhex(cells_hex)
        if len(cells) < 4:
            raise Failure("the console cannot be read")
        rows, columns, self.cursor_column, self.cursor_row = cells[:4]
        self.glyphs = [cells[4 + 2 * row * columns:4 + 2 * (row + 1) * columns:2] for row in range(rows)]
        self.colours = [cells[5 + 2 * row * columns:4 + 2 * (row + 1) * columns:2] for row in range(rows)]
        self.size = (columns, rows)
        cell_height = (int(max_scan_line, 16) & 0x1F) + 1
        start, end = int(start_hex, 16), int(end_hex, 16)
        self.cursor_shape = cursor_shape(cell_height, start, end)
        self.cursor_scan_lines = f"scan lines {start & 0x1F} to {end & 0x1F} of {cell_height}"
        self.status = None if status == "-" else int(status)

    def row(self, number):
        """Row `number` (from 1) as text, blanks at its end removed."""
        return glyph_text(self.glyphs[number - 1]).rstrip(" ")

    def rows(self):
        return [self.row(number) for number in range(1, len(self.glyphs) + 1)]

    def last_rows(self, count):
        """The last `count` rows up to the last row that is not empty."""
        rows = self.rows()
        while rows and not rows[-1]:
            rows.pop()
        return rows[-count:]

    def waits_at_prompt(self, prompt="->"):
        return self.last_rows(1) == [prompt] and self.cursor_shape != "hidden"

    def show(self):
        text = [f"    | {row}" for row in self.rows()]
        text.append(f"    cursor row {self.cursor_row + 1} column {self.cursor_column + 1}, "
                    f"{self.cursor_shape} ({self.cursor_scan_lines})")
        return "\n".join(text)


def glyph_text(glyphs):
    return "".join(" " if code < 32 else bytes([code]).decode("cp437") for code in glyphs)


def cursor_shape(cell_height, start, end):
    """The cursor as a player sees it, from its scan lines in a cell."""
    start_line, end_line = start & 0x1F, end & 0x1F
    if start & 0x20 or start_line > end_line or start_line >= cell_height:
        return "hidden"
    if start_line >= cell_height * 3 // 4:
        return "underline"
    if abs(start_line - cell_height // 2) <= 1 and end_line >= cell_height * 3 // 4:
        return "lower half"
    return "another shape"


def wait_for(machine, what, holds, seconds=WAIT_SECONDS):
    """The first screen that `holds`; fails after `seconds` with the screen."""
    screen = settled(machine, holds, seconds)
    if not holds(screen):
        raise Failure(f"timed out waiting for {what}; the screen:\n{screen.show()}")
    return screen


def settled(machine, holds, seconds):
    """The first screen that `holds`, or the last one seen in `seconds`."""
    deadline = time.monotonic() + seconds
    while True:
        screen = machine.screen()
        if holds(screen) or time.monotonic() > deadline:
            return screen
        time.sleep(0.1)


def guess_answered(guess):
    """True of a screen that shows the typed `guess` answered: a feedback
    line of two glyphs and the next prompt, or the win and its question."""
    def holds(screen):
        rows = screen.last_rows(3)
        return rows == [f"-> {guess}", "You won", "What is your name?"] or (
            rows[0] == f"-> {guess}" and re.fullmatch("[\u221a\u221e\u2219]{2}", rows[1]) is not None
            and screen.waits_at_prompt())
    return holds


def answered(line, *answer):
    """True of a screen that shows the typed `line` after the prompt, the
    rows of `answer` and the next prompt."""
    rows = [f"-> {line}", *answer, "->"]
    return lambda screen: screen.last_rows(len(rows)) == rows and screen.cursor_shape != "hidden"


class Checks:
    """The session's expectations: each step is reported, and a failed one
    does not stop the steps after it unless the game is lost."""

    def __init__(self):
        self.passed = 0
        self.failed = 0
        self.problems = []

    def expect(self, holds, message):
        if not holds:
            self.problems.append(message)

    def step(self, title, run):
        """Runs a step; False when the game is lost, the screen not as the
        step left it, so that the steps after it cannot run."""
        self.problems = []
        lost = False
        try:
            run()
        except Failure as failure:
            self.problems.append(str(failure))
            lost = True
        if self.problems:
            print(f"FAILED - {title}")
            for problem in self.problems:
                print("    " + problem.replace("\n", "\n    "))
            self.failed += 1
        else:
            print(f"ok - {title}")
            self.passed += 1
        return not lost


def startup_rows():
    with open(os.path.join(SOURCE_DIR, "tests", "fixtures", "startup_screen.txt"), encoding="utf-8") as file:
        return file.read().splitlines() + ["->"]


def run_session(machine, checks):
    def start_up():
        try:
            screen = wait_for(machine, "the first prompt", Screen.waits_at_prompt, BOOT_SECONDS)
        except Failure as failure:
            raise Failure(f"{failure}\n    the machine's log:\n    {machine.log('boot.log')}")
        expected = startup_rows()
        checks.expect(screen.size == (80, 25), f"the console is {screen.size}, not 80 x 25")
        checks.expect(screen.rows() == expected + [""] * (25 - len(expected)),
                      f"the start-up screen differs:\n{screen.show()}")
        checks.expect(all(set(colours) == {LIGHT_GREY_ON_BLACK} for colours in screen.colours),
                      "the start-up screen is not all light grey on black")
        checks.expect((screen.cursor_row, screen.cursor_column) == (len(expected) - 1, 3),
                      f"the cursor is not after the prompt:\n{screen.show()}")
        checks.expect(screen.cursor_shape == "underline",
                      f"the cursor at the prompt is {screen.cursor_shape}, not an underline "
                      f"({screen.cursor_scan_lines})")

    def guess():
        machine.enter("-0123456789")
        screen = wait_for(machine, "the feedback of -0123456789", answered("-0123456789", "\u2219" * 10))
        feedback_row = len(screen.last_rows(25)) - 1
        checks.expect(screen.glyphs[feedback_row - 1][:10] == bytes([GLYPH_ABSENT]) * 10,
                      "the feedback line is not ten glyphs 249")

    def line_editor():
        machine.type("-ac")
        machine.press("left", "insert")
        screen = settled(machine, lambda screen: screen.cursor_shape == "lower half", 3)
        checks.expect(screen.last_rows(1) == ["-> -ac"] and screen.cursor_column == 5,
                      f"after Left the cursor is not on 'c':\n{screen.show()}")
        checks.expect(screen.cursor_shape == "lower half",
                      f"in insert mode the cursor is {screen.cursor_shape} ({screen.cursor_scan_lines}), "
                      "not a block over the lower half of the cell")
        prompt_row = screen.cursor_row
        machine.type("b")
        screen = wait_for(machine, "the line '-> -abc'", lambda screen: screen.last_rows(1) == ["-> -abc"])
        checks.expect((screen.cursor_row, screen.cursor_column) == (prompt_row, 6),
                      f"after the inserted 'b' the cursor is not on 'c':\n{screen.show()}")
        machine.press("insert")
        screen = settled(machine, lambda screen: screen.cursor_shape == "underline", 3)
        checks.expect(screen.cursor_shape == "underline",
                      f"in overwrite mode the cursor is {screen.cursor_shape} ({screen.cursor_scan_lines}), "
                      "not an underline")
        machine.enter("x")
        wait_for(machine, "'-abx' answered as too short", answered("-abx", "Not a valid input"))

    def win():
        machine.enter("$ac")
        wait_for(machine, "the piece set", answered("$ac", "Set to: AC"))
        machine.enter("#2")
        wait_for(machine, "the length", answered("#2", "set to 2"))
        for guess in ("-aa", "-ab", "-ac", "-ba", "-bb", "-bc", "-ca", "-cb", "-cc"):
            machine.enter(guess)
            screen = wait_for(machine, f"the answer to {guess}", guess_answered(guess))
            if "You won" in screen.last_rows(2):
                break
        else:
            raise Failure("none of the nine secrets won")
        checks.expect(screen.waits_at_prompt("What is your name?"),
                      f"the name question waits without a cursor:\n{screen.show()}")
        machine.enter("Tux")
        wait_for(machine, "Tux on the score list", lambda screen: screen.waits_at_prompt()
                 and "  High scores" in screen.rows()
                 and any(re.fullmatch(r"   Tux ---------- [0-9]+", row) for row in screen.rows()))

    def farewell():
        machine.enter("&exit")
        screen = wait_for(machine, "the end of the game", lambda screen: screen.status is not None)
        checks.expect(screen.status == 0, f"the game ended with status {screen.status}")
        rows = screen.rows()
        frame = "\u2593" * 80
        first = rows.index(frame) if frame in rows else -1
        checks.expect(first == 11, f"the box does not take rows 12 to 24:\n{screen.show()}")
        if first < 1:
            return
        checks.expect(rows[first - 1] == "-> &exit",
                      f"the row above the box is {rows[first - 1]!r}")
        checks.expect(rows[first + 12] == frame, "the box's bottom row is not its frame")
        checks.expect(screen.glyphs[first] == bytes([GLYPH_FRAME]) * 80, "the frame is not glyph 178")
        checks.expect(any("Kalvoren" in row for row in rows[first:first + 13]), "the box does not name Kalvoren")
        for number in range(first, first + 13):
            checks.expect(set(screen.colours[number]) == {LIGHT_GREY_ON_BLUE},
                          f"box row {number - first + 1} is not light grey on blue: "
                          f"{sorted(set(screen.colours[number]))}")
        checks.expect(set(screen.colours[first - 1]) == {LIGHT_GREY_ON_BLACK},
                      "the row above the box is not light grey on black")
        checks.expect(rows[24] == "" and set(screen.colours[24]) == {LIGHT_GREY_ON_BLACK},
                      "row 25 is not blank in light grey on black")
        checks.expect(screen.cursor_shape == "underline",
                      f"after the end the cursor is {screen.cursor_shape} ({screen.cursor_scan_lines}), "
                      "not the console's underline")

    steps = [
        ("start-up screen in light grey on black, the cursor an underline after the prompt", start_up),
        ("a guess and its feedback line of glyphs 249", guess),
        ("the line editor: Left, Ins (a lower-half block), an inserted letter, Ins (an underline)",
         line_editor),
        ("$ac and #2, a won game and the name on the score list", win),
        ("&exit: the farewell box in light grey on blue, status 0", farewell),
    ]
    for title, run in steps:
        if not checks.step(title, run):
            break


def main():
    program = os.environ.get("KALVOREN")
    if not program or not os.access(program, os.X_OK):
        print("KALVOREN must name the program to test")
        return 1
    qemu, kernel, busybox = find_tools()
    checks = Checks()
    with tempfile.TemporaryDirectory(prefix="kalvoren-console.") as work:
        build_initramfs(work, program, busybox)
        machine = None
        try:
            machine = Machine(qemu, kernel, work)
            run_session(machine, checks)
        except (Failure, OSError) as failure:
            print(f"FAILED - the virtual machine: {failure}")
            checks.failed += 1
        finally:
            if machine is not None:
                machine.stop()
    print(f"{checks.passed} passed, {checks.failed} failed, 0 skipped")
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
