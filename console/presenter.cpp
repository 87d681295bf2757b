// The screen presenter: from what the terminal shows and what the console
// model holds to the bytes that make the one the other. It calls nothing of
// the OS; the platform files write what it returns.
#include "console/presenter.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "console/cp437.h"

namespace kalvoren {
namespace {

// ANSI colour numbers (30 to 37) of the PC colours 0 to 7.
constexpr std::array<int, 8> kAnsiColors = {30, 34, 32, 36, 31, 35, 33, 37};

// The presenter's drawing steps append to `out` and keep the presenter's
// idea of the terminal up to date.
struct Drawing {
  Presenter& presenter;
  std::string& out;
};

// Byte 0 shows as a blank; byte 255 is a no-break space, which a terminal
// may draw differently, so it is sent like any other glyph.
bool isBlankGlyph(unsigned char glyph) {
  return glyph == ' ' || glyph == 0;
}

// A gap of up to three cells between words costs fewer bytes written again
// than skipped with CSI C, when the cells are plain ASCII the terminal
// already shows in the colours last sent.
bool rewritesShortGap(const Presenter& presenter, int row, int column) {
  const int step = column - presenter.cursorColumn;
  if (presenter.cursorColumn == 0 || step < 1 || step > 3) {
    return false;
  }
  for (int gap = presenter.cursorColumn; gap < column; ++gap) {
    const std::size_t index = cellIndex(row, gap);
    const Cell& shown = presenter.shown[index];
    if (!presenter.known[index] || shown.glyph < 0x20 || shown.glyph > 0x7e ||
        (shown.background & 7) != presenter.sgrBackground ||
        (shown.glyph != ' ' && shown.foreground != presenter.sgrForeground)) {
      return false;
    }
  }
  return true;
}

void moveTo(Drawing& drawing, int row, int column) {
  Presenter& presenter = drawing.presenter;
  std::string& out = drawing.out;
  if (presenter.cursorRow == row && presenter.cursorColumn == column) {
    return;
  }
  if (presenter.cursorRow == row && rewritesShortGap(presenter, row, column)) {
    for (int gap = presenter.cursorColumn; gap < column; ++gap) {
      out += static_cast<char>(presenter.shown[cellIndex(row, gap)].glyph);
    }
    presenter.cursorColumn = column;
    return;
  }
  out += "\x1b[";
  if (presenter.cursorRow == row && presenter.cursorColumn != 0) {
    const int step = column - presenter.cursorColumn;
    if (step != 1 && step != -1) {
      appendNumber(out, step > 0 ? step : -step);
    }
    out += step > 0 ? 'C' : 'D';
  } else {
    appendNumber(out, presenter.areaTop + row - 1);
    if (column != 1) {
      out += ';';
      appendNumber(out, column);
    }
    out += 'H';
  }
  presenter.cursorRow = row;
  presenter.cursorColumn = column;
}

void sendColors(Drawing& drawing, int foreground, int background) {
  Presenter& presenter = drawing.presenter;
  std::string& out = drawing.out;
  background &= 7;
  if (presenter.sgrForeground == foreground &&
      presenter.sgrBackground == background) {
    return;
  }
  out += foreground >= 16 ? "\x1b[0;5;" : "\x1b[0;";
  const int color = foreground & 15;
  appendNumber(
      out,
      kAnsiColors[static_cast<std::size_t>(color & 7)] + (color >= 8 ? 60 : 0));
  out += ';';
  appendNumber(out, kAnsiColors[static_cast<std::size_t>(background)] + 10);
  out += 'm';
  presenter.sgrForeground = foreground;
  presenter.sgrBackground = background;
}

void putCell(Drawing& drawing, int row, int column, const Cell& cell) {
  Presenter& presenter = drawing.presenter;
  moveTo(drawing, row, column);
  sendColors(drawing, cell.foreground, cell.background);
  appendGlyphUtf8(drawing.out, cell.glyph);
  const auto index =
      static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1);
  presenter.shown[index] = cell;
  presenter.known[index] = true;
  if (column < kScreenColumns) {
    presenter.cursorColumn = column + 1;
  } else {
    // After column 80 terminals wait to wrap; where the cursor then is, and
    // what the next glyph would do, differs between them.
    presenter.cursorRow = 0;
    presenter.cursorColumn = 0;
  }
}

void scrollRegion(Drawing& drawing, int count, int foreground, int background) {
  Presenter& presenter = drawing.presenter;
  std::string& out = drawing.out;
  if (!presenter.regionSet) {
    out += "\x1b[";
    appendNumber(out, presenter.areaTop);
    out += ';';
    appendNumber(out, presenter.areaTop + kTextRows - 1);
    out += 'r';
    presenter.regionSet = true;
    presenter.cursorRow = 0;  // DECSTBM homes the cursor
    presenter.cursorColumn = 0;
  }
  moveTo(drawing, kTextRows, 1);
  sendColors(drawing, foreground, background);
  out.append(static_cast<std::size_t>(count), '\n');
  const auto moved = static_cast<std::ptrdiff_t>(count) * kScreenColumns;
  const auto textEnd = std::ptrdiff_t{kTextRows} * kScreenColumns;
  std::copy(presenter.shown.begin() + moved,
            presenter.shown.begin() + textEnd,
            presenter.shown.begin());
  std::copy(presenter.known.begin() + moved,
            presenter.known.begin() + textEnd,
            presenter.known.begin());
  // Terminals erase the new rows in the current background.
  const Cell blank{' ',
                   static_cast<unsigned char>(foreground),
                   static_cast<unsigned char>(background),
                   true};
  std::fill(presenter.shown.begin() + textEnd - moved,
            presenter.shown.begin() + textEnd,
            blank);
  std::fill(presenter.known.begin() + textEnd - moved,
            presenter.known.begin() + textEnd,
            true);
}

void showCursor(Drawing& drawing, bool visible, bool block, int row,
                int column) {
  Presenter& presenter = drawing.presenter;
  std::string& out = drawing.out;
  if (!visible) {
    if (presenter.cursorShown != false) {
      out += "\x1b[?25l";
      presenter.cursorShown = false;
    }
    return;
  }
  if (presenter.blockCursor != block) {
    out += block ? "\x1b[2 q" : "\x1b[4 q";
    presenter.blockCursor = block;
  }
  moveTo(drawing, row, column);
  if (presenter.cursorShown != true) {
    out += "\x1b[?25h";
    presenter.cursorShown = true;
  }
}

// Two cells look the same on the terminal; a blank shows no foreground.
bool looksSame(const Cell& shown, const Cell& wanted) {
  if ((shown.background & 7) != (wanted.background & 7)) {
    return false;
  }
  if (isBlankGlyph(shown.glyph) && isBlankGlyph(wanted.glyph)) {
    return true;
  }
  return shown.glyph == wanted.glyph && shown.foreground == wanted.foreground;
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

}  // namespace

void appendNumber(std::string& out, int value) {
  char digits[12];
  const int length = std::snprintf(digits, sizeof digits, "%d", value);
  out.append(digits, static_cast<std::size_t>(length));
}

std::size_t cellIndex(int row, int column) {
  return static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1);
}

