"""The page in a real browser (headless Chromium through Selenium), screen
for screen against the terminal version in an 80 x 25 tmux pane; then two
windows saving the table at once (tests/web/two_tabs_save.cpp).

Run by CTest with the system's Python:
    /usr/bin/python3 page_test.py SOURCE_DIR KALVOREN WORK_DIR
It builds the page with scripts/web.sh into WORK_DIR, serves it on a free
port and exits 77 (skipped) where Emscripten, npm, Chromium, its driver,
Selenium, tmux or the font is missing.
"""

import functools
import http.server
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

SKIPPED = 77
WAIT_SECONDS = 30
PROMPT = "-> "
FRAME_ROW = "\u2593" * 80  # the farewell box's frame, dark shade


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(SKIPPED)


sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "support"))
from tmux_pane import TmuxPane

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.keys import Keys
except ImportError:
    skip("python3-selenium is not installed")

for tool in ("emcmake", "em++", "npm", "chromium", "chromedriver", "tmux"):
    if shutil.which(tool) is None:
        skip(f"{tool} is not installed")
if not os.path.exists("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"):
    skip("fonts-dejavu-core is not installed")


def wait_until(what, condition):
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.02)


class Page:
    """The page in headless Chromium; keys go to xterm.js's own input."""

    def __init__(self, url, profile):
        options = webdriver.ChromeOptions()
        for flag in ("--headless", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking",
                     "--disable-component-update", "--disable-sync",
                     "--window-size=1000,800", f"--user-data-dir={profile}"):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        self.url = url
        self.driver = webdriver.Chrome(
            service=Service(shutil.which("chromedriver")), options=options)
        self.load()

    def load(self):
        self.driver.get(self.url)
        wait_until("the page's terminal", lambda: self.driver.execute_script(
            "return window.kalvoren !== undefined"))

    def rows(self):
        return [row.rstrip() for row in self.driver.execute_script("""
            const buffer = window.kalvoren.terminal.buffer.active;
            const rows = [];
            for (let row = 0; row < 25; ++row) {
              rows.push(buffer.getLine(row).translateToString(true));
            }
            return rows;""")]

    def cursor(self):
        return tuple(self.driver.execute_script("""
            const buffer = window.kalvoren.terminal.buffer.active;
            return [buffer.cursorY, buffer.cursorX];"""))

    def cursor_shape(self):
        return self.driver.execute_script("""
            const cursor = document.querySelector('.xterm-cursor');
            if (!cursor) return 'hidden';
            for (const shape of ['block', 'underline', 'bar']) {
              if (cursor.classList.contains('xterm-cursor-' + shape)) return shape;
            }
            return cursor.className;""")

    def send(self, *keys):
        field = self.driver.find_element("css selector",
                                         ".xterm-helper-textarea")
        field.send_keys(*keys)

    def script(self, code):
        return self.driver.execute_script(code)

    def close(self):
        self.driver.quit()


def show(rows):
    return "\n".join(f"  |{row}" for row in rows)


def expect_same_screen(what, page, native):
    """Waits until the page shows what the terminal version shows."""
    try:
        wait_until(what, lambda: page.rows() == native.rows()
                   and page.cursor() == native.cursor())
    except AssertionError:
        raise AssertionError(
            f"{what}: the page differs from the terminal\npage "
            f"{page.cursor()}:\n{show(page.rows())}\nterminal "
            f"{native.cursor()}:\n{show(native.rows())}") from None


def keep_screenshot(page, name):
    """KALVOREN_PAGE_SCREENSHOTS names a directory that keeps the page's
    look at the main steps."""
    directory = os.environ.get("KALVOREN_PAGE_SCREENSHOTS")
    if directory:
        os.makedirs(directory, exist_ok=True)
        page.driver.save_screenshot(os.path.join(directory, name))


def last_row(rows):
    filled = [row for row in rows if row]
    return filled[-1] if filled else ""


def wait_for_prompt(what, game):
    wait_until(what, lambda: last_row(game.rows()) == PROMPT.rstrip())


