"""The page in a real browser (headless Chromium through Selenium), screen
for screen against the terminal version in an 80 x 25 tmux pane; then two
windows saving the table at once (tests/web/two_tabs_save.cpp); the
browser's own keys; the screen fitted to a narrow window and to a phone,
played there with the on-screen keys; the page played offline; the
screen-reader mode; the page's weight and its first prompt on a slow link.

Run by CTest with the system's Python:
    /usr/bin/python3 page_test.py SOURCE_DIR KALVOREN WORK_DIR
It builds the page with scripts/web.sh into WORK_DIR, serves it on a free
port and exits 77 (skipped) where Emscripten, npm, Chromium, its driver,
Selenium, tmux or the font is missing.
"""

import importlib.util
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
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.common.keys import Keys
except ImportError:
    skip("python3-selenium is not installed")

for tool in ("emcmake", "em++", "npm", "zopfli", "chromium", "chromedriver",
             "tmux"):
    if shutil.which(tool) is None:
        skip(f"{tool} is not installed")
if not os.path.exists("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"):
    skip("fonts-dejavu-core is not installed")
if subprocess.run(["/usr/bin/python3", "-c", "import brotli, fontTools"],
                  capture_output=True).returncode != 0:
    skip("python3-fonttools or python3-brotli is not installed")

# The most the whole page may weigh as sent. Its first prompt on a
# 1.6 Mbit/s link with 150 ms of latency is printed, not judged: a time
# depends on the machine, so it is a figure to report (bench/README.md).
MOST_BYTES = 180_000
SLOW_LINK = {"offline": False, "latency": 150,
             "downloadThroughput": 200_000, "uploadThroughput": 200_000}
PHONE = {"width": 412, "height": 915, "deviceScaleFactor": 2.625,
         "mobile": True}


def wait_until(what, condition, page=None):
    """`page`, if given, is shown when the wait times out."""
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        result = condition()
        if result:
            return result
        if time.monotonic() > deadline:
            shown = f"\n{show(page.rows())}" if page else ""
            raise AssertionError(f"timed out waiting for {what}{shown}")
        time.sleep(0.02)


class Page:
    """The page in headless Chromium; keys go to xterm.js's own input."""

    def __init__(self, url, profile, phone=False, link=None):
        options = webdriver.ChromeOptions()
        for flag in ("--headless", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking",
                     "--disable-component-update", "--disable-sync",
                     "--window-size=1000,800", f"--user-data-dir={profile}"):
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        if phone:
            options.add_experimental_option("mobileEmulation", {
                "deviceMetrics": {"width": PHONE["width"],
                                  "height": PHONE["height"],
                                  "pixelRatio": PHONE["deviceScaleFactor"],
                                  "touch": True}})
        self.url = url
        self.driver = webdriver.Chrome(
            service=Service(shutil.which("chromedriver")), options=options)
        if link:
            self.driver.execute_cdp_cmd("Network.enable", {})
            self.driver.execute_cdp_cmd("Network.emulateNetworkConditions",
                                        link)
        self.load()

    def load(self, url=None):
        self.url = url or self.url
        self.driver.get(self.url)
        wait_until("the page's terminal", lambda: self.driver.execute_script(
            "return window.kalvoren !== undefined"))

    def tap(self, key):
        """One of the on-screen keys."""
        self.driver.find_element(
            "css selector", f'#touch-keys [data-key="{key}"]').click()

    def screen_box(self):
        return self.script("""
            const box = document.querySelector('.xterm-screen')
                .getBoundingClientRect();
            return {left: box.left, top: box.top, right: box.right,
                    bottom: box.bottom, width: innerWidth,
                    height: innerHeight,
                    scrolled: document.documentElement.scrollWidth};""")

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


def page_server(source):
    """web/serve.py, the server scripts/web.sh runs."""
    found = importlib.util.spec_from_file_location(
        "serve", os.path.join(source, "web", "serve.py"))
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


