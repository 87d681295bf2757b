// The platform layer: what standard input and output are, raw mode, the
// screen area on the terminal, keys, signals. No other file talks to the OS
// about the terminal.
//
// Escape sequences sent (Screen kind only; Line and Stream kinds get none of
// these, only the console's own bytes):
// clang-format off
//   ESC [ 6 n                    ask for the cursor position (answer ESC [ row ; column R)
//   ESC [ top ; bottom r         DECSTBM: the scroll region over the area's rows 1 to 24
//   ESC [ r                      the scroll region back to the whole terminal (at the end)
//   ESC [ row ; column H         CUP: cursor to a cell (ESC [ row H for column 1)
//   ESC [ n C, ESC [ n D         cursor n columns right or left on its row
//   ESC [ 0 ; fg ; bg m          SGR: colours set afresh (ESC [ 0 ; 5 ; fg ; bg m blinks)
//   ESC [ 0 m                    SGR: the terminal's own colours (at the end)
//   ESC [ ? 25 l, ESC [ ? 25 h   hide or show the cursor
//   ESC [ 4 SP q, ESC [ 2 SP q   DECSCUSR: underline or block cursor
//   ESC [ 0 SP q                 DECSCUSR: the terminal's default shape (at the end)
//   LF                           on the region's bottom row: rows 1 to 24 scroll up
//   BEL                          the bell
// clang-format on
#include "console/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "console/console.h"
#include "console/cp437.h"
#include "console/presenter.h"

namespace kalvoren {
namespace {

constexpr int kCursorReportTimeoutMs = 200;
constexpr int kEscapePauseMs = 50;
constexpr auto kAnyKeyPause = std::chrono::milliseconds(500);
constexpr std::size_t kReadBlock = std::size_t{64} * 1024;
// Redirected output is held back while more input is already at hand, up to
// this much, so that a long input file does not cost one write per line.
constexpr std::size_t kStreamFlushSize = std::size_t{64} * 1024;

// Bytes of input not yet taken as keys: the scripted bytes of a test, or
// what was read ahead from standard input.
struct Input {
  std::string bytes;
  std::size_t position = 0;
  bool ended = false;
  bool afterCarriageReturn = false;
};

struct Terminal {
  bool guardActive = false;
  bool inputIsTerminal = false;
  bool outputIsTerminal = false;
  bool outputBroken = false;  // the reader went away (EPIPE, EIO)
  bool scripted = false;
  std::string captured;
  Input input;
  Presenter presenter;
};

Terminal& terminal() {
  static Terminal state;
  return state;
}

// What the signal handlers and the atexit hook need: only plain data, so
// that restoring uses nothing but tcsetattr and write.
struct EmergencyRestore {
  termios saved{};
  volatile std::sig_atomic_t rawActive = 0;
  volatile std::sig_atomic_t restored = 1;
  volatile std::sig_atomic_t breakRequested = 0;
  char text[128] = {};
  volatile std::sig_atomic_t textLength = 0;
};

EmergencyRestore emergency;

void restoreNow() {
  if (emergency.restored != 0) {
    return;
  }
  emergency.restored = 1;
  if (emergency.textLength > 0) {
    const ssize_t ignored =
        ::write(STDOUT_FILENO,
                emergency.text,
                static_cast<std::size_t>(emergency.textLength));
    static_cast<void>(ignored);
  }
  if (emergency.rawActive != 0) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &emergency.saved);
    emergency.rawActive = 0;
  }
}

extern "C" void handleEndSignal(int signal) {
  restoreNow();
  // SA_RESETHAND has put back the default action: the signal ends us.
  std::raise(signal);
}

extern "C" void handleInterrupt(int) {
  emergency.breakRequested = 1;
}

extern "C" void restoreAtExit() {
  restoreNow();
}

void restoreOnTerminate() {
  restoreNow();
  std::abort();
}

void installHandlers() {
  struct sigaction action {};

  sigemptyset(&action.sa_mask);
  action.sa_handler = handleEndSignal;
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  for (int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
    sigaction(signal, &action, nullptr);
  }
  // No SA_RESTART: a waiting poll or read returns EINTR and readKey reports the
  // break.
  action.sa_handler = handleInterrupt;
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, nullptr);
  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    std::atexit(restoreAtExit);
    std::set_terminate(restoreOnTerminate);
  }
}