def blue_pixels(png):
    """How many pixels of a PNG screenshot are the farewell box's blue."""
    assert png[:8] == b"\x89PNG\r\n\x1a\n"
    position, data, width, height, kind = 8, b"", 0, 0, 0
    while position < len(png):
        length, name = struct.unpack(">I4s", png[position:position + 8])
        body = png[position + 8:position + 8 + length]
        if name == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and kind in (2, 6), "unexpected PNG format"
        elif name == b"IDAT":
            data += body
        position += 12 + length
    channels = 4 if kind == 6 else 3
    raw = zlib.decompress(data)
    stride = width * channels
    previous = bytearray(stride)
    count = 0
    for line in range(height):
        start = line * (stride + 1)
        kind_of_filter = raw[start]
        row = bytearray(raw[start + 1:start + 1 + stride])
        for index in range(stride):
            left = row[index - channels] if index >= channels else 0
            up = previous[index]
            corner = previous[index - channels] if index >= channels else 0
            if kind_of_filter == 1:
                row[index] = (row[index] + left) & 255
            elif kind_of_filter == 2:
                row[index] = (row[index] + up) & 255
            elif kind_of_filter == 3:
                row[index] = (row[index] + (left + up) // 2) & 255
            elif kind_of_filter == 4:
                guess = left + up - corner
                best = min((abs(guess - left), 0), (abs(guess - up), 1),
                           (abs(guess - corner), 2))[1]
                row[index] = (row[index] + (left, up, corner)[best]) & 255
        for index in range(0, stride, channels):
            if tuple(row[index:index + 3]) == (0x00, 0x00, 0xAA):
                count += 1
        previous = row
    return count


def serve(directory):
    handler = functools.partial(QuietHandler, directory=directory)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *arguments):
        pass


def play_until_won(page):
    """Tries the nine secrets of "$AC" and "#2" in turn; the number of
    guesses it took."""
    guesses = 0
    for first in "ABC":
        for second in "ABC":
            guesses += 1
            page.send(f"-{first}{second}", Keys.ENTER)
            outcome = wait_until(f"the answer to guess {guesses}", lambda: (
                "won" if "You won" in page.rows() else
                "missed" if last_row(page.rows()) == PROMPT.rstrip()
                and page.rows().count(f"{PROMPT}-{first}{second}") > 0
                else None))
            if outcome == "won":
                return guesses
    raise AssertionError("nine guesses at 'AC' and length 2 did not win")


def main():
    source, program, work = sys.argv[1:4]
    page_dir = os.path.join(work, "page")
    built = subprocess.run(
        ["bash", os.path.join(source, "scripts", "web.sh"), "build"],
        env={**os.environ, "KALVOREN_WEB_DIR": page_dir},
        capture_output=True, text=True)
    if built.returncode != 0:
        print(built.stdout, built.stderr)
        raise AssertionError("scripts/web.sh build failed")
    print(built.stdout.strip())
    for name in ("kalvoren.wasm", "kalvoren.js", "xterm.js"):
        with open(os.path.join(page_dir, name), "rb") as file:
            print(f"{name}: {len(zlib.compress(file.read(), 9))} bytes "
                  "compressed")

    # A stand-in for the game that saves the table again and again, in a
    # copy of the page of its own (and so an origin of its own).
    environment = dict(os.environ)
    if os.path.isdir("/usr/share/nodejs"):
        environment["NODE_PATH"] = "/usr/share/nodejs"
    subprocess.run(["cmake", "--build", f"{page_dir}-wasm", "--target",
                    "kalvoren_two_tabs"], check=True, env=environment,
                   stdout=subprocess.DEVNULL)
    saves_dir = os.path.join(work, "two-tabs")
    shutil.rmtree(saves_dir, ignore_errors=True)
    shutil.copytree(page_dir, saves_dir)
    checks = os.path.join(f"{page_dir}-wasm", "web", "checks")
    shutil.copy(os.path.join(checks, "kalvoren_two_tabs.js"),
                os.path.join(saves_dir, "kalvoren.js"))
    shutil.copy(os.path.join(checks, "kalvoren_two_tabs.wasm"), saves_dir)

    scratch = tempfile.mkdtemp(prefix="kalvoren-page-")
    native_dir = os.path.join(scratch, "native")
    os.mkdir(native_dir)
    shutil.copy(os.path.join(source, "data", "kalvoren.hsc"), native_dir)
    server = serve(page_dir)
    native = TmuxPane(os.path.abspath(program), native_dir)
    page = Page(f"http://127.0.0.1:{server.server_address[1]}/",
                os.path.join(scratch, "profile"))
    saves_server = serve(saves_dir)
    try:
        run_cases(page, native)
        two_tabs_keep_both_saves(
            page, f"http://127.0.0.1:{saves_server.server_address[1]}/")
    finally:
        page.close()
        native.close()
        server.shutdown()
        saves_server.shutdown()
        shutil.rmtree(scratch, ignore_errors=True)
    print("page test: passed")