def serve(directory, port=0):
    server = SERVER.server(directory, port, quiet=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def stop(server):
    server.shutdown()
    server.server_close()


def type_guess(page, guess):
    page.send(guess, Keys.ENTER)


def play_until_won(page, typist=type_guess):
    """Tries the nine secrets of "$AC" and "#2" in turn, each typed by
    `typist`; the number of guesses it took."""
    guesses = 0
    for first in "ABC":
        for second in "ABC":
            guesses += 1
            typist(page, f"-{first}{second}")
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
    global SERVER
    SERVER = page_server(source)
    page_dir = os.path.join(work, "page")
    built = subprocess.run(
        ["bash", os.path.join(source, "scripts", "web.sh"), "build"],
        env={**os.environ, "KALVOREN_WEB_DIR": page_dir},
        capture_output=True, text=True)
    if built.returncode != 0:
        print(built.stdout, built.stderr)
        raise AssertionError("scripts/web.sh build failed")
    print(built.stdout.strip())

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
    for name in ("kalvoren.js", "kalvoren.wasm"):
        os.remove(os.path.join(saves_dir, f"{name}.gz"))  # the game's

    scratch = tempfile.mkdtemp(prefix="kalvoren-page-")
    native_dir = os.path.join(scratch, "native")
    os.mkdir(native_dir)
    shutil.copy(os.path.join(source, "data", "kalvoren.hsc"), native_dir)
    server = serve(page_dir)
    url = f"http://127.0.0.1:{server.server_address[1]}/"
    native = TmuxPane(os.path.abspath(program), native_dir)
    saves_server = serve(saves_dir)
    pages = []

    def open_page(name, address=url, **options):
        pages.append(Page(address, os.path.join(scratch, name), **options))
        return pages[-1]

    try:
        # First, on a fresh profile and a slow link: the weight and the
        # first prompt.
        light_and_quick(open_page("slow", link=SLOW_LINK))
        page = open_page("desktop")
        run_cases(page, native)
        two_tabs_keep_both_saves(
            page, f"http://127.0.0.1:{saves_server.server_address[1]}/")
        page = open_page("keys")
        browser_keys(page, page_dir)
        narrow_window(page)
        phone(open_page("phone", phone=True))
        screen_reader(open_page("reader", url + "?reader"))
        offline_dir = os.path.join(work, "offline")
        shutil.rmtree(offline_dir, ignore_errors=True)
        shutil.copytree(page_dir, offline_dir)
        offline(open_page, offline_dir)
    finally:
        for page in pages:
            page.close()
        native.close()
        stop(server)
        stop(saves_server)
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
    time.sleep(0.1)  # the Esc read on its own before the next keys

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


def light_and_quick(page):
    """The whole page as the browser fetched it, compressed, within its
    budget; the first prompt on the slow link, printed."""
    wait_for_prompt("the first prompt on a slow link", page)
    took = page.script("return window.kalvoren.firstPromptMs")
    fetched = page.script("""
        return performance.getEntriesByType('navigation')
            .concat(performance.getEntriesByType('resource'))
            .map((entry) => [entry.name, entry.encodedBodySize,
                             entry.transferSize]);""")
    weight = sum(size for _, size, _ in fetched)
    print(f"first prompt on the slow link: {took:.0f} ms; the page "
          f"weighs {weight} bytes compressed in {len(fetched)} files, "
          f"{sum(sent for _, _, sent in fetched)} bytes with the headers")
    names = [name.rsplit("/", 1)[-1] for name, _, _ in fetched]
    assert names.count("kalvoren.wasm") == 1, names  # the preload is used
    assert weight <= MOST_BYTES, fetched


def expect_inside(page, what):
    box = page.screen_box()
    assert (box["left"] >= 0 and box["top"] >= 0
            and box["right"] <= box["width"]
            and box["bottom"] <= box["height"]
            and box["scrolled"] <= box["width"]), f"{what}: {box}"
    return box


def data_sent(page, action):
    """What the terminal hands the game for one key press or tap."""
    page.script("""
        window.sentData = [];
        window.sentListener = window.sentListener
            || window.kalvoren.terminal.onData((data) => sentData.push(data));""")
    action()
    wait_until("the key's bytes", lambda: page.script("return sentData.length"))
    return page.script("return sentData.join('')")


def typed_line(page):
    buffer = page.rows()
    return buffer[page.cursor()[0]]


def wait_for_line(page, text):
    wait_until(f"the typed line {text!r}", lambda: typed_line(page) == text)


def erase_line(page):
    page.send(Keys.ESCAPE)
    wait_for_line(page, PROMPT.rstrip())


def browser_keys(page, directory):
    """Ctrl+C copies a selection and Ctrl+V and Shift+Insert paste it as one
    piece; F5 and Ctrl+Shift+R reload; leaving a game with guesses asks
    first; a click anywhere gives the keys back to the game."""
    wait_for_prompt("the prompt", page)
    page.send("-QRS")
    wait_for_line(page, f"{PROMPT}-QRS")
    row = page.cursor()[0]
    page.script(f"window.kalvoren.terminal.select(3, {row}, 4)")
    page.send(Keys.CONTROL + "c" + Keys.NULL)
    time.sleep(0.3)
    assert "*Break*" not in "".join(page.rows()), show(page.rows())
    assert not page.script("return window.kalvoren.gameOver")
    page.script("window.kalvoren.terminal.clearSelection()")
    erase_line(page)
    for paste in (Keys.CONTROL + "v" + Keys.NULL,
                  Keys.SHIFT + Keys.INSERT + Keys.NULL):
        assert data_sent(page, lambda: page.send(paste)) == "-QRS"
        wait_for_line(page, f"{PROMPT}-QRS")
        erase_line(page)

    # Keyboard only: Shift+Tab leaves the screen for the page's links and
    # switches; the help link shows the help screen at an empty prompt.
    page.send(Keys.SHIFT + Keys.TAB + Keys.NULL)
    assert page.script("return document.activeElement.id") == "help-link"
    page.driver.switch_to.active_element.send_keys(Keys.TAB)
    page.driver.switch_to.active_element.send_keys(Keys.SPACE)
    assert page.script(
        "return window.kalvoren.terminal.options.screenReaderMode")
    page.driver.switch_to.active_element.send_keys(Keys.SPACE)
    page.driver.find_element("id", "help-link").send_keys(Keys.ENTER)
    wait_until("the help screen", lambda: "  How to play" in page.rows(), page)
    wait_for_prompt("the prompt after the help screen", page)

    # Focus: lost, shown, and given back by a click on the page's text.
    page.script("document.activeElement.blur()")
    assert page.script("return !document.getElementById('focus-note').hidden")
    page.driver.find_element("css selector", "footer p").click()
    assert page.script("""return document.activeElement
        === window.kalvoren.terminal.textarea
        && document.getElementById('focus-note').hidden""")

    def leaving_asks():
        return page.script("""
            const leaving = new Event('beforeunload', {cancelable: true});
            window.dispatchEvent(leaving);
            return leaving.defaultPrevented;""")

    assert not leaving_asks()
    small_game(page)
    page.send("-AB", Keys.ENTER)
    wait_until("a guess's feedback", lambda: page.script(
        "return window.kalvoren.guesses") == 1 or "You won" in page.rows(),
        page)
    assert leaving_asks() or "You won" in page.rows()

    for reload in (Keys.F5, Keys.CONTROL + Keys.SHIFT + "r" + Keys.NULL):
        page.script("window.beforeReload = true; window.onbeforeunload = null;"
                    "window.kalvoren.guesses = 0;")
        page.send(reload)
        wait_until("the page reloaded", lambda: reloaded(page))
        wait_for_prompt("the prompt after a reload", page)

    # Opened as a file, the page says how to serve it.
    served = page.url
    page.driver.get("file://" + directory + "/index.html")
    note = page.driver.find_element("id", "not-served")
    assert note.is_displayed() and "scripts/web.sh" in note.text, note.text
    page.load(served)


def small_game(page):
    """A game of two letters from A and C: nine possible secrets."""
    for setting, answer in (("$ac", "Set to: AC"), ("#2", "set to 2")):
        page.send(setting, Keys.ENTER)
        wait_until(f"'{setting}'", lambda: last_row(page.rows()) == PROMPT.rstrip()
                   and answer in page.rows(), page)


def reloaded(page):
    try:
        return page.script("return window.beforeReload === undefined"
                           " && window.kalvoren !== undefined")
    except WebDriverException:
        return False  # between the two pages


def narrow_window(page):
    """A desktop window 700 pixels wide: the whole screen, no scrolling."""
    page.driver.set_window_size(700, 800)
    wait_until("a window 700 wide", lambda: page.script(
        "return innerWidth") == 700)
    time.sleep(0.2)
    box = expect_inside(page, "a 700 pixel window")
    assert box["right"] - box["left"] > 600, box
    page.send("-ABC", Keys.ENTER)
    wait_for_prompt("a prompt in the narrow window", page)
    keep_screenshot(page, "window-700.png")


def phone_typist(page, guess):
    """A guess typed on a phone: text, then mended with the on-screen keys
    (a stray letter at the end, taken back with Left and Del)."""
    page.send(guess + "Q")
    page.tap("left")
    page.tap("delete")
    wait_for_line(page, PROMPT + guess)
    page.send(Keys.ENTER)


TOUCH_KEYS = (("escape", Keys.ESCAPE), ("tab", Keys.TAB),
              ("insert", Keys.INSERT), ("delete", Keys.DELETE),
              ("home", Keys.HOME), ("end", Keys.END), ("left", Keys.LEFT),
              ("right", Keys.RIGHT),
              ("wordLeft", Keys.CONTROL + Keys.LEFT + Keys.NULL),
              ("wordRight", Keys.CONTROL + Keys.RIGHT + Keys.NULL))


def phone(page):
    """A Pixel 7 upright and on its side: all 80 columns and 25 rows in
    sight, and a game won with the on-screen keys and text."""
    wait_for_prompt("the prompt on a phone", page)
    box = expect_inside(page, "a phone upright")
    # A cell a whole number of device pixels wide keeps the grid sharp.
    cell = (box["right"] - box["left"]) * PHONE["deviceScaleFactor"] / 80
    assert abs(cell - round(cell)) < 0.02, cell
    keep_screenshot(page, "phone-portrait.png")
    assert page.script("return !document.getElementById('touch-keys').hidden")
    for tapped, pressed in TOUCH_KEYS:
        sent = data_sent(page, lambda: page.tap(tapped))
        assert sent == data_sent(page, lambda: page.send(pressed)), tapped
        page.tap("escape")
    wait_until("the line erased by the Esc key",
               lambda: typed_line(page) == PROMPT.rstrip())
    # A tap on the screen takes the keys back.
    page.script("document.activeElement.blur()")
    page.driver.find_element("css selector", ".xterm-screen").click()
    assert page.script(
        "return document.activeElement === window.kalvoren.terminal.textarea")

    # Home, Ins and End on the settings, then the game.
    page.send("ac")
    page.tap("home")
    page.tap("insert")
    page.send("$")
    page.tap("end")
    page.tap("insert")
    wait_for_line(page, f"{PROMPT}$ac")
    page.send(Keys.ENTER, "#2", Keys.ENTER)
    wait_for_prompt("the game at 'AC' and length 2 on a phone", page)
    guesses = play_until_won(page, phone_typist)
    wait_until("the name question on a phone",
               lambda: last_row(page.rows()) == "What is your name?")
    page.send("Pixel", Keys.ENTER)
    wait_until("the scores after a win on a phone", lambda: any(
        row.startswith("   Pixel") for row in page.rows()))
    print(f"won on a phone in {guesses} guesses")
    keep_screenshot(page, "phone-portrait-won.png")

    page.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
        **PHONE, "width": PHONE["height"], "height": PHONE["width"],
        "screenOrientation": {"type": "landscapePrimary", "angle": 90}})
    wait_until("the phone on its side", lambda: page.script(
        "return innerWidth") == PHONE["height"])
    time.sleep(0.2)
    expect_inside(page, "a phone on its side")
    keep_screenshot(page, "phone-landscape.png")


