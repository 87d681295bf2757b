// The presenter: the model's cells and cursor and what the terminal shows
// in, the bytes that bring the terminal up to date out. No system call; the
// terminal layer writes what it returns.
//
// Escape sequences sent (none where TERM says the terminal has no cursor
// control; no colour with NO_COLOR):
// clang-format off
//   ESC [ 6 n                    ask for the cursor position (answer ESC [ row ; column R),
//                                the only request sent
//   ESC [ top ; bottom r         DECSTBM: the scroll region over the area's rows 1 to 24
//   ESC [ r                      the scroll region back to the whole terminal
//   ESC 7, ESC 8                 save and restore the cursor around ESC [ r in line mode
//   ESC [ row ; column H         CUP: cursor to a cell (ESC [ row H for column 1)
//   ESC [ n C, ESC [ n D         cursor n columns right or left on its row
//   ESC [ 0 ; fg ; bg m          SGR: colours set afresh (ESC [ 0 ; 5 ; fg ; bg m blinks);
//                                39 ; 49 for light grey on black, the terminal's own colours
//   ESC [ 0 m                    SGR: the terminal's own colours (at the end)
//   ESC [ K, ESC [ J             erase to the end of the row or of the terminal, in the
//                                default background only
//   ESC [ 2 K                    erase the whole row (each row of a whole redraw)
//   ESC [ ? 25 l, ESC [ ? 25 h   hide or show the cursor
//   ESC [ 4 SP q, ESC [ 2 SP q   DECSCUSR: underline (overwrite) or block (insert) cursor
//   ESC [ 0 SP q                 DECSCUSR: the terminal's default cursor (at the end)
//   ESC [ ? 2 c, ESC [ ? 4 c     the Linux console (TERM=linux...), which ignores DECSCUSR:
//                                underline (overwrite) or lower-half block (insert) cursor
//   ESC [ ? 0 c                  the Linux console's default cursor (at the end)
//   LF                           on the region's bottom row: rows 1 to 24 scroll up;
//                                on the terminal's last row: the whole terminal scrolls
//   BEL                          the bell
// clang-format on
#include "terminal/presenter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <utility>

#include "screen/cp437.h"