def run_cases(page, native):
    expect_same_screen("the start screen", page, native)
    print(f"load to first prompt: {page.script('return window.kalvoren.firstPromptMs'):.0f} ms")

    for command in ("!keys", "!help", "-ABC"):
        page.send(command, Keys.ENTER)
        native.send(command, "Enter")
        expect_same_screen(f"'{command}'", page, native)

    # The line editor: moves, deletions, insert mode and its cursor, Tab,
    # the word moves and Esc, as xterm.js sends them.
    page.send("-ABCDEFGHIJ", Keys.LEFT, Keys.LEFT, Keys.BACKSPACE, Keys.HOME,
              Keys.DELETE, Keys.INSERT, "xy")
    native.send("-ABCDEFGHIJ", "Left", "Left", "BSpace", "Home", "DC", "IC",
                "xy")
    expect_same_screen("an edited line in insert mode", page, native)
    assert page.cursor_shape() == "block", page.cursor_shape()
    # Selenium holds a modifier down until Keys.NULL.
    control_left = Keys.CONTROL + Keys.LEFT + Keys.NULL
    page.send(Keys.INSERT, control_left, Keys.TAB, "z", Keys.END, control_left,
              "q")
    native.send("IC", "C-Left", "Tab", "z", "End", "C-Left", "q")
    expect_same_screen("an edited line in overwrite mode", page, native)
    assert page.cursor_shape() == "underline", page.cursor_shape()
    page.send(Keys.ENTER)
    native.send("Enter")
    expect_same_screen("the edited line entered", page, native)
    page.send("-ABC", Keys.ESCAPE)
    native.send("-ABC", "Escape")
    expect_same_screen("a line erased with Esc", page, native)

    pasted = "-" + "ABCDEFGHIJKLMNOPQRSTUVWXYZ" * 10
    pasted = pasted[:255]
    started = page.script(f"""
        const started = performance.now();
        window.kalvoren.terminal.paste('{pasted}');
        return started;""")
    wait_until("the pasted line", lambda: pasted[-60:] in "".join(page.rows()))
    took = page.script(f"return performance.now() - {started}")
    print(f"a paste of 255 characters shown after {took:.0f} ms")
    page.send(Keys.ESCAPE)
    native.send("-" + "ABCDEFGHIJKLMNOPQRSTUVWXYZ" * 10, "Escape")
    expect_same_screen("the pasted line erased", page, native)

    # Alt with a key is refused with a bell; Esc is a key press of its own,
    # however soon the next one follows.
    bells = page.script("return window.kalvoren.bells")
    page.send(Keys.ALT + "x" + Keys.NULL)
    wait_until("the bell of Alt+x",
               lambda: page.script("return window.kalvoren.bells") > bells)
    page.send("-AB", Keys.ESCAPE, "$ac", Keys.ENTER)
    wait_until("'$ac' typed at once after Esc",
               lambda: "Set to: AC" in "\n".join(page.rows()))

    # A win: nine possible secrets, so one of nine guesses is right.
    page.send("#2", Keys.ENTER)
    wait_for_prompt("the game at 'AC' and length 2", page)
    guesses = play_until_won(page)
    wait_until("the name question",
               lambda: last_row(page.rows()) == "What is your name?")
    page.send("Selenia", Keys.ENTER)
    wait_until("the scores after the win", lambda: any(
        row.startswith("   Selenia") for row in page.rows()))
    wait_for_prompt("the prompt of the new game", page)
    page.send("!scores", Keys.ENTER)
    expected = f"   Selenia ---------- {guesses}"
    wait_until("'!scores' with the new name",
               lambda: page.rows().count(expected) >= 2)
    keep_screenshot(page, "scores.png")

    # The table is in IndexedDB: a fresh page still lists the win.
    page.load()
    wait_for_prompt("the prompt after a reload", page)
    page.send("!scores", Keys.ENTER)
    wait_until("'!scores' after a reload", lambda: expected in page.rows())

    # The farewell box, as the terminal version draws it.
    page.send("&exit", Keys.ENTER)
    native.send("&exit", "Enter")
    wait_until("the farewell on the terminal",
               lambda: len(farewell_box(native.rows())) == 13)
    wait_until("the page's farewell actions",
               lambda: page.script("return window.kalvoren.gameOver"))
    assert farewell_box(page.rows()) == farewell_box(native.rows()), (
        f"the farewell box differs\npage:\n{show(page.rows())}\n"
        f"terminal:\n{show(native.rows())}")
    keep_screenshot(page, "farewell.png")
    blue = blue_pixels(page.driver.get_screenshot_as_png())
    assert blue > 10000, f"only {blue} pixels of the box's blue"
    page.driver.find_element("id", "play-again").click()
    wait_until("a fresh game after 'Play again'", lambda: page.script(
        "return window.kalvoren.games") == 2 and not page.script(
        "return window.kalvoren.gameOver") and last_row(page.rows()) == PROMPT.rstrip())

    # A character code page 437 lacks rings the bell, shown as a flash.
    page.send("\u20ac")
    wait_until("the bell", lambda: page.script("return window.kalvoren.bells"))
    # The break waits for a key, then the game is over.
    page.send(Keys.CONTROL + "c" + Keys.NULL)
    wait_until("the break's wait for a key",
               lambda: last_row(page.rows()) == "Hit any key to return to system")
    assert "*Break*" in "".join(page.rows()), show(page.rows())
    # Keys typed in the first half second are thrown away.
    time.sleep(0.7)
    page.send("x")
    wait_until("the end after the break",
               lambda: page.script("return window.kalvoren.gameOver"))