// cfmakeraw lets Ctrl+C, Ctrl+S, Ctrl+Q, Ctrl+V, Ctrl+Z and Ctrl+\ arrive
// as bytes; the settings from before are saved first.
void enterRawMode() {
  if (emergency.rawActive != 0 ||
      ::tcgetattr(STDIN_FILENO, &emergency.saved) != 0) {
    return;
  }
  termios raw = emergency.saved;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
    emergency.rawActive = 1;
  }
}

void leaveRawMode() {
  if (emergency.rawActive != 0) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &emergency.saved);
    emergency.rawActive = 0;
  }
}

// Writes all of `bytes`, retrying interrupted and short writes. A reader
// that has gone away makes every later write a no-op.
void writeOutput(std::string_view bytes) {
  Terminal& state = terminal();
  while (!bytes.empty() && !state.outputBroken) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{STDOUT_FILENO, POLLOUT, 0};
      ::poll(&ready, 1, -1);
    } else {
      state.outputBroken = true;
    }
  }
}

// The area row where the shell goes on after the program: the cursor's own
// row when the last line end has left it empty, else the row below it.
int lineAfterOutput(const Console& model) {
  if (model.column == 1) {
    bool empty = true;
    for (int column = 1; column <= kScreenColumns && empty; ++column) {
      empty = model.cells[cellIndex(model.row, column)].glyph == ' ';
    }
    if (empty) {
      return model.row;
    }
  }
  return model.row + 1;
}

// What the terminal needs at the end: the whole terminal scrolls again, the
// colours and the cursor are the terminal's own, and the cursor stands at
// the start of the first row after the program's last output. Prepared after
// every flush, so a signal handler only has to write it.
void prepareRestoreText() {
  const Terminal& state = terminal();
  std::string text;
  if (state.guardActive && !state.scripted &&
      console().kind == OutputKind::Screen) {
    const Presenter& presenter = state.presenter;
    text = "\x1b[r\x1b[0m\x1b[";
    const int below = lineAfterOutput(console());
    if (below <= presenter.shownRows) {
      appendNumber(text, presenter.areaTop + below - 1);
      text += 'H';
    } else {
      // A terminal of 24 rows has no row below the area: make one.
      appendNumber(text, presenter.areaTop + presenter.shownRows - 1);
      text += "H\n";
    }
    text += "\x1b[?25h\x1b[0 q";
  }
  emergency.textLength = 0;
  const std::size_t length = std::min(text.size(), sizeof emergency.text);
  std::copy_n(text.data(), length, emergency.text);
  emergency.textLength = static_cast<std::sig_atomic_t>(length);
}

void resetInput(std::string bytes) {
  Input& input = terminal().input;
  input = Input{};
  input.bytes = std::move(bytes);
}

// Takes the cursor-position report out of the bytes read so far: its row,
// or 0 when it has not come.
int takeCursorReport(std::string& bytes) {
  for (std::size_t start = bytes.find("\x1b["); start != std::string::npos;
       start = bytes.find("\x1b[", start + 1)) {
    std::size_t index = start + 2;
    int row = 0;
    int fields = 1;
    bool digits = false;
    for (; index < bytes.size(); ++index) {
      const char byte = bytes[index];
      if (byte >= '0' && byte <= '9') {
        if (fields == 1 && row < 10000) {
          row = row * 10 + (byte - '0');
        }
        digits = true;
      } else if (byte == ';' && fields == 1 && digits) {
        fields = 2;
        digits = false;
      } else {
        break;
      }
    }
    if (index < bytes.size() && bytes[index] == 'R' && fields == 2 && digits &&
        row > 0) {
      bytes.erase(start, index + 1 - start);
      return row;
    }
  }
  return 0;
}

// Asks the terminal where its cursor stands. Keys typed meanwhile stay in
// the input for readKey.
int askCursorRow() {
  writeOutput("\x1b[6n");
  std::string& bytes = terminal().input.bytes;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(kCursorReportTimeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      return 0;
    }
    pollfd ready{STDIN_FILENO, POLLIN, 0};
    const int result = ::poll(&ready, 1, static_cast<int>(left));
    if (result < 0 && errno == EINTR) {
      continue;
    }
    if (result <= 0) {
      return 0;
    }
    char block[256];
    const ssize_t count = ::read(STDIN_FILENO, block, sizeof block);
    if (count <= 0) {
      return 0;
    }
    bytes.append(block, static_cast<std::size_t>(count));
    if (const int row = takeCursorReport(bytes); row > 0) {
      return row;
    }
  }
}

