// The platform layer of the page (the WebAssembly build), the twin of
// terminal.cpp: the page's terminal is always 80 x 25 and shows the area from
// its row 1. Keys come from a queue that the page fills from its terminal;
// the presenter's bytes go to the page in one call per update. The page's
// code (web/page.js, `Module.page`) owns the terminal itself.
//
// Escape sequences sent: the presenter's (listed in terminal.cpp), and at the
// end ESC [ 0 m (the terminal's own colours).
#include <emscripten.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/presenter.h"
#include "console/terminal.h"

namespace {

// Writes `length` bytes at `bytes` to the page's terminal.
EM_JS(void, writeToPage, (const char* bytes, int length),
      { Module.page.write(HEAPU8.slice(bytes, bytes + length)); });

// Waits for typed bytes, for at most `timeoutMs` (-1: for ever), and moves
// up to `capacity` of them to `buffer`; the number moved, 0 after a timeout.
EM_ASYNC_JS(int, readFromPage, (char* buffer, int capacity, int timeoutMs), {
  const bytes = await Module.page.takeKeys(capacity, timeoutMs);
  HEAPU8.set(bytes, buffer);
  return bytes.length;
});

// Throws away the bytes typed and not yet read.
EM_JS(void, discardPageKeys, (), { Module.page.discardKeys(); });

// The game is over: the page may show its farewell actions.
EM_JS(void, tellPageGameEnded, (), { Module.page.gameEnded(); });

}  // namespace

namespace kalvoren {
namespace {

constexpr int kEscapePauseMs = 50;
constexpr unsigned kAnyKeyPauseMs = 500;
constexpr int kReadBlock = 4096;

struct PageTerminal {
  std::string keys;  // typed bytes not yet taken as keys
  Presenter presenter;
};

PageTerminal& pageTerminal() {
  static PageTerminal state;
  return state;
}

// Keys as the terminal version reads them in raw mode: a sequence that has
// not ended after a short silence is taken as it stands (a lone Esc).
KeyPress readPageKey() {
  std::string& keys = pageTerminal().keys;
  for (;;) {
    if (!keys.empty()) {
      const DecodedKey decoded = decodeKey(keys, false);
      if (decoded.length > 0) {
        keys.erase(0, decoded.length);
        return decoded.press;
      }
    }
    char block[kReadBlock];
    const int count =
        readFromPage(block, kReadBlock, keys.empty() ? -1 : kEscapePauseMs);
    if (count == 0) {
      const DecodedKey decoded = decodeKey(keys, true);
      keys.erase(0, std::max<std::size_t>(decoded.length, 1));
      return decoded.press;
    }
    keys.append(block, static_cast<std::size_t>(count));
  }
}

}  // namespace

TerminalGuard::TerminalGuard() {
  pageTerminal().keys.clear();
  resetConsole(OutputKind::Screen, 1);
  console().inputIsTerminal = true;
  console().outputIsTerminal = true;
  resetPresenter(1, kScreenRows);
}

TerminalGuard::~TerminalGuard() {
  try {
    flushOutput();
  } catch (...) {
    // Out of memory while drawing: the page is still to be told.
  }
  writeToPage("\x1b[0m", 4);
  tellPageGameEnded();
}

void resetPresenter(int areaTop, int shownRows) {
  Presenter& presenter = pageTerminal().presenter;
  presenter = Presenter{};
  presenter.areaTop = areaTop;
  presenter.shownRows = std::clamp(shownRows, kTextRows, kScreenRows);
}

void flushOutput() {
  const std::string out = presentScreen(pageTerminal().presenter, console());
  if (!out.empty()) {
    writeToPage(out.data(), static_cast<int>(out.size()));
  }
}

KeyPress readKey() {
  flushOutput();
  return readPageKey();
}

std::string_view takeTypedCharacters(std::size_t, std::string_view) {
  return {};  // a terminal: every key is read as it comes
}

void waitForAnyKey() {
  flushOutput();
  emscripten_sleep(kAnyKeyPauseMs);
  discardPageKeys();
  pageTerminal().keys.clear();
  readPageKey();
}

}  // namespace kalvoren