std::string presentScreen(Presenter& presenter, Console& model) {
  std::string out;
  Drawing drawing{presenter, out};
  if (model.scrollCount < presenter.scrollCount) {
    // The console started afresh: what the terminal shows is not ours to know.
    presenter.known.fill(false);
    presenter.scrollCount = model.scrollCount;
  }
  if (!model.cursorVisible) {
    showCursor(drawing, false, false, 0, 0);
  }
  if (model.scrollCount > presenter.scrollCount) {
    const std::uint64_t count =
        std::min<std::uint64_t>(model.scrollCount - presenter.scrollCount,
                                static_cast<std::uint64_t>(kTextRows));
    scrollRegion(
        drawing, static_cast<int>(count), model.foreground, model.background);
    presenter.scrollCount = model.scrollCount;
  }
  for (int row = 1; row <= presenter.shownRows; ++row) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      const auto index =
          static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1);
      const Cell& cell = model.cells[index];
      if (!cell.written ||
          (presenter.known[index] && looksSame(presenter.shown[index], cell))) {
        continue;
      }
      putCell(drawing, row, column, cell);
    }
  }
  if (model.cursorVisible) {
    const auto [row, column] = shownCursor(model);
    showCursor(drawing, true, model.insertCursor, row, column);
  }
  out.append(static_cast<std::size_t>(std::max(model.pendingBells, 0)), '\a');
  model.pendingBells = 0;
  return out;
}

}  // namespace kalvoren