std::optional<KeyPress> takeBreakRequest() {
  if (emergency.breakRequested == 0) {
    return std::nullopt;
  }
  emergency.breakRequested = 0;
  return KeyPress{Key::Break, 0};
}

// Redirected input (and the scripted input of tests): every byte a key,
// with the line-end rule that lets files with CR LF and LF line ends play.
KeyPress readRedirectedKey() {
  Terminal& state = terminal();
  Input& input = state.input;
  for (;;) {
    if (auto press = takeBreakRequest()) {
      return *press;
    }
    if (input.position >= input.bytes.size()) {
      if (input.ended || state.scripted) {
        input.ended = true;
        flushOutput();
        return {Key::EndOfInput, 0};
      }
      flushOutput();  // before waiting: a pipe's writer may wait for our answer
      input.bytes.resize(kReadBlock);
      input.position = 0;
      ssize_t count = 0;
      do {
        count = ::read(STDIN_FILENO, input.bytes.data(), kReadBlock);
      } while (count < 0 && errno == EINTR && emergency.breakRequested == 0);
      input.bytes.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
      if (count == 0 || (count < 0 && errno != EINTR)) {
        input.ended = true;
      }
      continue;
    }
    const auto byte = static_cast<unsigned char>(input.bytes[input.position++]);
    const bool afterCarriageReturn =
        std::exchange(input.afterCarriageReturn, byte == '\r');
    if (byte == '\r') {
      return {Key::Enter, 0};
    }
    if (byte == '\n') {
      if (afterCarriageReturn) {
        continue;
      }
      return {Key::Enter, 0};
    }
    return keyForByte(byte);
  }
}

// Keys from the terminal in raw mode: a sequence that has not ended after a
// short silence is taken as it stands, so a lone Esc is the Esc key.
KeyPress readTerminalKey() {
  Input& input = terminal().input;
  for (;;) {
    if (auto press = takeBreakRequest()) {
      return *press;
    }
    if (input.position > 0) {
      input.bytes.erase(0, input.position);
      input.position = 0;
    }
    if (!input.bytes.empty()) {
      const DecodedKey decoded = decodeKey(input.bytes, false);
      if (decoded.length > 0) {
        input.position = decoded.length;
        return decoded.press;
      }
    }
    pollfd ready{STDIN_FILENO, POLLIN, 0};
    const int result =
        ::poll(&ready, 1, input.bytes.empty() ? -1 : kEscapePauseMs);
    if (result < 0) {
      if (errno == EINTR) {
        continue;
      }
      return {Key::EndOfInput, 0};
    }
    if (result == 0) {
      const DecodedKey decoded = decodeKey(input.bytes, true);
      input.position = std::max<std::size_t>(decoded.length, 1);
      return decoded.press;
    }
    char block[4096];
    const ssize_t count = ::read(STDIN_FILENO, block, sizeof block);
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    if (count <= 0) {
      return {Key::EndOfInput, 0};  // the terminal hung up
    }
    input.bytes.append(block, static_cast<std::size_t>(count));
  }
}

}  // namespace

AreaAnchor anchorArea(int terminalRows, int cursorRow) {
  AreaAnchor anchor;
  anchor.shownRows = std::min(terminalRows, kScreenRows);
  if (cursorRow <= 0 || cursorRow > terminalRows) {
    // No answer: as if the cursor stood on the area's last row.
    anchor.areaTop = terminalRows - anchor.shownRows + 1;
    anchor.startRow = kScreenRows;
  } else if (cursorRow <= kScreenRows) {
    anchor.areaTop = 1;
    anchor.startRow = cursorRow;
  } else {
    anchor.areaTop = terminalRows - kScreenRows + 1;
    anchor.startRow = cursorRow - anchor.areaTop + 1;
  }
  return anchor;
}