def screen_reader(page):
    """The screen's rows in the accessibility tree, and each new line of
    the game's output said once in the polite live region."""
    wait_for_prompt("the prompt in screen-reader mode", page)
    assert page.script("return document.getElementById('reader-switch').checked")
    small_game(page)
    page.send("-AB", Keys.ENTER)
    wait_until("the feedback", lambda: page.script(
        "return window.kalvoren.guesses") == 1 or "You won" in page.rows(),
        page)
    feedback = [row for row in page.rows()
                if row and set(row) <= set("\u221a\u221e\u2219")]
    time.sleep(0.5)
    tree = page.driver.execute_cdp_cmd("Accessibility.getFullAXTree", {})
    names = [node.get("name", {}).get("value", "") for node in tree["nodes"]]
    for row in ("Shortcut keys", "Set to: AC", "set to 2"):
        assert any(row in name for name in names), row
    said = page.script("""return [...document.querySelectorAll('#announcer p')]
        .map((line) => line.textContent);""")
    live = page.script(
        "return document.getElementById('announcer').getAttribute('aria-live')")
    assert live == "polite", live
    if feedback:
        lines = [line for line in said if line.startswith(feedback[0] + ":")]
        assert len(lines) == 1, said
        assert "right" in lines[0] and "absent" in lines[0], lines
    assert said.count("Set to: AC") == 1, said
    # The switch turns the mode off and on.
    page.driver.find_element("id", "reader-switch").click()
    assert not page.script(
        "return window.kalvoren.terminal.options.screenReaderMode")


