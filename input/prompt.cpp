#include "input/prompt.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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
constexpr std::string_view kInputPastEnd = "Input past end of file";
constexpr StopPlace kReadLinePlace = {0x1F3A, 0x02C6};

constexpr int kNarrowestTerminal = 16;
constexpr std::size_t kLeastRoom = 8;

void appendUtf8(std::string& out, std::string_view glyphs) {
  for (char code : glyphs) {
    appendGlyphUtf8(out, static_cast<unsigned char>(code));
  }
}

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

// The cursor from which writeGlyph puts character `position` in its cell:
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
    for (std::size_t position = first; position < end; ++position) {
      writeGlyph(position < text.size()
                     ? static_cast<unsigned char>(text[position])
                     : ' ');
    }
  }
  where.shown = text;
  placeCursor(where, editor.position);
}

// Line kind: a one-line editor on a terminal narrower than the screen. The
// start of the terminal's row is drawn again with every key; a line longer
// than the room left scrolls sideways with the cursor.
struct LineOnTerminal {
  std::string lead;  // what stands on the terminal's row before the line
  std::size_t room = 0;
  std::size_t offset = 0;      // the first character shown
  std::size_t shownWidth = 0;  // characters the row shows now
};

// The line starts at `row` and `column` of the model.
LineOnTerminal startLineOnTerminal(int row, int column) {
  Console& state = console();
  const auto width = static_cast<std::size_t>(
      std::max(terminalFacts().columns, kNarrowestTerminal));
  std::string before;
  for (int cell = 1; cell < std::min(column, kScreenColumns + 1); ++cell) {
    before.push_back(static_cast<char>(cellAt(row, cell).glyph));
  }
  LineOnTerminal view;
  view.lead = before.substr(before.size() - before.size() % width);
  if ((view.lead.empty() && !before.empty()) ||
      width - 1 - view.lead.size() < kLeastRoom) {
    // The row is full or nearly so: the line gets a row of its own.
    state.streamBytes.append("\r\n");
    view.lead.clear();
  }
  view.room = width - 1 - view.lead.size();
  return view;
}