def two_tabs_keep_both_saves(page, url):
    """Two windows save the table at once, 15 times each, through the save
    lock of the page; IndexedDB then holds all 30 saves."""
    driver = page.driver
    first = driver.current_window_handle
    driver.get(url)
    driver.switch_to.new_window("window")
    driver.get(url)
    for window in (first, driver.current_window_handle):
        driver.switch_to.window(window)
        wait_until("the saves of a window",
                   lambda: page.script("return window.kalvoren.gameOver"))
    table = driver.execute_async_script("""
        const done = arguments[0];
        const opened = indexedDB.open('/scores');
        opened.onsuccess = () => {
          const read = opened.result.transaction('FILE_DATA')
              .objectStore('FILE_DATA').get('/scores/kalvoren.hsc');
          read.onsuccess = () => done(new TextDecoder().decode(read.result.contents));
        };""")
    saves = [line for line in table.split("\n") if line.startswith("tab ")]
    tabs = {line.split()[1] for line in saves}
    assert len(saves) == 30 and len(tabs) == 2, (
        f"{len(saves)} of 30 saves kept:\n" + "\n".join(saves))
    # Both windows saved while the other one was saving.
    order = [line.split()[1] for line in saves]
    switches = sum(1 for a, b in zip(order, order[1:]) if a != b)
    assert switches > 2, f"the saves did not overlap: {order}"


def farewell_box(rows):
    """The farewell box's rows, from its top frame row to its bottom one."""
    frame = [index for index, row in enumerate(rows) if row == FRAME_ROW]
    return rows[frame[0]:frame[-1] + 1] if frame else []


if __name__ == "__main__":
    main()
