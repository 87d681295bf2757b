#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kalvoren {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kTextRows = 24;  // rows 1 to 24 scroll; row 25 never takes output

constexpr std::uint32_t kAllRows = (std::uint32_t{1} << kScreenRows) - 1;

// Colours of the 16-colour PC palette that the program uses.
constexpr int kColorBlack = 0;
constexpr int kColorBlue = 1;
constexpr int kColorLightGrey = 7;

// One character cell: a code page 437 byte and its colours. `written` tells
// a cell the program has put there from one the terminal showed before the
// program started, so that a redraw never wipes what the program did not own.
struct Cell {
  unsigned char glyph = ' ';
  unsigned char foreground = kColorLightGrey;  // 0 to 31; 16 to 31 blink
  unsigned char background = kColorBlack;  // 0 to 15; 8 to 15 show as 0 to 7
  bool written = false;

  bool operator==(const Cell&) const = default;
};

// Where the console's output goes.
enum class OutputKind {
  Screen,  // the 80 x 25 model, shown on a terminal by terminal/terminal.cpp
  Stream,  // a file or pipe: code page 437 bytes and CR LF, no escape sequences
  Line,    // a terminal smaller than 80 x 24: the stream form, but in UTF-8
};

// The console's state for the life of the program: the one record, reset by
// resetConsole for start-up and for tests.
struct Console {
  // The one home of the output kind: the terminal layer decides it at start
  // and after every change of the terminal's size; everyone else asks here.
  OutputKind kind = OutputKind::Stream;

  // Row 1 first. Stream kind keeps no glyphs here: a file needs only the
  // cursor's row and column.
  std::array<Cell, std::size_t{kScreenColumns} * kScreenRows> cells{};
  int row = 1;     // 1 to 24
  int column = 1;  // 1 to 81; 81 is the pending-wrap state of a full row
  int foreground = kColorLightGrey;
  int background = kColorBlack;
  bool cursorVisible = false;
  bool insertCursor = false;  // block cursor shape while insert mode is on

  // Rows whose cells may have changed since the terminal was last brought up
  // to date, row 1 in bit 0: only these are compared with what it shows.
  // Every write through cellAt marks its row; scrolls move the marks along.
  std::uint32_t changedRows = kAllRows;

  std::uint64_t scrollCount = 0;  // rows 1 to 24 scrolled up since the reset
  int pendingBells = 0;           // bells not yet sent to the terminal
  bool wroteOutput = false;       // anything written besides a stop report

  // Stream and Line kinds: the bytes written since the last flush.
  std::string streamBytes;
};

// The record itself lives in console.cpp; the accessor is inline, since
// every character the program writes goes through it.
extern Console consoleRecord;

inline Console& console() {
  return consoleRecord;
}

// Starts a fresh console. `startRow` is where the cursor stands (1 to 25); on
// row 25 rows 1 to 24 scroll up once and output begins on row 24.
void resetConsole(OutputKind kind, int startRow = 1);

// The cell at `row` and `column`, both counted from 1; its row counts as
// changed.
Cell& cellAt(int row, int column);

// Writes `text` as one item under the 80-column rule, then a line end if
// `lineEnd` is set.
void printText(std::string_view text, bool lineEnd);

// Writes formatNumber(value) and one blank as one item.
void printNumber(float value, bool lineEnd);

void setColors(int foreground, int background);

// Shows the glyphs of `codes` from the cursor on, whatever the codes: the
// one way characters reach the screen. A full row wraps to the next; a
// stream gets the bytes, line mode their UTF-8.
void putGlyphs(std::string_view codes);

// One character under the screen rules: printable codes show their glyph,
// 7, 9, 10 to 13 and 28 to 31 act instead.
void writeCharacter(unsigned char code);

// Writes the characters of `text` at the cursor, without the item rule: the
// prompts and the stop report.
void writePlain(std::string_view text);

// Writes `glyphs` as one item under the 80-column rule, every byte its
// glyph: a stored name, which must never act on the screen, or a feedback
// line.
void printGlyphs(std::string_view glyphs);

void writeLineEnd();

// Rows 1 to 24 move up by one; the new row 24 is blank in the current colours.
void scrollTextArea();

void ringBell();

// Moves the cursor without writing; column 81 is the pending-wrap state.
void moveCursor(int row, int column);

}  // namespace kalvoren