def offline(open_page, directory):
    """After one visit the page plays with the server gone, and keeps the
    win; a new build shows on the next visit."""
    server = serve(directory)
    port = server.server_address[1]
    page = open_page("offline", f"http://127.0.0.1:{port}/")
    wait_for_prompt("the prompt before going offline", page)
    # The service worker takes the page over once it holds every file.
    wait_until("the offline copy", lambda: page.script(
        "return navigator.serviceWorker.controller !== null"))
    stop(server)
    page.load()
    wait_for_prompt("the prompt offline", page)
    small_game(page)
    play_until_won(page)
    wait_until("the name question offline",
               lambda: last_row(page.rows()) == "What is your name?")
    page.send("Offline", Keys.ENTER)
    wait_until("the scores offline", lambda: any(
        row.startswith("   Offline") for row in page.rows()))
    page.load()
    wait_for_prompt("the prompt after an offline reload", page)
    page.send("!scores", Keys.ENTER)
    wait_until("the offline win kept", lambda: any(
        row.startswith("   Offline") for row in page.rows()))

    # A new build on the server: the next visit shows it.
    index = os.path.join(directory, "index.html")
    with open(index, encoding="utf-8") as file:
        text = file.read()
    with open(index, "w", encoding="utf-8") as file:
        file.write(text.replace("<title>", "<title>New build: "))
    os.remove(index + ".gz")
    server = serve(directory, port)
    try:
        page.load()
        wait_until("the new build", lambda: page.script(
            "return document.title").startswith("New build: "))
    finally:
        stop(server)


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
