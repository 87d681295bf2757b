#include "screen/console.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "screen/cp437.h"
#include "text/number_format.h"

namespace kalvoren {
namespace {

constexpr int kTabWidth = 8;

// Codes that act instead of showing a glyph.
constexpr unsigned char kBell = 7;
constexpr unsigned char kTab = 9;
constexpr unsigned char kLineFeed = 10;
constexpr unsigned char kHome = 11;
constexpr unsigned char kClearScreen = 12;
constexpr unsigned char kCarriageReturn = 13;
constexpr unsigned char kCursorRight = 28;
constexpr unsigned char kCursorLeft = 29;
constexpr unsigned char kCursorUp = 30;
constexpr unsigned char kCursorDown = 31;

Cell blankCell(const Console& state) {
  return {' ',
          static_cast<unsigned char>(state.foreground),
          static_cast<unsigned char>(state.background),
          true};
}

// The next row, scrolling from row 24; column 1.
void advanceRow() {
  Console& state = console();
  if (state.row < kTextRows) {
    ++state.row;
  } else {
    scrollTextArea();
  }
  state.column = 1;
}

// Stream kind keeps a printed control byte as it is; Line kind is a terminal
// and never gets one raw.
void appendRawControl(unsigned char code) {
  Console& state = console();
  if (state.kind == OutputKind::Stream) {
    state.streamBytes.push_back(static_cast<char>(code));
  }
}

// Bit n set: code n acts instead of showing a glyph.
constexpr std::uint32_t kActingCodes =
    (std::uint32_t{1} << kBell) | (std::uint32_t{1} << kTab) |
    (std::uint32_t{1} << kLineFeed) | (std::uint32_t{1} << kHome) |
    (std::uint32_t{1} << kClearScreen) | (std::uint32_t{1} << kCarriageReturn) |
    (std::uint32_t{1} << kCursorRight) | (std::uint32_t{1} << kCursorLeft) |
    (std::uint32_t{1} << kCursorUp) | (std::uint32_t{1} << kCursorDown);

constexpr bool isActingCode(unsigned char code) {
  return code < 32 && ((kActingCodes >> code) & 1u) != 0;
}

// The 80-column rule: an item that does not fit in what is left of the row
// starts on the next one, unless the cursor already stands in column 1.
void breakBeforeItem(std::size_t length) {
  const Console& state = console();
  const int remaining = kScreenColumns - (state.column - 1);
  if (static_cast<int>(length) > remaining && state.column != 1) {
    writeLineEnd();
  }
}

}  // namespace

// Initialised before main, which nothing before it calls into.
Console consoleRecord;

void resetConsole(OutputKind kind, int startRow) {
  Console& state = console();
  state = Console{};
  state.kind = kind;
  state.row = std::clamp(startRow, 1, kScreenRows);
  if (state.row > kTextRows) {
    // Output never goes to row 25: make room on row 24 first.
    scrollTextArea();
    state.row = kTextRows;
  }
}

Cell& cellAt(int row, int column) {
  Console& state = console();
  const int index = (row - 1) * kScreenColumns + (column - 1);
  state.changedRows |= std::uint32_t{1} << (row - 1);
  return state.cells[static_cast<std::size_t>(index)];
}

void printText(std::string_view text, bool lineEnd) {
  if (!text.empty()) {
    breakBeforeItem(text.size());
    writePlain(text);
  }
  if (lineEnd) {
    writeLineEnd();
  }
}

void printNumber(float value, bool lineEnd) {
  printText(formatNumber(value) + " ", lineEnd);
}

void setColors(int foreground, int background) {
  Console& state = console();
  state.foreground = std::clamp(foreground, 0, 31);
  state.background = std::clamp(background, 0, 15);
}

namespace {

// A file keeps no cells: only the cursor moves, as on the screen. The cells
// the row has used, then those the codes take: every 80 of them past the
// first cell is one move to the next row, and those past row 24 are scrolls.
void putGlyphsInStream(std::string_view codes) {
  Console& state = console();
  state.streamBytes += codes;
  const std::size_t used =
      static_cast<std::size_t>(state.column - 1) + codes.size();
  if (used <= static_cast<std::size_t>(kScreenColumns)) {
    state.column = static_cast<int>(used) + 1;
    return;
  }
  const std::size_t rows = (used - 1) / kScreenColumns;
  const std::size_t down =
      std::min(rows, static_cast<std::size_t>(kTextRows - state.row));
  state.row += static_cast<int>(down);
  state.scrollCount += rows - down;
  state.column = static_cast<int>((used - 1) % kScreenColumns) + 2;
}

// The glyphs go into the cells as far as the row goes, then on the next
// row: a full row wraps without a line end of its own. Line mode shows
// them at once.
void putGlyphsInCells(std::string_view codes) {
  Console& state = console();
  while (!codes.empty()) {
    if (state.column > kScreenColumns) {
      advanceRow();
    }
    const std::string_view run = codes.substr(
        0, static_cast<std::size_t>(kScreenColumns + 1 - state.column));
    const Cell blank = blankCell(state);
    Cell* cell = &cellAt(state.row, state.column);
    for (const char code : run) {
      *cell = blank;
      cell->glyph = static_cast<unsigned char>(code);
      ++cell;
      if (state.kind == OutputKind::Line) {
        state.streamBytes += glyphUtf8(static_cast<unsigned char>(code)).view();
      }
    }
    state.column += static_cast<int>(run.size());
    codes.remove_prefix(run.size());
  }
}

}  // namespace

void putGlyphs(std::string_view codes) {
  Console& state = console();
  if (codes.empty()) {
    return;
  }
  state.wroteOutput = true;
  if (state.kind == OutputKind::Stream) {
    putGlyphsInStream(codes);
  } else {
    putGlyphsInCells(codes);
  }
}

void writeCharacter(unsigned char code) {
  Console& state = console();
  switch (code) {
    case kBell:
      if (state.kind == OutputKind::Stream) {
        appendRawControl(code);
      } else {
        ringBell();
      }
      return;
    case kTab: {
      // A file keeps the tab itself; the cursor moves as on the screen.
      const std::size_t bytesBefore = state.streamBytes.size();
      do {
        putGlyphs(" ");
      } while ((state.column - 1) % kTabWidth != 0);
      if (state.kind == OutputKind::Stream) {
        state.streamBytes.resize(bytesBefore);
        appendRawControl(code);
      }
      return;
    }
    case kLineFeed:
    case kCarriageReturn: writeLineEnd(); return;
    case kHome:
      moveCursor(1, 1);
      appendRawControl(code);
      return;
    case kClearScreen:
      state.wroteOutput = true;
      state.cells.fill(blankCell(state));
      state.changedRows = kAllRows;
      moveCursor(1, 1);
      appendRawControl(code);
      return;
    case kCursorRight:
    case kCursorLeft:
    case kCursorUp:
    case kCursorDown: {
      const int right = code == kCursorRight ? 1 : code == kCursorLeft ? -1 : 0;
      const int down = code == kCursorDown ? 1 : code == kCursorUp ? -1 : 0;
      moveCursor(state.row + down,
                 std::min(state.column, kScreenColumns) + right);
      appendRawControl(code);
      return;
    }
    default: {
      const char glyph = static_cast<char>(code);
      putGlyphs({&glyph, 1});
      return;
    }
  }
}

void writeLineEnd() {
  Console& state = console();
  state.wroteOutput = true;
  // From column 81 this is the one move to the next row: a full row is
  // followed directly by the next one.
  advanceRow();
  if (state.kind != OutputKind::Screen) {
    // CR LF, which ends every line a file gets.
    state.streamBytes.push_back('\r');
    state.streamBytes.push_back('\n');
  }
}

void scrollTextArea() {
  Console& state = console();
  ++state.scrollCount;
  if (state.kind == OutputKind::Stream) {
    return;  // a file or pipe needs the cursor's row and column only
  }
  auto rowStart = [&](int row) {
    return state.cells.begin() + std::ptrdiff_t{row - 1} * kScreenColumns;
  };
  std::copy(rowStart(2), rowStart(kTextRows + 1), rowStart(1));
  std::fill(rowStart(kTextRows), rowStart(kTextRows + 1), blankCell(state));
  // The terminal's rows move up the same way; row 24 is new, row 25 stays.
  constexpr std::uint32_t kRow24 = std::uint32_t{1} << (kTextRows - 1);
  constexpr std::uint32_t kRow25 = std::uint32_t{1} << (kScreenRows - 1);
  state.changedRows = ((state.changedRows >> 1) & (kRow24 - 1)) | kRow24 |
                      (state.changedRows & kRow25);
}

void ringBell() {
  Console& state = console();
  switch (state.kind) {
    case OutputKind::Screen: ++state.pendingBells; break;
    case OutputKind::Line:
      // However many keys are refused before the next flush: one bell.
      if (state.pendingBells++ == 0) {
        state.streamBytes.push_back('\a');
      }
      break;
    case OutputKind::Stream: break;  // a file gets no beeps
  }
}

void moveCursor(int row, int column) {
  Console& state = console();
  state.row = std::clamp(row, 1, kTextRows);
  state.column = std::clamp(column, 1, kScreenColumns + 1);
}

void writePlain(std::string_view text) {
  // The glyphs between two codes that act go out together.
  for (;;) {
    std::size_t glyphs = 0;
    while (glyphs < text.size() &&
           !isActingCode(static_cast<unsigned char>(text[glyphs]))) {
      ++glyphs;
    }
    putGlyphs(text.substr(0, glyphs));
    if (glyphs == text.size()) {
      return;
    }
    writeCharacter(static_cast<unsigned char>(text[glyphs]));
    text.remove_prefix(glyphs + 1);
  }
}

void printGlyphs(std::string_view glyphs) {
  breakBeforeItem(glyphs.size());
  putGlyphs(glyphs);
}

}  // namespace kalvoren
