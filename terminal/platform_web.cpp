// The platform of the page (the WebAssembly build), the twin of
// platform_posix.cpp: the page's terminal (web/page.js, `Module.page`) is
// always an 80 x 25 xterm terminal in raw mode. Typed bytes come from a queue
// that the page fills, one piece for each key press or paste, with ASYNCIFY for
// the waits; bytes written go to the page. There are no signals, and the
// environment holds only TERM. It sends no escape sequence of its own.
#include <emscripten.h>

#include <cstring>
#include <string>

#include "terminal/platform.h"

namespace {

EM_JS(void, writeToPage, (const char* bytes, int length),
      { Module.page.write(HEAPU8.slice(bytes, bytes + length)); });

// Waits for typed bytes, for at most `timeoutMs` (-1: for ever), and moves
// up to `capacity` of them, all from the first piece waiting, to `buffer`;
// the number moved, 0 after a timeout. `*pieceEnded` says whether they were
// the last of their piece.
EM_ASYNC_JS(int, readFromPage,
            (char* buffer, int capacity, int timeoutMs, bool* pieceEnded), {
              const taken = await Module.page.takeKeys(capacity, timeoutMs);
              HEAPU8.set(taken.bytes, buffer);
              HEAPU8[pieceEnded] = taken.ended ? 1 : 0;
              return taken.bytes.length;
            });

EM_JS(void, discardPageKeys, (), { Module.page.discardKeys(); });

EM_JS(void, writeErrorToPage, (const char* text),
      { console.error(UTF8ToString(text)); });

// The game is over: the page may show its farewell actions.
EM_JS(void, tellPageGameEnded, (), { Module.page.gameEnded(); });

}  // namespace

namespace kalvoren::platform {
namespace {

constexpr TerminalSize kPageSize{25, 80};

struct PagePlatform {
  std::string restoreBytes;
  bool restored = true;
};

PagePlatform& pagePlatform() {
  static PagePlatform state;
  return state;
}

}  // namespace

bool inputIsTerminal() {
  return true;
}

bool outputIsTerminal() {
  return true;
}

TerminalSize terminalSize() {
  return kPageSize;
}

std::string_view environment(const char* name) {
  return std::strcmp(name, "TERM") == 0 ? "xterm-256color" : "";
}

void installSignalHandlers() {}

void waitForForeground() {}

bool enterRawMode() {
  pagePlatform().restored = false;
  return true;
}

void leaveRawMode() {}

void setRestoreBytes(std::string_view bytes) {
  pagePlatform().restoreBytes = bytes;
}

void restoreTerminal() {
  PagePlatform& state = pagePlatform();
  if (state.restored) {
    return;
  }
  state.restored = true;
  writeOutput(state.restoreBytes);
  tellPageGameEnded();
}

ReadResult readInput(char* buffer, std::size_t size, int timeoutMs, bool) {
  bool pieceEnded = false;
  const int count = readFromPage(buffer,
                                 static_cast<int>(size),
                                 timeoutMs < 0 ? -1 : timeoutMs,
                                 &pieceEnded);
  if (count == 0) {
    return {ReadStatus::TimedOut, 0};
  }
  return {ReadStatus::Bytes, static_cast<std::size_t>(count), pieceEnded};
}

void discardTypedInput() {
  discardPageKeys();
}

int writeOutput(std::string_view bytes) {
  if (!bytes.empty()) {
    writeToPage(bytes.data(), static_cast<int>(bytes.size()));
  }
  return 0;
}

void writeError(std::string_view line) {
  writeErrorToPage(std::string(line).c_str());
}

std::string_view errorText(int error) {
  return std::strerror(error);
}

void sleepMilliseconds(int milliseconds) {
  emscripten_sleep(static_cast<unsigned>(milliseconds));
}

int knownCursorRow(bool /*atStart*/) {
  return 0;
}

bool presentCells(const Console& /*model*/, int /*areaTop*/, bool /*whole*/) {
  return false;
}

bool eventsPending() {
  return false;
}

Events takeEvents() {
  return {};
}

}  // namespace kalvoren::platform