void redrawOnTerminal(LineOnTerminal& view, const LineEditor& editor) {
  view.offset = std::min(view.offset, editor.position);
  if (editor.position > view.offset + view.room) {
    view.offset = editor.position - view.room;
  }
  const std::string_view shown =
      std::string_view(editor.text)
          .substr(std::min(view.offset, editor.text.size()), view.room);
  console().streamBytes.append(
      lineModeRow(view.lead,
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
  LineOnTerminal terminal;
};

void echoKey(TypedLine& line) {
  switch (line.kind) {
    case OutputKind::Screen: redrawOnScreen(line.screen, line.editor); break;
    case OutputKind::Line: redrawOnTerminal(line.terminal, line.editor); break;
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
      OutputBytes& out = console().streamBytes;
      std::string lead = "\r";
      appendUtf8(lead, line.terminal.lead);
      out.append(lead);
      writeGlyphs(text);
      out.append(lineModeRowEnd(line.terminal.lead.size() + text.size(),
                                line.terminal.shownWidth,
                                terminalFacts()));
      break;
    }
    case OutputKind::Stream: writeGlyphs(text); break;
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
    line.terminal = startLineOnTerminal(state.row, state.column);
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

// The rest of readTypedLine: the line editor, from the characters already
// in `typed`. Kept apart, so that the common line from a file does not pay
// for this one's frame.
[[gnu::noinline]] void editTypedLine(std::string& typed,
                                     std::string_view refused) {
  Console& state = console();
  TypedLine line;
  line.editor.text.swap(typed);
  line.editor.position = line.editor.text.size();
  line.kind = state.kind;
  if (line.kind == OutputKind::Screen) {
    line.screen = {state.row, state.column, state.scrollCount, {}};
  } else if (line.kind == OutputKind::Line) {
    line.terminal = startLineOnTerminal(state.row, state.column);
    echoKey(line);
  }
  for (;;) {
    if (line.kind != state.kind) {
      switchLineKind(line);
    }
    // Characters typed at the end of the line only extend it, whatever the
    // mode, and a stream shows the line only once it is complete: a run of
    // them from a file is taken in one step.
    if (line.kind == OutputKind::Stream &&
        line.editor.position == line.editor.text.size()) {
      const TypedRun run = takeTypedCharacters(
          kMaxLineLength - line.editor.text.size(), refused);
      // A run ends at a byte that is another key, at the end of the bytes
      // at hand or at a full line, so the next byte is read as a key: a
      // second look for a run would find none.
      line.editor.text += run.text;
      line.editor.position = line.editor.text.size();
      if (run.ended) {
        showFinalText(line);
        writeLineEnd();
        typed.swap(line.editor.text);
        return;
      }
    }
    state.cursorVisible = true;
    state.insertCursor = line.editor.insertMode;
    const KeyPress press = readKey();
    state.cursorVisible = false;
    if (press.key == Key::Redraw) {
      if (line.kind == OutputKind::Line && state.kind == OutputKind::Line) {
        line.terminal = startLineOnTerminal(state.row, state.column);
        echoKey(line);
      }
      continue;
    }
    if (press.key == Key::EndOfInput) {
      showFinalText(line);
      fatalError(kInputPastEnd, kReadLinePlace);
    }
    if (press.key == Key::Character &&
        refused.find(static_cast<char>(press.character)) !=
            std::string_view::npos) {
      ringBell();
      continue;
    }
    const EditOutcome outcome = applyKey(line.editor, press);
    switch (outcome) {
      case EditOutcome::Ended:
        showFinalText(line);
        writeLineEnd();
        typed.swap(line.editor.text);
        return;
      case EditOutcome::Break: showFinalText(line); stopAtBreak();
      case EditOutcome::Refused: ringBell(); break;
      case EditOutcome::Edited: break;
    }
    echoKey(line);
  }
}

// `prompt` and one typed line after it, from the cursor to Enter and the
// line end after it. A line from a file that is all characters up to its
// Enter is taken where it was read; any other is edited in `typed`'s own
// buffer. What comes back lasts until the next read.
std::string_view readTypedLine(std::string& typed, std::string_view prompt,
                               std::string_view refused) {
  typed.clear();
  if (console().kind == OutputKind::Stream) {
    // A stream shows the line only once it is complete, so the prompt and
    // the line go out together; the bytes are the same either way.
    const TypedRun run = takeTypedCharacters(kMaxLineLength, refused);
    if (run.ended) {
      writeGlyphLineAfter(prompt, run.text);
      return run.text;
    }
    writePlain(prompt);
    typed.assign(run.text);
  } else {
    writePlain(prompt);
  }
  editTypedLine(typed, refused);
  return typed;
}

// Whether `text` holds `code`, read eight bytes at a time (four for a short
// text), the last word over the one before it. A line is a few bytes long:
// the library's search costs more to start than this costs in all.
bool holdsCode(std::string_view text, char code) {
  const auto holds = [&text, code](auto word, std::size_t at) {
    using Word = decltype(word);
    constexpr auto kOnes = static_cast<Word>(0x0101010101010101u);
    std::memcpy(&word, text.data() + at, sizeof word);
    // A byte equal to `code` becomes 0, and only a 0 byte borrows into its
    // own high bit here.
    word ^= static_cast<Word>(kOnes * static_cast<unsigned char>(code));
    return static_cast<Word>((word - kOnes) & ~word & (kOnes * 0x80)) != 0;
  };
  const std::size_t size = text.size();
  if (size >= sizeof(std::uint64_t)) {
    for (std::size_t at = 0; size - at > sizeof(std::uint64_t);
         at += sizeof(std::uint64_t)) {
      if (holds(std::uint64_t{}, at)) {
        return true;
      }
    }
    return holds(std::uint64_t{}, size - sizeof(std::uint64_t));
  }
  if (size >= sizeof(std::uint32_t)) {
    return holds(std::uint32_t{}, 0) ||
           holds(std::uint32_t{}, size - sizeof(std::uint32_t));
  }
  return std::find(text.begin(), text.end(), code) != text.end();
}

// Where the item lies in `line`: its first character and its length; nothing
// when the line is a redo.
std::optional<std::pair<std::size_t, std::size_t>> findItem(
    std::string_view line) {
  if (!line.empty() && line.front() != ' ' && line.front() != '"' &&
      line.back() != ' ') {
    // Most lines, a guess or a command: the item is the whole line.
    if (holdsCode(line, ',')) {
      return std::nullopt;
    }
    return std::pair<std::size_t, std::size_t>{0, line.size()};
  }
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

std::string promptLine(std::string_view prompt, std::string_view refused) {
  std::string buffer;
  return std::string(promptItem(buffer, prompt, refused));
}

std::string_view promptItem(std::string& buffer, std::string_view prompt,
                            std::string_view refused) {
  for (;;) {
    const std::string_view line = readTypedLine(buffer, prompt, refused);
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

std::string upperCase(std::string_view text) {
  std::string result(text);
  upperCaseInPlace(result);
  return result;
}

void upperCaseInPlace(std::string& text) {
  // A word at a time: a byte's high bit marks it as "a" to "z" once its
  // low seven bits, plus what lifts "a" to 0x80, reach 0x80 and do not pass
  // it for "z"; bytes from 0x80 up are left out.
  char* bytes = text.data();
  const std::size_t size = text.size();
  const auto upperWordAt = [bytes](auto word, std::size_t at) {
    using Word = decltype(word);
    constexpr auto kOnes = static_cast<Word>(0x0101010101010101u);
    constexpr auto kHighBits = static_cast<Word>(kOnes * 0x80);
    constexpr auto kLowBits = static_cast<Word>(kOnes * 0x7f);
    std::memcpy(&word, bytes + at, sizeof word);
    const Word low = word & kLowBits;
    const Word fromA = low + kOnes * (0x80 - 'a');
    const Word pastZ = low + kOnes * (0x80 - 'z' - 1);
    const Word lower = fromA & ~pastZ & ~word & kHighBits;
    word ^= lower >> 2;  // 0x80 >> 2 is the case bit, 0x20
    std::memcpy(bytes + at, &word, sizeof word);
  };
  // The last word of each length overlaps what is done already: an
  // upper-case letter stays as it is.
  if (size >= sizeof(std::uint64_t)) {
    for (std::size_t index = 0; size - index > sizeof(std::uint64_t);
         index += sizeof(std::uint64_t)) {
      upperWordAt(std::uint64_t{}, index);
    }
    upperWordAt(std::uint64_t{}, size - sizeof(std::uint64_t));
    return;
  }
  if (size >= sizeof(std::uint32_t)) {
    // Most items, "-ABC" and the commands, are four to seven bytes long.
    upperWordAt(std::uint32_t{}, 0);
    upperWordAt(std::uint32_t{}, size - sizeof(std::uint32_t));
    return;
  }
  for (std::size_t index = 0; index < size; ++index) {
    const auto byte = static_cast<unsigned char>(bytes[index]);
    const bool lower = static_cast<unsigned char>(byte - 'a') < 26;
    bytes[index] = static_cast<char>(byte - (lower ? 'a' - 'A' : 0));
  }
}

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101u;

// Whether the eight bytes of `word` hold a letter from "a" to "z", by the
// test upperCaseInPlace makes.
bool holdsLowerCase(std::uint64_t word) {
  const std::uint64_t low = word & (kOnes * 0x7f);
  const std::uint64_t fromA = low + kOnes * (0x80 - 'a');
  const std::uint64_t pastZ = low + kOnes * (0x80 - 'z' - 1);
  return (fromA & ~pastZ & ~word & (kOnes * 0x80)) != 0;
}

bool holdsLowerCase(std::string_view text) {
  // Only read, eight bytes at a time, the last word over the one before it.
  const auto wordAt = [&text](std::size_t at) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, sizeof word);
    return word;
  };
  if (text.size() >= sizeof(std::uint64_t)) {
    for (std::size_t at = 0; text.size() - at > sizeof(std::uint64_t);
         at += sizeof(std::uint64_t)) {
      if (holdsLowerCase(wordAt(at))) {
        return true;
      }
    }
    return holdsLowerCase(wordAt(text.size() - sizeof(std::uint64_t)));
  }
  return std::any_of(text.begin(), text.end(), [](char code) {
    return static_cast<unsigned char>(code - 'a') < 26;
  });
}

}  // namespace

std::string_view upperCased(std::string_view text, std::string& buffer) {
  // Upper-casing in place would store every word again, and a word read soon
  // after from over two stores waits for them to reach the cache.
  if (!holdsLowerCase(text)) {
    return text;
  }
  buffer.assign(text);
  upperCaseInPlace(buffer);
  return buffer;
}

}  // namespace kalvoren
