#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "screen/console.h"

namespace kalvoren {

// What the program knows about the terminal it draws on. The terminal layer
// owns the one copy (terminalFacts()); the presenter only reads it.
struct TerminalFacts {
  bool inputIsTerminal = false;
  bool outputIsTerminal = false;
  int rows = kScreenRows;  // the terminal's size
  int columns = kScreenColumns;
  int areaTop = 1;              // terminal row of the area's row 1
  int shownRows = kScreenRows;  // 24 on a terminal of 24 rows: no row 25
  bool colors = true;           // false with NO_COLOR set
  bool cursorControl = true;    // false where TERM says the terminal has none
  // TERM=linux and its variants: the Linux console sets the cursor's shape
  // with its own sequence and ignores DECSCUSR.
  bool linuxConsole = false;
};

// The one question asked of the terminal: where its cursor stands. A
// terminal that does not know a request may show it as text, and every
// terminal that places a cursor knows this one.
constexpr std::string_view kCursorPositionRequest = "\x1b[6n";

// Colours as sent with SGR; -1 while unknown.
struct Sgr {
  int foreground = -1;
  int background = -1;
  bool blink = false;

  bool operator==(const Sgr&) const = default;
};

constexpr std::size_t kCellCount =
    std::size_t{kScreenColumns} * std::size_t{kScreenRows};

// What the terminal shows of the area, as far as the program knows.
struct ShownScreen {
  std::array<Cell, kCellCount> cells{};
  std::array<bool, kCellCount> known{};  // false: the terminal's own content
  std::uint64_t scrollCount = 0;         // the model's scrolls already shown
  bool regionSet = false;
  // The area row and column of the terminal's cursor; 0 while unknown.
  int cursorRow = 0;
  int cursorColumn = 0;
  Sgr sgr;
  std::optional<bool> cursorShown;
  std::optional<bool> blockCursor;
};

// The SGR that shows a PC colour pair: the default pair, light grey on
// black, in the terminal's own default colours.
Sgr sgrFor(int foreground, int background, const TerminalFacts& facts);

// The bytes that bring the terminal from `shown` to `model`: only what
// changed (in the rows marked in model.changedRows), the scrolls through
// the scroll region, at most one bell.
// `shown` is updated to match.
std::string presentChanges(ShownScreen& shown, const Console& model,
                           const TerminalFacts& facts);

// Forgets what the terminal shows and draws every shown row of the area from
// the model, cells the program never wrote as blanks: after a resize or a
// resume, when the terminal's copy cannot be trusted (it may have reflowed).
// Each row is erased whole first, right of the area too; default blanks at
// its end are not written.
std::string presentWholeArea(ShownScreen& shown, const Console& model,
                             const TerminalFacts& facts);

// Scrolls the whole terminal by `lines` from its last row, so that every
// line above goes into the scrollback; the rows that come in are blank.
std::string makeRoom(ShownScreen& shown, const TerminalFacts& facts, int lines);

// What puts the terminal back at the end: the whole terminal scrolls again,
// the colours and the cursor are the terminal's own, and the cursor stands
// at the start of the first row after the program's last output. Its shape
// goes back to the terminal's default once the program has written to the
// screen (and so shown a shape of its own); before that it is left alone.
std::string restoreText(const ShownScreen& shown, const Console& model,
                        const TerminalFacts& facts);

// What puts the terminal back at the end in line mode, once the area has
// been shown: scroll region, colours and cursor (in the terminal's default
// shape), the cursor where it is.
std::string restoreLineModeText(const TerminalFacts& facts);

// The area is given up for line mode: scroll region, colours and cursor as
// the terminal's own; everything from the cursor on blank, what stands before
// it on its row kept (a typed line is drawn again over it).
std::string leaveAreaText(const TerminalFacts& facts);

// The area is given up for line mode while the model holds output the
// terminal has not been shown: that output as line-mode text, from the start
// of the terminal cursor's row down to the model's cursor, with at most one
// bell. Empty when the terminal is up to date.
std::string carriedOverText(const ShownScreen& shown, const Console& model);

// Line mode: the terminal row of a typed line, drawn again whole. `lead`
// and `text` are code page 437 bytes; the cursor ends `cursorColumn`
// characters from the row's start. `shownWidth` is how many characters the
// row showed before, so that a shorter row leaves nothing behind.
std::string lineModeRow(std::string_view lead, std::string_view text,
                        std::size_t cursorColumn, std::size_t shownWidth,
                        const TerminalFacts& facts);

// Line mode: what ends the row after the whole typed line has been written
// again, `width` characters of a row that showed `shownWidth`.
std::string lineModeRowEnd(std::size_t width, std::size_t shownWidth,
                           const TerminalFacts& facts);

}  // namespace kalvoren