TerminalGuard::TerminalGuard() {
  Terminal& state = terminal();
  state.inputIsTerminal = ::isatty(STDIN_FILENO) == 1;
  state.outputIsTerminal = ::isatty(STDOUT_FILENO) == 1;
  state.outputBroken = false;
  state.scripted = false;
  resetInput({});
  installHandlers();
  if (state.inputIsTerminal) {
    enterRawMode();
  }
  OutputKind kind = OutputKind::Stream;
  AreaAnchor anchor;
  int terminalColumns = kScreenColumns;
  if (state.outputIsTerminal) {
    winsize size{};
    const bool sized = ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0;
    if (sized && size.ws_col >= kScreenColumns && size.ws_row >= kTextRows) {
      kind = OutputKind::Screen;
      // The answer comes on standard input, readable only in raw mode.
      const int cursorRow = emergency.rawActive != 0 ? askCursorRow() : 0;
      anchor = anchorArea(size.ws_row, cursorRow);
    } else {
      kind = OutputKind::Line;
      if (sized && size.ws_col > 0) {
        terminalColumns = size.ws_col;
      }
    }
  }
  resetConsole(kind, anchor.startRow);
  console().inputIsTerminal = state.inputIsTerminal;
  console().outputIsTerminal = state.outputIsTerminal;
  console().terminalColumns = terminalColumns;
  resetPresenter(anchor.areaTop, anchor.shownRows);
  state.guardActive = true;
  emergency.restored = 0;
  prepareRestoreText();
}

TerminalGuard::~TerminalGuard() {
  try {
    flushOutput();
  } catch (...) {
    // Out of memory while drawing: the terminal is still to be restored.
  }
  prepareRestoreText();
  restoreNow();
  leaveRawMode();
  terminal().guardActive = false;
}

void resetPresenter(int areaTop, int shownRows) {
  Presenter& presenter = terminal().presenter;
  presenter = Presenter{};
  presenter.areaTop = areaTop;
  presenter.shownRows = std::clamp(shownRows, kTextRows, kScreenRows);
}

void flushOutput() {
  Terminal& state = terminal();
  Console& model = console();
  std::string out;
  if (model.kind == OutputKind::Screen) {
    model.streamBytes.clear();
    out = presentScreen(state.presenter, model);
  } else {
    out = std::exchange(model.streamBytes, {});
  }
  if (state.scripted) {
    state.captured += out;
    return;
  }
  writeOutput(out);
  if (model.kind == OutputKind::Screen) {
    prepareRestoreText();
  }
}

KeyPress readKey() {
  Terminal& state = terminal();
  if (state.outputBroken) {
    // Nobody reads what the program writes any more: end quietly rather
    // than play on blind.
    throw ProgramEnd{1, ""};
  }
  if (state.scripted || !state.inputIsTerminal) {
    // Output waits while the next keys are already at hand (see
    // readRedirectedKey, which flushes before it has to wait).
    if (console().streamBytes.size() >= kStreamFlushSize) {
      flushOutput();
    }
    return readRedirectedKey();
  }
  flushOutput();
  return readTerminalKey();
}

std::string_view takeTypedCharacters(std::size_t limit,
                                     std::string_view refused) {
  const Terminal& state = terminal();
  Input& input = terminal().input;
  if ((!state.scripted && state.inputIsTerminal) ||
      emergency.breakRequested != 0) {
    return {};
  }
  const std::size_t start = input.position;
  const std::size_t end = std::min(input.bytes.size(), start + limit);
  std::size_t position = start;
  while (position < end) {
    const char byte = input.bytes[position];
    if (keyForByte(static_cast<unsigned char>(byte)).key != Key::Character ||
        refused.find(byte) != std::string_view::npos) {
      break;
    }
    ++position;
  }
  if (position > start) {
    input.position = position;
    input.afterCarriageReturn = false;
  }
  return std::string_view(input.bytes).substr(start, position - start);
}

void waitForAnyKey() {
  flushOutput();
  Terminal& state = terminal();
  if (state.scripted || !state.inputIsTerminal) {
    return;
  }
  std::this_thread::sleep_for(kAnyKeyPause);
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  resetInput({});
  readTerminalKey();
}

void useScriptedInput(std::string bytes) {
  Terminal& state = terminal();
  state.scripted = true;
  resetInput(std::move(bytes));
  resetPresenter(1, kScreenRows);
}

std::string takeCapturedOutput() {
  return std::exchange(terminal().captured, {});
}

}  // namespace kalvoren