namespace kalvoren {
namespace {

// ANSI colour numbers (30 to 37) of the PC colours 0 to 7.
constexpr std::array<int, 8> kAnsiColors = {30, 34, 32, 36, 31, 35, 33, 37};
constexpr int kDefaultForeground = 39;
constexpr int kDefaultBackground = 49;

void appendNumber(std::string& out, int value) {
  // Written from the last digit back, in a buffer for any int.
  char digits[12];
  char* first = std::end(digits);
  auto magnitude = static_cast<unsigned>(value);
  if (value < 0) {
    magnitude = 0u - magnitude;
  }
  do {
    *--first = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) {
    *--first = '-';
  }
  out.append(first, std::end(digits));
}

std::size_t cellIndex(int row, int column) {
  return static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1);
}

// Byte 0 shows as a blank; byte 255 is a no-break space, which a terminal
// may draw differently, so it is sent like any other glyph.
bool isBlankGlyph(unsigned char glyph) {
  return glyph == ' ' || glyph == 0;
}

const Cell kDefaultBlank{' ', kColorLightGrey, kColorBlack, true};

// The drawing steps append to `out` and keep `shown` up to date.
struct Drawing {
  ShownScreen& shown;
  const TerminalFacts& facts;
  std::string& out;
};

// A gap of up to three cells between words costs fewer bytes written again
// than skipped with CSI C, when the cells are plain ASCII the terminal
// already shows in the colours last sent.
bool rewritesShortGap(const Drawing& drawing, int row, int column) {
  const ShownScreen& shown = drawing.shown;
  const int step = column - shown.cursorColumn;
  if (shown.cursorColumn == 0 || step < 1 || step > 3) {
    return false;
  }
  for (int gap = shown.cursorColumn; gap < column; ++gap) {
    const std::size_t index = cellIndex(row, gap);
    const Cell& cell = shown.cells[index];
    const Sgr sgr = sgrFor(cell.foreground, cell.background, drawing.facts);
    if (!shown.known[index] || cell.glyph < 0x20 || cell.glyph > 0x7e ||
        sgr.background != shown.sgr.background ||
        (cell.glyph != ' ' && (sgr.foreground != shown.sgr.foreground ||
                               sgr.blink != shown.sgr.blink))) {
      return false;
    }
  }
  return true;
}

void moveTo(Drawing& drawing, int row, int column) {
  ShownScreen& shown = drawing.shown;
  std::string& out = drawing.out;
  if (shown.cursorRow == row && shown.cursorColumn == column) {
    return;
  }
  if (shown.cursorRow == row && rewritesShortGap(drawing, row, column)) {
    for (int gap = shown.cursorColumn; gap < column; ++gap) {
      out += static_cast<char>(shown.cells[cellIndex(row, gap)].glyph);
    }
    shown.cursorColumn = column;
    return;
  }
  out += "\x1b[";
  if (shown.cursorRow == row && shown.cursorColumn != 0) {
    const int step = column - shown.cursorColumn;
    if (step != 1 && step != -1) {
      appendNumber(out, step > 0 ? step : -step);
    }
    out += step > 0 ? 'C' : 'D';
  } else {
    appendNumber(out, drawing.facts.areaTop + row - 1);
    if (column != 1) {
      out += ';';
      appendNumber(out, column);
    }
    out += 'H';
  }
  shown.cursorRow = row;
  shown.cursorColumn = column;
}

void sendSgr(Drawing& drawing, const Sgr& sgr) {
  ShownScreen& shown = drawing.shown;
  std::string& out = drawing.out;
  if (shown.sgr == sgr) {
    return;
  }
  out += sgr.blink ? "\x1b[0;5" : "\x1b[0";
  if (drawing.facts.colors) {
    out += ';';
    appendNumber(out, sgr.foreground);
    out += ';';
    appendNumber(out, sgr.background);
  }
  out += 'm';
  shown.sgr = sgr;
}

void sendDefaultColors(Drawing& drawing) {
  sendSgr(drawing, sgrFor(kColorLightGrey, kColorBlack, drawing.facts));
}

void putCell(Drawing& drawing, int row, int column, const Cell& cell) {
  ShownScreen& shown = drawing.shown;
  moveTo(drawing, row, column);
  sendSgr(drawing, sgrFor(cell.foreground, cell.background, drawing.facts));
  appendGlyphUtf8(drawing.out, cell.glyph);
  const std::size_t index = cellIndex(row, column);
  shown.cells[index] = cell;
  shown.known[index] = true;
  if (column < kScreenColumns) {
    shown.cursorColumn = column + 1;
  } else {
    // After column 80 terminals wait to wrap; where the cursor then is, and
    // what the next glyph would do, differs between them.
    shown.cursorRow = 0;
    shown.cursorColumn = 0;
  }
}

// Moves the shown rows 1 to 24 up by `count`; the rows that come in show
// the default blank, since the terminal erases them in the background sent,
// which is always the default one.
void shiftShownRows(ShownScreen& shown, int count) {
  const auto moved = static_cast<std::ptrdiff_t>(count) * kScreenColumns;
  const auto textEnd = std::ptrdiff_t{kTextRows} * kScreenColumns;
  std::copy(shown.cells.begin() + moved,
            shown.cells.begin() + textEnd,
            shown.cells.begin());
  std::copy(shown.known.begin() + moved,
            shown.known.begin() + textEnd,
            shown.known.begin());
  std::fill(shown.cells.begin() + textEnd - moved,
            shown.cells.begin() + textEnd,
            kDefaultBlank);
  std::fill(shown.known.begin() + textEnd - moved,
            shown.known.begin() + textEnd,
            true);
}

void scrollRegion(Drawing& drawing, int count) {
  ShownScreen& shown = drawing.shown;
  std::string& out = drawing.out;
  if (!shown.regionSet) {
    out += "\x1b[";
    appendNumber(out, drawing.facts.areaTop);
    out += ';';
    appendNumber(out, drawing.facts.areaTop + kTextRows - 1);
    out += 'r';
    shown.regionSet = true;
    shown.cursorRow = 0;  // DECSTBM homes the cursor
    shown.cursorColumn = 0;
  }
  moveTo(drawing, kTextRows, 1);
  // The new rows are erased across the whole terminal width: only in the
  // default background, so nothing right of column 80 is ever painted.
  sendDefaultColors(drawing);
  out.append(static_cast<std::size_t>(count), '\n');
  shiftShownRows(shown, count);
}

void showCursor(Drawing& drawing, bool visible, bool block, int row,
                int column) {
  ShownScreen& shown = drawing.shown;
  std::string& out = drawing.out;
  if (!visible) {
    if (shown.cursorShown != false) {
      out += "\x1b[?25l";
      shown.cursorShown = false;
    }
    return;
  }
  if (shown.blockCursor != block) {
    if (drawing.facts.linuxConsole) {
      out += block ? "\x1b[?4c" : "\x1b[?2c";
    } else {
      out += block ? "\x1b[2 q" : "\x1b[4 q";
    }
    shown.blockCursor = block;
  }
  moveTo(drawing, row, column);
  if (shown.cursorShown != true) {
    out += "\x1b[?25h";
    shown.cursorShown = true;
  }
}

// Two cells look the same on the terminal; a blank shows no foreground.
bool looksSame(const Cell& shownCell, const Cell& wanted,
               const TerminalFacts& facts) {
  const Sgr shownSgr =
      sgrFor(shownCell.foreground, shownCell.background, facts);
  const Sgr wantedSgr = sgrFor(wanted.foreground, wanted.background, facts);
  if (shownSgr.background != wantedSgr.background) {
    return false;
  }
  if (isBlankGlyph(shownCell.glyph) && isBlankGlyph(wanted.glyph)) {
    return true;
  }
  return shownCell.glyph == wanted.glyph && shownSgr == wantedSgr;
}

// Cells are compared in groups of four: a row that changed in one cell
// costs a look at twenty groups, and a cell at each end of that one.
constexpr int kCellGroup = 4;
static_assert(kScreenColumns % kCellGroup == 0);
static_assert(sizeof(Cell) == 4);

// The group of cells from `index` on is known to the terminal and the same
// as the model's, byte for byte: nothing there to send.
bool shownAsWanted(const ShownScreen& shown, const Console& model,
                   std::size_t index) {
  constexpr std::size_t kBytes = sizeof(Cell) * kCellGroup;
  if (std::memcmp(&shown.cells[index], &model.cells[index], kBytes) != 0) {
    return false;
  }
  std::uint32_t known = 0;
  static_assert(sizeof known == kCellGroup * sizeof(bool));
  std::memcpy(&known, &shown.known[index], sizeof known);
  // Each bool is 0 or 1: all four known is a 1 in every byte.
  return known == 0x01010101u;
}

// The terminal's cursor for the model's: column 81 (a full row) shows at the
// start of the next row, where the next character will go; on row 24 that
// row does not exist yet and the cursor stays on column 80.
std::pair<int, int> shownCursor(const Console& model) {
  if (model.column <= kScreenColumns) {
    return {model.row, model.column};
  }
  if (model.row < kTextRows) {
    return {model.row + 1, 1};
  }
  return {model.row, kScreenColumns};
}

// A cell the program never wrote shows as a blank once the terminal's own
// content cannot be trusted.
Cell visibleCell(const Cell& cell) {
  return cell.written ? cell : kDefaultBlank;
}

void finishWithCursor(Drawing& drawing, const Console& model) {
  if (model.cursorVisible) {
    const auto [row, column] = shownCursor(model);
    showCursor(drawing, true, model.insertCursor, row, column);
  } else {
    showCursor(drawing, false, false, 0, 0);
  }
  if (model.pendingBells > 0) {
    // However many keys were refused since the last update: one bell.
    drawing.out += '\a';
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

void appendDefaultCursorShape(std::string& out, const TerminalFacts& facts) {
  out += facts.linuxConsole ? "\x1b[?0c" : "\x1b[0 q";
}

}  // namespace

Sgr sgrFor(int foreground, int background, const TerminalFacts& facts) {
  Sgr sgr;
  sgr.blink = foreground >= 16;
  const int color = foreground & 15;
  const int shade = background & 7;
  if (!facts.colors || (color == kColorLightGrey && shade == kColorBlack)) {
    sgr.foreground = kDefaultForeground;
    sgr.background = kDefaultBackground;
  } else {
    sgr.foreground = kAnsiColors[static_cast<std::size_t>(color & 7)] +
                     (color >= 8 ? 60 : 0);
    sgr.background = kAnsiColors[static_cast<std::size_t>(shade)] + 10;
  }
  return sgr;
}

std::string presentChanges(ShownScreen& shown, const Console& model,
                           const TerminalFacts& facts) {
  std::string out;
  Drawing drawing{shown, facts, out};
  if (model.scrollCount < shown.scrollCount) {
    // The console started afresh: what the terminal shows is not ours to know.
    shown.known.fill(false);
    shown.scrollCount = model.scrollCount;
  }
  if (!model.cursorVisible) {
    showCursor(drawing, false, false, 0, 0);
  }
  if (model.scrollCount > shown.scrollCount) {
    const std::uint64_t count =
        std::min<std::uint64_t>(model.scrollCount - shown.scrollCount,
                                static_cast<std::uint64_t>(kTextRows));
    scrollRegion(drawing, static_cast<int>(count));
    shown.scrollCount = model.scrollCount;
  }
  const std::uint32_t shownRows =
      facts.shownRows >= 32 ? ~std::uint32_t{0}
                            : (std::uint32_t{1} << facts.shownRows) - 1;
  for (std::uint32_t rows = model.changedRows & shownRows; rows != 0;
       rows &= rows - 1) {
    const int row = std::countr_zero(rows) + 1;
    for (int column = 1; column <= kScreenColumns; column += kCellGroup) {
      if (shownAsWanted(shown, model, cellIndex(row, column))) {
        continue;
      }
      for (int cellColumn = column; cellColumn < column + kCellGroup;
           ++cellColumn) {
        const std::size_t index = cellIndex(row, cellColumn);
        const Cell& cell = model.cells[index];
        if (!cell.written || (shown.known[index] &&
                              looksSame(shown.cells[index], cell, facts))) {
          continue;
        }
        putCell(drawing, row, cellColumn, cell);
      }
    }
  }
  finishWithCursor(drawing, model);
  return out;
}

std::string presentWholeArea(ShownScreen& shown, const Console& model,
                             const TerminalFacts& facts) {
  shown = ShownScreen{};
  shown.scrollCount = model.scrollCount;
  std::string out;
  Drawing drawing{shown, facts, out};
  showCursor(drawing, false, false, 0, 0);
  for (int row = 1; row <= facts.shownRows; ++row) {
    // Default blanks at the row's end are erased, not written, so that a
    // terminal that reflows its lines later sees no full row of blanks.
    int last = kScreenColumns;
    while (last > 0 && looksSame(kDefaultBlank,
                                 visibleCell(model.cells[cellIndex(row, last)]),
                                 facts)) {
      --last;
    }
    // The whole row goes first, right of the area too, in the default
    // background. Erased only from its end, a row would keep the width it
    // once had: a terminal that reflows its rows when it narrows would wrap
    // that width again and show a blank row that the program never wrote.
    moveTo(drawing, row, 1);
    sendDefaultColors(drawing);
    out += "\x1b[2K";
    for (int column = 1; column <= kScreenColumns; ++column) {
      shown.cells[cellIndex(row, column)] = kDefaultBlank;
      shown.known[cellIndex(row, column)] = true;
    }
    for (int column = 1; column <= last; ++column) {
      putCell(drawing,
              row,
              column,
              visibleCell(model.cells[cellIndex(row, column)]));
    }
  }
  if (facts.areaTop + facts.shownRows <= facts.rows) {
    // A terminal that grew may have brought rows back from its history
    // below the area: they are stale copies of what scrolled away, so they go.
    moveTo(drawing, facts.shownRows + 1, 1);
    sendDefaultColors(drawing);
    out += "\x1b[J";
  }
  finishWithCursor(drawing, model);
  return out;
}

std::string makeRoom(ShownScreen& shown, const TerminalFacts& facts,
                     int lines) {
  std::string out;
  if (lines <= 0) {
    return out;
  }
  Drawing drawing{shown, facts, out};
  out += "\x1b[";
  appendNumber(out, facts.rows);
  out += 'H';
  sendDefaultColors(drawing);
  out.append(static_cast<std::size_t>(lines), '\n');
  shown.cursorRow = 0;
  shown.cursorColumn = 0;
  return out;
}

std::string restoreText(const ShownScreen& shown, const Console& model,
                        const TerminalFacts& facts) {
  static_cast<void>(shown);
  std::string text = "\x1b[r\x1b[0m\x1b[";
  const int below = lineAfterOutput(model);
  if (below <= facts.shownRows) {
    appendNumber(text, facts.areaTop + below - 1);
    text += 'H';
  } else {
    // A terminal of 24 rows has no row below the area: make one.
    appendNumber(text, facts.areaTop + facts.shownRows - 1);
    text += "H\n";
  }
  text += "\x1b[?25h";
  if (model.wroteOutput) {
    appendDefaultCursorShape(text, facts);
  }
  return text;
}

std::string restoreLineModeText(const TerminalFacts& facts) {
  // ESC 7 and ESC 8 keep the cursor where it is around ESC [ r, which homes it.
  std::string text =
      "\x1b"
      "7\x1b[r\x1b"
      "8\x1b[0m\x1b[?25h";
  appendDefaultCursorShape(text, facts);
  return text;
}

std::string leaveAreaText(const TerminalFacts& facts) {
  return restoreLineModeText(facts) + "\x1b[J";
}

std::string carriedOverText(const ShownScreen& shown, const Console& model) {
  const auto scrolled = static_cast<int>(std::min<std::uint64_t>(
      model.scrollCount - shown.scrollCount, kTextRows));
  const auto glyphAt = [&](int row, int column) {
    const Cell& cell = model.cells[cellIndex(row, column)];
    return cell.written ? cell.glyph : static_cast<unsigned char>(' ');
  };
  // The first model row that differs from what the terminal shows there.
  int firstChanged = 0;
  for (int row = 1; row <= kTextRows && firstChanged == 0; ++row) {
    const int shownRow = row + scrolled;
    for (int column = 1; column <= kScreenColumns; ++column) {
      const std::size_t index =
          shownRow <= kTextRows ? cellIndex(shownRow, column) : 0;
      const bool same =
          shownRow <= kTextRows &&
          (shown.known[index] ? glyphAt(row, column) == shown.cells[index].glyph
                              : !model.cells[cellIndex(row, column)].written);
      if (!same) {
        firstChanged = row;
        break;
      }
    }
  }
  const int cursorRow = shownCursor(model).first;
  const bool moved = shown.cursorRow != 0 && cursorRow != shown.cursorRow;
  std::string out;
  if (scrolled > 0 || firstChanged != 0 || moved) {
    // Line mode cannot go back up: it goes on from the terminal's cursor.
    int row = shown.cursorRow != 0 ? shown.cursorRow - scrolled : cursorRow;
    if (firstChanged != 0) {
      row = std::min(row, firstChanged);
    }
    out += '\r';
    for (row = std::max(row, 1); row <= model.row; ++row) {
      int end = kScreenColumns;
      if (row == model.row) {
        end = std::min(model.column - 1, kScreenColumns);
      } else {
        while (end > 0 && isBlankGlyph(glyphAt(row, end))) {
          --end;
        }
      }
      for (int column = 1; column <= end; ++column) {
        appendGlyphUtf8(out, glyphAt(row, column));
      }
      if (row < model.row) {
        out += "\r\n";
      }
    }
  }
  if (model.pendingBells > 0) {
    out += '\a';
  }
  return out;
}

std::string lineModeRow(std::string_view lead, std::string_view text,
                        std::size_t cursorColumn, std::size_t shownWidth,
                        const TerminalFacts& facts) {
  std::string out = "\r";
  appendGlyphsUtf8(out, lead);
  appendGlyphsUtf8(out, text);
  if (facts.cursorControl) {
    out += "\x1b[K\r";
    if (cursorColumn > 0) {
      out += "\x1b[";
      appendNumber(out, static_cast<int>(cursorColumn));
      out += 'C';
    }
    return out;
  }
  // No cursor control: blanks cover what is gone, backspaces bring the
  // cursor back to its character.
  const std::size_t width = lead.size() + text.size();
  const std::size_t end = std::max(width, shownWidth);
  out.append(end - width, ' ');
  out.append(end - std::min(cursorColumn, end), '\b');
  return out;
}

std::string lineModeRowEnd(std::size_t width, std::size_t shownWidth,
                           const TerminalFacts& facts) {
  if (facts.cursorControl) {
    return "\x1b[K";
  }
  const std::size_t gone = shownWidth > width ? shownWidth - width : 0;
  return std::string(gone, ' ') + std::string(gone, '\b');
}

}  // namespace kalvoren
