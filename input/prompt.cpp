#include "input/prompt.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "input/line_editor.h"
#include "screen/console.h"
#include "screen/cp437.h"
#include "terminal/presenter.h"
#include "terminal/stop_report.h"
#include "terminal/terminal.h"

namespace kalvoren {
namespace {

constexpr std::string_view kRedoFromStart = "Redo from start";
constexpr std::string_view kBreakMark = "*Break*";
constexpr StopPlace kReadLinePlace = {0x1F3A, 0x02C6};

// Enough blanks to cover the longest line, should all of it be gone.
const std::string kBlanks(kMaxLineLength, ' ');

constexpr int kNarrowestTerminal = 16;
constexpr std::size_t kLeastRoom = 8;

// Screen kind: the typed line sits where the prompt left the cursor; the
// row it started on moves up with every scroll of the text area.
struct LineOnScreen {
  int row = 1;
  int column = 1;  // 81 when the prompt filled its row
  std::uint64_t scrollCount = 0;
  std::string shown;  // the text as it stands on the screen now
};

int startRow(const LineOnScreen& where) {
  return where.row -
         static_cast<int>(console().scrollCount - where.scrollCount);
}

// The cell of the line's first character, counted from 0 at row 1, column 1.
long startCell(const LineOnScreen& where) {
  return static_cast<long>(startRow(where) - 1) * kScreenColumns +
         (where.column - 1);
}

// The cursor from which putGlyphs puts character `position` in its cell:
// right after the character before it, so that a full row wraps and row 24
// scrolls as with any output.
void placeForWriting(const LineOnScreen& where, std::size_t position) {
  const long cell = startCell(where) + static_cast<long>(position);
  if (position == 0) {
    moveCursor(startRow(where), where.column);
  } else if (cell <= 0) {
    moveCursor(1, 1);
  } else {
    const long before = cell - 1;
    moveCursor(static_cast<int>(before / kScreenColumns + 1),
               static_cast<int>(before % kScreenColumns + 2));
  }
}

// The cursor the player sees at `position`: on the cell itself, or after
// the end of row 24 while the line has not yet scrolled on.
void placeCursor(const LineOnScreen& where, std::size_t position) {
  if (position == 0 && where.column <= kScreenColumns) {
    moveCursor(startRow(where), where.column);
    return;
  }
  const long cell =
      std::max(0L, startCell(where) + static_cast<long>(position));
  const long row = cell / kScreenColumns + 1;
  if (row > kTextRows) {
    moveCursor(kTextRows, kScreenColumns + 1);
  } else {
    moveCursor(static_cast<int>(row),
               static_cast<int>(cell % kScreenColumns + 1));
  }
}

// Draws again what changed since the last key; blanks cover characters that
// are gone from the end.
void redrawOnScreen(LineOnScreen& where, const LineEditor& editor) {
  const std::string& text = editor.text;
  const std::size_t common = static_cast<std::size_t>(
      std::mismatch(
          text.begin(), text.end(), where.shown.begin(), where.shown.end())
          .first -
      text.begin());
  const std::size_t end = std::max(text.size(), where.shown.size());
  // Characters that scrolled off the top are not drawn again.
  const long hidden = -startCell(where);
  const std::size_t first =
      hidden > 0 ? std::max(common, static_cast<std::size_t>(hidden)) : common;
  if (first < end) {
    placeForWriting(where, first);
    const std::string_view typed = text;
    putGlyphs(typed.substr(std::min(first, typed.size())));
    putGlyphs(std::string_view(kBlanks).substr(
        0, end - std::max(first, typed.size())));
  }
  // Only what differs is copied: a character typed at the end is one.
  where.shown.replace(common, std::string::npos, text, common);
  placeCursor(where, editor.position);
}

// Line kind: a one-line editor on a terminal narrower than the screen. The
// start of the terminal's row is drawn again with every key; a line longer
// than the room left scrolls sideways with the cursor.
struct LineInLineMode {
  std::string lead;  // what stands on the terminal's row before the line
  std::size_t room = 0;
  std::size_t offset = 0;      // the first character shown
  std::size_t shownWidth = 0;  // characters the row shows now
};

// The line starts at `row` and `column` of the model.
LineInLineMode startLineInLineMode(int row, int column) {
  const auto width = static_cast<std::size_t>(
      std::max(terminalFacts().columns, kNarrowestTerminal));
  std::string before;
  for (int cell = 1; cell < std::min(column, kScreenColumns + 1); ++cell) {
    before.push_back(static_cast<char>(cellAt(row, cell).glyph));
  }
  LineInLineMode view;
  view.lead = before.substr(before.size() - before.size() % width);
  if ((view.lead.empty() && !before.empty()) ||
      width - 1 - view.lead.size() < kLeastRoom) {
    // The row is full or nearly so: the line gets a row of its own.
    sendLineModeText("\r\n");
    view.lead.clear();
  }
  view.room = width - 1 - view.lead.size();
  return view;
}

void redrawInLineMode(LineInLineMode& view, const LineEditor& editor) {
  view.offset = std::min(view.offset, editor.position);
  if (editor.position > view.offset + view.room) {
    view.offset = editor.position - view.room;
  }
  const std::string_view shown =
      std::string_view(editor.text)
          .substr(std::min(view.offset, editor.text.size()), view.room);
  sendLineModeText(lineModeRow(view.lead,
                               shown,
                               view.lead.size() + editor.position - view.offset,
                               view.shownWidth,
                               terminalFacts()));
  view.shownWidth = view.lead.size() + shown.size();
}

struct TypedLine {
  OutputKind kind = OutputKind::Stream;
  LineEditor editor;
  LineOnScreen screen;
  LineInLineMode lineMode;
};

void echoKey(TypedLine& line) {
  switch (line.kind) {
    case OutputKind::Screen: redrawOnScreen(line.screen, line.editor); break;
    case OutputKind::Line: redrawInLineMode(line.lineMode, line.editor); break;
    case OutputKind::Stream: break;  // the line is written once it is complete
  }
}

// Leaves the cursor right after the typed text, with the whole text shown.
void showFinalText(TypedLine& line) {
  const std::string& text = line.editor.text;
  switch (line.kind) {
    case OutputKind::Screen:
      if (text.empty()) {
        moveCursor(startRow(line.screen), line.screen.column);
      } else {
        placeForWriting(line.screen, text.size());
      }
      break;
    case OutputKind::Line: {
      std::string lead = "\r";
      appendGlyphsUtf8(lead, line.lineMode.lead);
      sendLineModeText(lead);
      putGlyphs(text);
      sendLineModeText(lineModeRowEnd(line.lineMode.lead.size() + text.size(),
                                      line.lineMode.shownWidth,
                                      terminalFacts()));
      break;
    }
    case OutputKind::Stream: putGlyphs(text); break;
  }
}

// The terminal has gone from the area to line mode or back while the line
// is typed: the line is shown again in the new form, its cursor where it was.
void switchLineKind(TypedLine& line) {
  Console& state = console();
  if (line.kind == OutputKind::Screen) {
    // The model's cursor goes back to where the line starts, and the line's
    // cells are blank again: line mode draws the line on its own row.
    LineOnScreen& where = line.screen;
    const long first = std::max(0L, startCell(where));
    const long end = startCell(where) + static_cast<long>(where.shown.size());
    for (long cell = first; cell < end; ++cell) {
      const long row = cell / kScreenColumns + 1;
      if (row > kTextRows) {
        break;
      }
      Cell& blank = cellAt(static_cast<int>(row),
                           static_cast<int>(cell % kScreenColumns + 1));
      blank = {' ',
               static_cast<unsigned char>(state.foreground),
               static_cast<unsigned char>(state.background),
               true};
    }
    moveCursor(std::max(startRow(where), 1), where.column);
    line.kind = OutputKind::Line;
    line.lineMode = startLineInLineMode(state.row, state.column);
  } else {
    line.kind = OutputKind::Screen;
    line.screen = {state.row, state.column, state.scrollCount, {}};
  }
  echoKey(line);
}

[[noreturn]] void stopAtBreak() {
  writePlain(kBreakMark);
  waitToReturnToSystem();
  endProgram();
}

// The line being typed. It outlives the prompt so that its text keeps the
// room it has grown to: a session of long lines allocates nothing for them.
TypedLine typedLine;

// Writes `prompt` and reads one line after it, key by key, from the cursor
// to Enter and the line end after it. A file shows the line only once it is
// complete, as the screen shows it after the last edit. The line stays
// valid until the next prompt.
std::string_view readTypedLine(std::string_view prompt,
                               std::string_view refused) {
  writePlain(prompt);
  Console& state = console();
  TypedLine& line = typedLine;
  line.kind = state.kind;
  // Room for the longest line from the first key on: the line never has to
  // grow while it is typed.
  line.editor.text.reserve(kMaxLineLength);
  line.editor.text.clear();
  line.editor.position = 0;
  line.editor.insertMode = false;
  if (line.kind == OutputKind::Screen) {
    line.screen = {state.row, state.column, state.scrollCount, {}};
  } else if (line.kind == OutputKind::Line) {
    line.lineMode = startLineInLineMode(state.row, state.column);
    echoKey(line);
  }
  // The cursor shows for as long as the line is typed.
  state.cursorVisible = true;
  for (;;) {
    state.insertCursor = line.editor.insertMode;
    const KeyPress press = readKey();
    if (press.key == Key::Redraw) {
      // The terminal changed its size or came back, and with it perhaps the
      // form the line takes.
      if (line.kind != state.kind) {
        switchLineKind(line);
      } else if (line.kind == OutputKind::Line) {
        line.lineMode = startLineInLineMode(state.row, state.column);
        echoKey(line);
      }
      continue;
    }
    if (press.key == Key::EndOfInput) {
      state.cursorVisible = false;
      showFinalText(line);
      fatalError(kInputPastEnd, kReadLinePlace);
    }
    if (press.key == Key::Character && !refused.empty() &&
        refused.find(static_cast<char>(press.character)) !=
            std::string_view::npos) {
      ringBell();
      continue;
    }
    switch (applyKey(line.editor, press)) {
      case EditOutcome::Ended:
        state.cursorVisible = false;
        showFinalText(line);
        writeLineEnd();
        return line.editor.text;
      case EditOutcome::Break:
        state.cursorVisible = false;
        showFinalText(line);
        stopAtBreak();
      case EditOutcome::Refused: ringBell(); break;
      case EditOutcome::Edited: break;
    }
    if (line.kind != OutputKind::Stream) {
      echoKey(line);  // a file shows the line once it is complete
    }
  }
}

// Where the item lies in `line`: its first character and its length; nothing
// when the line is a redo.
std::optional<std::pair<std::size_t, std::size_t>> findItem(
    std::string_view line) {
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    return std::pair<std::size_t, std::size_t>{0, 0};
  }
  if (line[start] == '"') {
    const std::size_t close = line.find('"', start + 1);
    if (close == std::string_view::npos) {
      return std::pair{start + 1, line.size() - start - 1};
    }
    if (line.find_first_not_of(' ', close + 1) != std::string_view::npos) {
      return std::nullopt;
    }
    return std::pair{start + 1, close - start - 1};
  }
  if (line.find(',', start) != std::string_view::npos) {
    return std::nullopt;
  }
  return std::pair{start, line.find_last_not_of(' ') + 1 - start};
}

}  // namespace

std::string_view promptLine(std::string_view prompt, std::string_view refused) {
  for (;;) {
    const std::string_view line = readTypedLine(prompt, refused);
    if (const auto place = findItem(line)) {
      return line.substr(place->first, place->second);
    }
    writeLineEnd();
    printText(kRedoFromStart, true);
  }
}

std::optional<std::string> extractItem(std::string_view line) {
  if (const auto place = findItem(line)) {
    return std::string(line.substr(place->first, place->second));
  }
  return std::nullopt;
}

void upperCase(std::string& text) {
  for (char& code : text) {
    if (code >= 'a' && code <= 'z') {
      code = static_cast<char>(code - ('a' - 'A'));
    }
  }
}

}  // namespace kalvoren
