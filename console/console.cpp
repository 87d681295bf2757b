#include "console/console.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

#include "console/cp437.h"
#include "console/number_format.h"

namespace kalvoren {
namespace {

constexpr std::string_view kStreamLineEnd = "\r\n";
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

// Puts a glyph into the cell at the cursor and moves on; the bytes of the
// Stream and Line kinds are the caller's.
void putGlyphCell(unsigned char code) {
  Console& state = console();
  state.wroteOutput = true;
  if (state.column > kScreenColumns) {
    // The implicit wrap of a full row writes no byte to a stream.
    advanceRow();
  }
  if (state.kind != OutputKind::Stream) {
    Cell& cell = cellAt(state.row, state.column);
    cell = blankCell(state);
    cell.glyph = code;
  }
  ++state.column;
}

// Stream kind keeps a printed control byte as it is; Line kind is a terminal
// and never gets one raw.
void appendRawControl(unsigned char code) {
  Console& state = console();
  if (state.kind == OutputKind::Stream) {
    state.streamBytes.push_back(static_cast<char>(code));
  }
}

// Stream kind: glyphs go to the file as they are, in one piece, while the
// cursor moves over them as it would on the screen.
void appendGlyphsToStream(std::string_view glyphs) {
  Console& state = console();
  state.wroteOutput = true;
  state.streamBytes.append(glyphs);
  if (glyphs.empty()) {
    return;
  }
  // The cells the row has used, then those the glyphs take: every 80 of
  // them past the first cell is one move to the next row.
  const std::size_t used =
      static_cast<std::size_t>(state.column - 1) + glyphs.size();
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

// Stream kind: appendGlyphsToStream(lead), appendGlyphsToStream(glyphs)
// and then writeLineEnd, the bytes in one piece and the cursor moved once,
// since a line is mostly that. Inlined where it is called, twice for most
// lines of a session: as a call of its own it saves and restores more
// registers than it takes instructions to copy a line.
[[gnu::always_inline]] inline void appendGlyphLineToStream(
    std::string_view lead, std::string_view glyphs) {
  Console& state = console();
  state.wroteOutput = true;
  const std::size_t length = lead.size() + glyphs.size();
  char* const to = state.streamBytes.extend(length + kStreamLineEnd.size());
  copyBytes(to, lead);
  copyBytes(to + lead.size(), glyphs);
  static_assert(kStreamLineEnd.size() == 2);
  to[length] = kStreamLineEnd[0];
  to[length + 1] = kStreamLineEnd[1];
  const std::size_t used = static_cast<std::size_t>(state.column - 1) + length;
  state.column = 1;
  if (used > static_cast<std::size_t>(kScreenColumns)) [[unlikely]] {
    // The moves to the next row that the glyphs make (see above); those past
    // row 24 are scrolls.
    const std::size_t rows = (used - 1) / kScreenColumns;
    const std::size_t down =
        std::min(rows, static_cast<std::size_t>(kTextRows - state.row));
    state.row += static_cast<int>(down);
    state.scrollCount += rows - down;
  }
  // And the line end's own.
  if (state.row < kTextRows) {
    ++state.row;
  } else {
    ++state.scrollCount;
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

void writeItem(std::string_view item) {
  if (item.empty()) {
    return;
  }
  breakBeforeItem(item.size());
  writePlain(item);
}

// How many characters at the start of `text` show a glyph.
std::size_t glyphRunLength(std::string_view text) {
  // Eight bytes at a time while none is below 32, where the acting codes are.
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighBits = kOnes * 0x80;
  std::size_t run = 0;
  while (text.size() - run >= sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + run, sizeof word);
    if (((word - kOnes * 0x20) & ~word & kHighBits) != 0) {
      break;
    }
    run += sizeof word;
  }
  while (run < text.size() &&
         !isActingCode(static_cast<unsigned char>(text[run]))) {
    ++run;
  }
  return run;
}

}  // namespace

void OutputBytes::grow(std::size_t more) {
  constexpr std::size_t kFirstRoom = 4096;
  const std::size_t newRoom = std::max({kFirstRoom, room * 2, used + more});
  // Left unset: only the bytes written are ever read, so the pages beyond
  // them are never touched. (make_unique_for_overwrite would say the same,
  // but the page's C++ library lacks it.)
  std::unique_ptr<char[]> bigger(new char[newRoom]);
  if (used > 0) {
    std::memcpy(bigger.get(), storage.get(), used);
  }
  storage = std::move(bigger);
  room = newRoom;
}

// Constant-initialised, so that no call to console() checks a guard.
constinit Console consoleRecord{};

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
  Console& state = console();
  if (state.kind == OutputKind::Stream && lineEnd &&
      glyphRunLength(text) == text.size()) {
    // The most common item of all, glyphs and a line end to a file, in
    // one piece.
    breakBeforeItem(text.size());
    appendGlyphLineToStream({}, text);
    return;
  }
  writeItem(text);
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

void writeGlyph(unsigned char code) {
  putGlyphCell(code);
  Console& state = console();
  if (state.kind == OutputKind::Stream) {
    state.streamBytes.push_back(static_cast<char>(code));
  } else if (state.kind == OutputKind::Line) {
    // At most three bytes: copied as such, not as a run of any length.
    const GlyphUtf8 glyph = glyphUtf8(code);
    std::memcpy(
        state.streamBytes.extend(glyph.size), glyph.bytes.data(), glyph.size);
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
      int blanks = 0;
      do {
        putGlyphCell(' ');
        ++blanks;
      } while ((state.column - 1) % kTabWidth != 0);
      if (state.kind == OutputKind::Stream) {
        appendRawControl(code);
      } else if (state.kind == OutputKind::Line) {
        state.streamBytes.append(
            std::string(static_cast<std::size_t>(blanks), ' '));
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
    default: writeGlyph(code); return;
  }
}

void writeLineEnd() {
  Console& state = console();
  state.wroteOutput = true;
  // From column 81 this is the one move to the next row: a full row is
  // followed directly by the next one.
  if (state.kind == OutputKind::Stream) {
    // A file or pipe keeps no cells: the scroll is only counted.
    if (state.row < kTextRows) {
      ++state.row;
    } else {
      ++state.scrollCount;
    }
    state.column = 1;
    state.streamBytes.append(kStreamLineEnd);
    return;
  }
  advanceRow();
  if (state.kind != OutputKind::Screen) {
    state.streamBytes.append(kStreamLineEnd);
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
  const Console& state = console();
  while (!text.empty()) {
    if (state.kind == OutputKind::Stream) {
      const std::size_t run = glyphRunLength(text);
      if (run > 0) {
        appendGlyphsToStream(text.substr(0, run));
        text.remove_prefix(run);
        continue;
      }
    }
    writeCharacter(static_cast<unsigned char>(text.front()));
    text.remove_prefix(1);
  }
}

void writeGlyphs(std::string_view glyphs) {
  if (console().kind == OutputKind::Stream) {
    appendGlyphsToStream(glyphs);
    return;
  }
  for (char code : glyphs) {
    writeGlyph(static_cast<unsigned char>(code));
  }
}

void writeGlyphLine(std::string_view glyphs) {
  if (console().kind == OutputKind::Stream) {
    appendGlyphLineToStream({}, glyphs);
    return;
  }
  writeGlyphs(glyphs);
  writeLineEnd();
}

void writeGlyphLineAfter(std::string_view lead, std::string_view glyphs) {
  if (console().kind == OutputKind::Stream &&
      glyphRunLength(lead) == lead.size()) {
    appendGlyphLineToStream(lead, glyphs);
    return;
  }
  writePlain(lead);
  writeGlyphLine(glyphs);
}

void printGlyphs(std::string_view glyphs) {
  breakBeforeItem(glyphs.size());
  writeGlyphs(glyphs);
}

void printGlyphLine(std::string_view glyphs) {
  breakBeforeItem(glyphs.size());
  writeGlyphLine(glyphs);
}

}  // namespace kalvoren
