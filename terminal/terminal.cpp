// The terminal layer: decides the output kind and keeps the terminal's facts,
// anchors the area, reads keys and the terminal's replies, follows resizes
// and stops, and hands the presenter's bytes to the platform.
#include "terminal/terminal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "screen/console.h"
#include "terminal/platform.h"
#include "terminal/program_end.h"

namespace kalvoren {
namespace {

constexpr int kReplyTimeoutMs = 200;
constexpr int kEscapePauseMs = 50;
// A reply that began but has not ended waits this long for the rest.
constexpr int kReplyPauseMs = 500;
constexpr int kAnyKeyPauseMs = 500;
constexpr std::size_t kReadBlock = std::size_t{64} * 1024;
constexpr std::size_t kTerminalReadBlock = 4096;
// Redirected output is held back while more input is already at hand, up to
// this much, so that a long input file does not cost one write per line.
constexpr std::size_t kStreamFlushSize = std::size_t{64} * 1024;

// Bytes of standard input read but not yet taken as keys.
struct Input {
  std::string bytes;
  std::size_t position = 0;
  bool ended = false;
  bool afterCarriageReturn = false;  // the block before ended with CR
  bool skippingSequence = false;     // the rest of an over-long sequence goes
  // The last byte read ends a piece that the input handed over whole (the
  // page's key press or paste): as good as a pause after it.
  bool pieceEnded = false;
};

struct Terminal {
  bool guardActive = false;
  int outputError = 0;
  Input input;
  TerminalFacts facts;
  ShownScreen shown;
  bool drawWhole = false;    // the next update draws the whole area
  bool areaShown = false;    // the area has been on the terminal this run
  std::string pendingBytes;  // sent before the next update
  // A request the terminal has not answered yet: its answer, whenever it
  // comes, is taken out of the keys.
  bool cursorReportOwed = false;
};

// Initialised before main, which nothing before it calls into: unlike a
// function's own static, no call checks a guard.
Terminal terminalRecord;

Terminal& terminal() {
  return terminalRecord;
}

void send(std::string_view bytes) {
  Terminal& state = terminal();
  if (bytes.empty() || state.outputError != 0) {
    return;
  }
  state.outputError = platform::writeOutput(bytes);
}

// One line on standard error for output that could not be written. A reader
// that went away (EPIPE) ended the dialogue on purpose: nothing to say.
void reportOutputError(int error) {
  if (error == 0 || error == EPIPE) {
    return;
  }
  std::string line = "kalvoren: cannot write to standard output: ";
  line += platform::errorText(error);
  line += '\n';
  platform::writeError(line);
}

// What the signal handlers write at the end: prepared after every update,
// so that a handler only has to write it.
void prepareRestoreText() {
  const Terminal& state = terminal();
  if (!state.guardActive) {
    return;
  }
  if (console().kind == OutputKind::Screen) {
    platform::setRestoreBytes(restoreText(state.shown, console(), state.facts));
  } else if (state.areaShown) {
    platform::setRestoreBytes(restoreLineModeText(state.facts));
  } else {
    platform::setRestoreBytes({});
  }
}

// Drops what has been taken from the front once it is worth the copy, so
// that taking a key costs the same however much is waiting behind it.
void compactInput(Input& input) {
  if (input.position == input.bytes.size()) {
    input.bytes.clear();
    input.position = 0;
  } else if (input.position >= kTerminalReadBlock) {
    input.bytes.erase(0, input.position);
    input.position = 0;
  }
}

// Takes a reply the terminal owes out of `bytes` at `start`, if one stands
// there: true when it did. The cursor's row goes to `row`.
bool takeOwedReply(std::string& bytes, std::size_t start, int& row) {
  Terminal& state = terminal();
  const TerminalReply reply =
      decodeReply(std::string_view(bytes).substr(start));
  if (reply.kind != ReplyKind::CursorRow || !state.cursorReportOwed) {
    return false;
  }
  state.cursorReportOwed = false;
  row = reply.value;
  bytes.erase(start, reply.length);
  return true;
}

// Takes the owed replies out of the input, wherever they stand among the
// keys typed meanwhile. The cursor's row, or 0.
int takeReplies(Input& input) {
  int row = 0;
  std::size_t start = input.bytes.find('\x1b', input.position);
  while (start != std::string::npos) {
    if (!takeOwedReply(input.bytes, start, row)) {
      ++start;
    }
    start = input.bytes.find('\x1b', start);
  }
  return row;
}

// Reads up to `block` more bytes onto the end of `bytes`, waiting up to
// `waitMs` (-1: as long as it takes).
platform::ReadResult readMore(std::string& bytes, std::size_t block, int waitMs,
                              bool wakeOnEvents = true) {
  const std::size_t had = bytes.size();
  bytes.resize(had + block);
  const platform::ReadResult result =
      platform::readInput(bytes.data() + had, block, waitMs, wakeOnEvents);
  bytes.resize(had + result.count);
  return result;
}

// Asks the terminal where its cursor stands. Keys typed meanwhile stay in
// the input for readKey.
int askCursorRow() {
  Terminal& state = terminal();
  std::string request = std::exchange(state.pendingBytes, {});
  request += kCursorPositionRequest;
  state.cursorReportOwed = true;
  send(request);
  Input& input = state.input;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(kReplyTimeoutMs);
  for (;;) {
    if (const int row = takeReplies(input); row > 0) {
      return row;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      return 0;
    }
    const platform::ReadResult result = readMore(
        input.bytes, kTerminalReadBlock, static_cast<int>(left), false);
    if (result.status != platform::ReadStatus::Bytes) {
      return 0;
    }
  }
}

// The area goes where the cursor stands, with room made below it.
void placeArea(bool atStart) {
  Terminal& state = terminal();
  TerminalFacts& facts = state.facts;
  // A console of cells knows its cursor's row: nothing to ask.
  int cursorRow = platform::knownCursorRow(atStart);
  if (cursorRow == 0 && facts.inputIsTerminal) {
    cursorRow = askCursorRow();
  }
  const AreaAnchor anchor = anchorArea(facts.rows, cursorRow, atStart);
  facts.areaTop = anchor.areaTop;
  facts.shownRows = anchor.shownRows;
  state.shown = ShownScreen{};
  state.pendingBytes += makeRoom(state.shown, facts, anchor.roomLines);
  if (atStart) {
    // The console's own first scroll, if it starts on row 25, is shown at
    // the first update through the scroll region, like every other.
    resetConsole(OutputKind::Screen, anchor.startRow);
  } else {
    state.shown.scrollCount = console().scrollCount;
  }
  state.areaShown = true;
}

bool fitsTheArea(const TerminalFacts& facts) {
  return facts.cursorControl && facts.columns >= kScreenColumns &&
         facts.rows >= kTextRows;
}

// After a resize or a stop: the terminal shows the model again, in the form
// its size allows. True when the line being typed is to be drawn again.
bool followTheTerminal(bool resumed) {
  Terminal& state = terminal();
  TerminalFacts& facts = state.facts;
  Console& model = console();
  if (!facts.outputIsTerminal || model.kind == OutputKind::Stream) {
    return false;
  }
  const platform::TerminalSize size = platform::terminalSize();
  if (size.rows > 0 && size.columns > 0) {
    facts.rows = size.rows;
    facts.columns = size.columns;
  }
  const bool fits = fitsTheArea(facts);
  if (model.kind == OutputKind::Screen && !fits) {
    // The area cannot be drawn at this size any more: what the model holds
    // that the terminal has not shown goes on as line-mode text.
    state.pendingBytes += leaveAreaText(facts);
    if (!state.drawWhole) {
      state.pendingBytes += carriedOverText(state.shown, model);
    }
    model.kind = OutputKind::Line;
    model.streamBytes.clear();
    model.pendingBells = 0;
    state.drawWhole = false;
    return true;
  }
  if (model.kind == OutputKind::Line && !fits) {
    return true;
  }
  if (model.kind == OutputKind::Line) {
    // Line mode's own output first, in the order it was written.
    flushOutput();
    model.kind = OutputKind::Screen;
    placeArea(false);
  } else if (resumed) {
    placeArea(false);
  } else {
    facts.shownRows = std::min(facts.rows, kScreenRows);
    if (facts.areaTop + facts.shownRows - 1 > facts.rows) {
      facts.areaTop = std::max(1, facts.rows - facts.shownRows + 1);
    }
  }
  state.drawWhole = true;
  return true;
}

void resume() {
  const Terminal& state = terminal();
  platform::waitForForeground();
  if (state.facts.inputIsTerminal) {
    platform::enterRawMode();
  }
}

// What the signals have reported, as a key.
std::optional<KeyPress> keyForEvents() {
  const platform::Events events = platform::takeEvents();
  bool redraw = false;
  if (events.continued) {
    resume();
  }
  if (events.continued || events.resized) {
    redraw = followTheTerminal(events.continued);
    prepareRestoreText();
  }
  if (events.interrupted) {
    return KeyPress{Key::Break, 0};
  }
  if (redraw) {
    return KeyPress{Key::Redraw, 0};
  }
  return std::nullopt;
}

// What the signals have reported since the last look, as a key: mostly
// nothing, asked whenever the keys at hand are used up.
std::optional<KeyPress> takeEventKey() {
  if (!platform::eventsPending()) {
    return std::nullopt;
  }
  return keyForEvents();
}

// Redirected input has no bytes left at hand: what the signals reported
// comes first, then the output goes before the one read that may wait. A key
// when there is one to give instead of bytes.
std::optional<KeyPress> refillRedirectedInput(Input& input) {
  if (auto press = takeEventKey()) {
    return press;
  }
  flushOutput();  // before waiting: a pipe's writer may wait for our answer
  if (input.ended) {
    return KeyPress{Key::EndOfInput, 0};
  }
  if (!input.bytes.empty()) {
    input.afterCarriageReturn = input.bytes.back() == '\r';
  }
  input.bytes.clear();
  input.position = 0;
  const platform::ReadResult result = readMore(input.bytes, kReadBlock, -1);
  if (result.status == platform::ReadStatus::Ended) {
    input.ended = true;
  }
  return std::nullopt;
}

// Whether the byte before the one just taken from redirected input is CR:
// before the first byte of a block, the last byte of the block before.
bool followsCarriageReturn(const Input& input) {
  if (input.position >= 2) {
    return input.bytes[input.position - 2] == '\r';
  }
  return input.afterCarriageReturn;
}

// Redirected input: every byte a key, with the line-end rule that lets
// files with CR LF and LF line ends play. A file hands over its bytes in
// blocks, and a key is taken from the block at hand; the platform and the
// signals are asked only once it is used up.
KeyPress readRedirectedKey() {
  Input& input = terminal().input;
  for (;;) {
    if (input.position >= input.bytes.size()) {
      if (auto press = refillRedirectedInput(input)) {
        return *press;
      }
      continue;
    }
    const auto byte = static_cast<unsigned char>(input.bytes[input.position++]);
    if (byte != '\n') {
      return keyForByte(byte);
    }
    // LF ends a line as CR does; right after CR it is the same line end.
    if (!followsCarriageReturn(input)) {
      return {Key::Enter, 0};
    }
  }
}

// The rest of an over-long escape sequence goes without a sound, however
// long it is, up to its final byte, the next byte that cannot be in it, or
// a pause (see readTerminalKey).
void skipSequenceRest(Input& input) {
  if (!input.skippingSequence) {
    return;
  }
  const SequenceRest rest =
      sequenceRest(std::string_view(input.bytes).substr(input.position));
  input.position += rest.length;
  // The end of a piece ends the sequence as a pause does.
  input.skippingSequence = !rest.ended && !input.pieceEnded;
}

KeyPress takeDecoded(Input& input, const DecodedKey& decoded) {
  input.position += std::max<std::size_t>(decoded.length, 1);
  input.skippingSequence = decoded.overlong;
  return decoded.press;
}

// Keys from the terminal in raw mode: a sequence that has not ended after a
// short silence, or at the end of a piece of input, is taken as it stands,
// so a lone Esc is the Esc key.
KeyPress readTerminalKey() {
  Terminal& state = terminal();
  Input& input = state.input;
  for (;;) {
    skipSequenceRest(input);
    compactInput(input);
    const std::string_view pending =
        std::string_view(input.bytes).substr(input.position);
    bool replyStarted = false;
    if (!pending.empty() && state.cursorReportOwed) {
      // A late reply reaches the front once the keys before it are taken.
      int row = 0;
      if (takeOwedReply(input.bytes, input.position, row)) {
        continue;
      }
      replyStarted = decodeReply(pending).kind == ReplyKind::Partial;
    }
    if (!pending.empty() && !replyStarted) {
      const DecodedKey decoded = decodeKey(pending, input.pieceEnded);
      if (decoded.length > 0) {
        return takeDecoded(input, decoded);
      }
    }
    // What the signals reported is asked for once the keys at hand are
    // taken, before a wait.
    if (auto press = takeEventKey()) {
      return *press;
    }
    flushOutput();
    int wait = -1;
    if (replyStarted) {
      wait = kReplyPauseMs;
    } else if (!pending.empty() || input.skippingSequence) {
      wait = kEscapePauseMs;
    }
    const platform::ReadResult result =
        readMore(input.bytes, kTerminalReadBlock, wait);
    if (result.count > 0) {
      input.pieceEnded = result.endsPiece;
    }
    switch (result.status) {
      case platform::ReadStatus::Bytes:
      case platform::ReadStatus::Woken: break;
      case platform::ReadStatus::TimedOut:
        // The pause ends an over-long sequence: what comes next is keys.
        input.skippingSequence = false;
        if (replyStarted) {
          // Not a reply after all: the keys they are.
          state.cursorReportOwed = false;
        }
        if (input.position == input.bytes.size()) {
          break;
        }
        return takeDecoded(
            input,
            decodeKey(std::string_view(input.bytes).substr(input.position),
                      true));
      case platform::ReadStatus::Ended: return {Key::EndOfInput, 0};  // hung up
    }
  }
}

}  // namespace

AreaAnchor anchorArea(int terminalRows, int cursorRow, bool atStart) {
  AreaAnchor anchor;
  anchor.shownRows = std::min(terminalRows, kScreenRows);
  const bool answered = cursorRow > 0 && cursorRow <= terminalRows;
  if (terminalRows <= kScreenRows) {
    // The area takes the whole terminal.
    anchor.startRow = answered ? cursorRow : kScreenRows;
  } else if (!answered) {
    // No answer: as if the cursor stood on the area's last row, at the
    // bottom of the terminal.
    anchor.areaTop = terminalRows - kScreenRows + 1;
    anchor.startRow = kScreenRows;
  } else {
    // The area starts on the cursor's row; below the area's reach, the
    // whole terminal scrolls up until it fits.
    anchor.roomLines = std::max(0, cursorRow + kScreenRows - 1 - terminalRows);
    anchor.areaTop = cursorRow - anchor.roomLines;
  }
  if (!atStart) {
    anchor.startRow = 1;
  }
  // From row 25 the console itself scrolls rows 1 to 24 once before its first
  // output; row 25 stays as it was until the program writes there.
  return anchor;
}

TerminalGuard::TerminalGuard() {
  resetTerminal();
  Terminal& state = terminal();
  TerminalFacts& facts = state.facts;
  facts.inputIsTerminal = platform::inputIsTerminal();
  facts.outputIsTerminal = platform::outputIsTerminal();
  const std::string_view term = platform::environment("TERM");
  facts.cursorControl = !term.empty() && term != "dumb";
  facts.linuxConsole = term == "linux" || term.starts_with("linux-");
  facts.colors = platform::environment("NO_COLOR").empty();
  // Armed before the first change to the terminal.
  platform::installSignalHandlers();
  if (facts.inputIsTerminal || facts.outputIsTerminal) {
    platform::waitForForeground();
  }
  if (facts.inputIsTerminal) {
    // The cursor report comes on standard input, readable only in raw mode.
    facts.inputIsTerminal = platform::enterRawMode();
  }
  OutputKind kind = OutputKind::Stream;
  if (facts.outputIsTerminal) {
    const platform::TerminalSize size = platform::terminalSize();
    if (size.rows > 0 && size.columns > 0) {
      facts.rows = size.rows;
      facts.columns = size.columns;
    }
    kind = size.rows > 0 && fitsTheArea(facts) ? OutputKind::Screen
                                               : OutputKind::Line;
  }
  if (kind == OutputKind::Screen) {
    placeArea(true);
    state.drawWhole = false;
  } else {
    resetConsole(kind, 1);
    state.shown = ShownScreen{};
  }
  state.guardActive = true;
  prepareRestoreText();
}

TerminalGuard::~TerminalGuard() {
  Terminal& state = terminal();
  try {
    flushOutput();
  } catch (...) {
    // Out of memory while drawing: the terminal is still to be restored.
  }
  prepareRestoreText();
  platform::restoreTerminal();
  platform::leaveRawMode();
  state.guardActive = false;
  reportOutputError(state.outputError);
}

TerminalFacts& terminalFacts() {
  return terminal().facts;
}

int outputError() {
  return terminal().outputError;
}

void resetTerminal() {
  terminal() = Terminal{};
}

bool writeText(std::string_view text) {
  const int error = platform::writeOutput(text);
  reportOutputError(error);
  return error == 0;
}

void resetPresenter(int areaTop, int shownRows) {
  Terminal& state = terminal();
  state.shown = ShownScreen{};
  state.facts.areaTop = areaTop;
  state.facts.shownRows = std::clamp(shownRows, kTextRows, kScreenRows);
}

void flushOutput() {
  Terminal& state = terminal();
  Console& model = console();
  // Both buffers keep their capacity from one flush to the next, so that a
  // steady session allocates nothing for its output.
  std::string& out = state.pendingBytes;
  if (model.kind == OutputKind::Screen) {
    model.streamBytes.clear();
    if (!platform::presentCells(model, state.facts.areaTop, state.drawWhole)) {
      out += state.drawWhole ? presentWholeArea(state.shown, model, state.facts)
                             : presentChanges(state.shown, model, state.facts);
    }
    state.drawWhole = false;
    model.changedRows = 0;
  } else if (!out.empty()) {
    out += model.streamBytes;
    model.streamBytes.clear();
  }
  model.pendingBells = 0;
  // What goes out: the stream's own bytes when nothing came before them.
  const std::string_view bytes = model.kind != OutputKind::Screen && out.empty()
                                     ? std::string_view(model.streamBytes)
                                     : std::string_view(out);
  send(bytes);
  out.clear();
  model.streamBytes.clear();
  if (state.outputError != 0) {
    // Nobody sees what the program writes any more: it ends here, before
    // it could wait for a key that answers output never shown.
    throw ProgramEnd{1, ""};
  }
  if (model.kind == OutputKind::Screen) {
    prepareRestoreText();
  }
}

KeyPress readKey() {
  Terminal& state = terminal();
  if (state.outputError != 0) {
    // Nobody reads what the program writes any more: end rather than play
    // on blind.
    throw ProgramEnd{1, ""};
  }
  if (!state.facts.inputIsTerminal) {
    // Output waits while the next keys are already at hand (see
    // readRedirectedKey, which flushes before it has to wait).
    if (console().streamBytes.size() >= kStreamFlushSize) {
      flushOutput();
    }
    return readRedirectedKey();
  }
  return readTerminalKey();
}

void sendLineModeText(std::string_view bytes) {
  Terminal& state = terminal();
  std::string& written = console().streamBytes;
  state.pendingBytes += written;
  written.clear();
  state.pendingBytes += bytes;
}

void waitForAnyKey() {
  flushOutput();
  const Terminal& state = terminal();
  if (!state.facts.inputIsTerminal) {
    return;
  }
  platform::sleepMilliseconds(kAnyKeyPauseMs);
  platform::discardTypedInput();
  terminal().input = Input{};
  // A resize meanwhile is drawn and the wait goes on.
  while (readTerminalKey().key == Key::Redraw) {
  }
}

}  // namespace kalvoren
