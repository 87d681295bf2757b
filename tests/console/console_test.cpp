/*
 * Writes through the console's public calls and looks at what they leave behind: cells, cursor and
 * marks of the screen model, or the bytes sent in stream and line mode. The console is one shared
 * state reached through console(), so a test first builds a ConsoleCapture for the output kind it
 * needs, or calls resetConsole, and writes after that. Text placing runs from a table of cases;
 * scrolling, change marks, bells, the stop report and closing look at more than text and cursor
 * and have tests of their own.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console/terminal.h"
#include "support/test_support.h"

namespace kalvoren {
namespace {

using testing::ConsoleCapture;

// Round brackets pick the constructor that takes a count and a character; braces would be read as
// a list of characters.
std::string repeated(char character, std::size_t count) {
  return std::string(count, character);
}

void writeBytes(std::string_view bytes) {
  for (char code : bytes) {
    // The cast keeps codes from 80h up positive where char is signed.
    writeCharacter(static_cast<unsigned char>(code));
  }
}

void writeNumberedLines(int count) {
  for (int line = 1; line <= count; ++line) {
    printText("line " + std::to_string(line), true);
  }
}

struct ScreenCase {
  const char* name;
  std::function<void()> write;
  std::vector<std::pair<int, std::string>> rows;  // row number, its text
  // The cursor expected after the write; column 81 means a full row whose move to the next row is
  // still pending.
  int row;
  int column;
};

TEST(ScreenModel, PlacesItemsAndCharactersByTheScreenRules) {
  const std::string row80 = repeated('a', 80);
  // The cursor-code case, traced: "abc" ends at column 4, two 1Dh go left to 2, X overwrites b,
  // 1Fh goes down and 1Ch right to row 2, column 4 for Y, then 1Eh goes up and Z lands on row 1,
  // column 5. The blank before Z is a cell that was skipped, not written.
  const ScreenCase kCases[] = {
      {"full row and line end take one row",
       [&] {
         // The line end uses up the pending move, so b lands on row 2 and not on row 3.
         printText(row80, true);
         printText("b", false);
       },
       {{1, row80}, {2, "b"}, {3, ""}},
       2,
       2},
      {"full row is pending until the next item",
       [&] { printText(row80, false); },
       {{1, row80}, {2, ""}},
       1,
       81},
      {"item after a full row starts the next row",
       [&] {
         printText(row80, false);
         printText("b", false);
       },
       {{1, row80}, {2, "b"}},
       2,
       2},
      {"77 characters from column 5 start a new row",
       [] {
         printText("abcd", false);
         // From column 5, 77 characters would end at column 81, one too many, so the whole item
         // moves down.
         printText(repeated('x', 77), false);
       },
       {{1, "abcd"}, {2, repeated('x', 77)}},
       2,
       78},
      {"76 characters from column 5 still fit",
       [] {
         printText("abcd", false);
         // From column 5, 76 characters end exactly at column 80.
         printText(repeated('x', 76), false);
       },
       {{1, "abcd" + repeated('x', 76)}, {2, ""}},
       1,
       81},
      {"100 characters from column 1 wrap without a break first",
       [] { printText(repeated('x', 100), false); },
       {{1, repeated('x', 80)}, {2, repeated('x', 20)}},
       2,
       21},
      {"an empty item never breaks",
       [] {
         // The cursor is at column 80 and an empty item needs no room, so it stays there.
         printText(repeated('x', 79), false);
         printText("", false);
       },
       {{1, repeated('x', 79)}, {2, ""}},
       1,
       80},
      {"an empty text with a line end leaves an empty row",
       [] {
         printText("", true);
         printText("b", false);
       },
       {{1, ""}, {2, "b"}},
       2,
       2},
      {"items join on the row",
       [] {
         printText("set to", false);
         // The blank between "to" and "10" comes from the number, which keeps a place for its
         // sign.
         printNumber(10.0f, true);
       },
       {{1, "set to 10"}},
       2,
       1},
      {"a number with its blank breaks like a text",
       [] {
         printText(repeated('x', 77), false);
         // The item is " 10 " with a blank at both ends. Its 4 characters from column 78 would
         // reach 81, so it breaks although the visible part would fit; on row 2 it leaves the
         // cursor at column 5.
         printNumber(10.0f, false);
       },
       {{1, repeated('x', 77)}, {2, " 10"}},
       2,
       5},
      {"tab goes to the next multiple of eight plus one",
       [] { writeBytes("ab\tc\t\td"); },
       {{1, "ab      c               d"}},
       1,
       26},
      {"tab from column 9 writes eight blanks",
       [] { writeBytes("12345678\tx"); },
       {{1, "12345678        x"}},
       1,
       18},
      {"codes 10 and 13 end the line",
       [] { writeBytes("a\nb\rc"); },
       {{1, "a"}, {2, "b"}, {3, "c"}},
       3,
       2},
      {"cursor codes move without writing",
       [] { writeBytes("abc\x1d\x1dX\x1f\x1cY\x1eZ"); },
       {{1, "aXc Z"}, {2, "   Y"}},
       1,
       6},
      {"code 11 goes home",
       [] { writeBytes("ab\ncd\x0bX"); },
       {{1, "Xb"}, {2, "cd"}},
       1,
       2},
      {"code 12 clears the screen and goes home",
       [] { writeBytes("ab\ncd\x0cX"); },
       {{1, "X"}, {2, ""}},
       1,
       2},
      {"other control codes show their glyphs",
       [] { writeBytes("\x01\x1b\x7f"); },
       {{1, "\x01\x1b\x7f"}},
       1,
       4},
      {"row 24 scrolls the text area",
       [] { writeNumberedLines(30); },
       {{1, "line 8"}, {23, "line 30"}, {24, ""}},
       24,
       1},
  };
  for (const ScreenCase& testCase : kCases) {
    // A capture for each case, so that it starts on an empty screen at row 1, column 1.
    ConsoleCapture capture(OutputKind::Screen);
    testCase.write();
    for (const auto& [row, text] : testCase.rows) {
      EXPECT_EQ(capture.row(row), text) << testCase.name << ", row " << row;
    }
    EXPECT_EQ(console().row, testCase.row) << testCase.name;
    EXPECT_EQ(console().column, testCase.column) << testCase.name;
  }
}

TEST(ScreenModel, ScrollingLeavesRow25AndBringsInRowsInTheCurrentColours) {
  ConsoleCapture capture(OutputKind::Screen);
  // Set directly in the cell: row 25 lies below the text area, and the scroll must leave it as it
  // is.
  cellAt(kScreenRows, 1).glyph = 'S';
  printText("grey on black", true);
  writeNumberedLines(22);  // the cursor is now on row 24
  // The colours change before the line that scrolls, so the row brought in at the bottom is blue
  // while the rows moved up keep what they had.
  setColors(kColorLightGrey, kColorBlue);
  printText("grey on blue", true);
  EXPECT_EQ(console().scrollCount, 1u);
  EXPECT_EQ(capture.row(kScreenRows), "S");
  EXPECT_EQ(capture.row(22), "line 22");
  EXPECT_EQ(cellAt(22, 1).background, kColorBlack);
  EXPECT_EQ(capture.row(23), "grey on blue");
  EXPECT_EQ(cellAt(23, 1).background, kColorBlue);
  EXPECT_EQ(cellAt(23, 80).background, kColorBlack);  // never written
  for (int column = 1; column <= kScreenColumns; ++column) {
    const Cell& cell = cellAt(kTextRows, column);
    // The blanks a scroll brings in count as written, unlike cells that were merely skipped.
    EXPECT_EQ(cell, (Cell{' ', kColorLightGrey, kColorBlue, true})) << column;
  }
  setColors(kColorLightGrey, kColorBlack);
  printText("x", false);
  EXPECT_EQ(cellAt(kTextRows, 1).background, kColorBlack);
}

TEST(ScreenModel, MarksEveryWrittenCellAndOnlyThose) {
  ConsoleCapture capture(OutputKind::Screen);
  setColors(14, kColorBlue);
  printText("ab", false);
  EXPECT_EQ(cellAt(1, 1), (Cell{'a', 14, kColorBlue, true}));
  EXPECT_EQ(cellAt(1, 2), (Cell{'b', 14, kColorBlue, true}));
  EXPECT_FALSE(cellAt(1, 3).written);
  EXPECT_FALSE(cellAt(2, 1).written);
}

// Only the rows marked changed are compared with the terminal's copy: a
// write marks its row, and a scroll moves the marks with the rows.
TEST(ScreenModel, MarksTheRowsThatChangedAndMovesTheMarksWithAScroll) {
  const ConsoleCapture capture(OutputKind::Screen);
  // Row n is bit n - 1, so row 1 is the lowest bit.
  auto row = [](int number) { return std::uint32_t{1} << (number - 1); };
  console().changedRows = 0;
  moveCursor(3, 1);
  printText("a", false);
  EXPECT_EQ(console().changedRows, row(3));
  // Gives row 25 a written cell without marking the row, so its mark below must come from the
  // scroll.
  cellAt(kScreenRows, 1).written = true;
  moveCursor(kTextRows, 1);
  writeLineEnd();
  // The mark of row 3 has moved up to row 2 with its text, row 24 is new, and row 25 is marked
  // although its content stays: bits 1, 23 and 24.
  EXPECT_EQ(console().changedRows, row(2) | row(kTextRows) | row(kScreenRows));
  writeCharacter(12);
  EXPECT_EQ(console().changedRows, kAllRows) << "code 12 changes every row";
}

TEST(ScreenModel, StartOnRow25ScrollsOnceAndBeginsOnRow24) {
  // The second argument is the row the cursor starts on. Row 25 is outside the text area, so the
  // start costs one scroll; row 7 below costs none.
  resetConsole(OutputKind::Screen, 25);
  EXPECT_EQ(console().row, kTextRows);
  EXPECT_EQ(console().column, 1);
  EXPECT_EQ(console().scrollCount, 1u);
  EXPECT_FALSE(cellAt(kScreenRows, 1).written);
  resetConsole(OutputKind::Screen, 7);
  EXPECT_EQ(console().row, 7);
  EXPECT_EQ(console().scrollCount, 0u);
}

TEST(ScreenModel, BellIsPendingForTheTerminal) {
  ConsoleCapture capture(OutputKind::Screen);
  // Code 7 and ringBell add to the same count, and neither takes a cell or moves the cursor.
  writeCharacter(7);
  ringBell();
  EXPECT_EQ(console().pendingBells, 2);
  EXPECT_EQ(capture.row(1), "");
  EXPECT_EQ(console().column, 1);
}

TEST(StreamOutput, WritesCodePage437BytesAndCrLfLineEnds) {
  const std::string row80 = repeated('a', 80);
  const std::pair<std::function<void()>, std::string> kCases[] = {
      {[&] {
         printText(row80, true);
         printText("b", true);
       },
       row80 + "\r\nb\r\n"},
      {[&] {
         // Without a line end the full row stays open, and the next item brings the line end with
         // it.
         printText(row80, false);
         printText("b", false);
       },
       row80 + "\r\nb"},
      {[] {
         printText("abcd", false);
         printText(repeated('x', 77), false);
       },
       "abcd\r\n" + repeated('x', 77)},
      // Nothing breaks an item longer than a row, and its column carries on.
      {[] {
         // 100 characters leave the column at 21, as on a screen 80 wide. The 60 that follow end
         // at column 80 and stay on the line; only z has to break.
         printText(repeated('x', 100), false);
         printText(repeated('y', 60), false);
         printText("z", false);
       },
       repeated('x', 100) + repeated('y', 60) + "\r\nz"},
      {[] { printText("\xfb\xec\xf9", false); }, "\xfb\xec\xf9"},
      {[] {
         printText("-", false);
         // The minus sign takes the place of the leading blank; the blank after the number stays.
         printNumber(-3.0f, true);
       },
       "--3 \r\n"},
      {[] {
         ringBell();
         // Bell and tab pass through as single bytes, while code 10 becomes a CR LF pair.
         writeBytes("a\x07\tb\nc");
       },
       "a\x07\x09"
       "b\r\nc"},
  };
  for (const auto& [write, bytes] : kCases) {
    ConsoleCapture capture(OutputKind::Stream);
    write();
    EXPECT_EQ(capture.output(), bytes);
  }
}

// The tab goes out as one byte but counts as a move from column 3 to 9. The 72 characters then
// fill the row and y breaks; counted as one column, the tab would leave room for y.
TEST(StreamOutput, TabKeepsTheScreenColumn) {
  ConsoleCapture capture(OutputKind::Stream);
  writeBytes("ab\t");
  EXPECT_EQ(console().column, 9);
  printText(repeated('x', 72), false);
  printText("y", false);
  EXPECT_EQ(capture.output(), "ab\t" + repeated('x', 72) + "\r\ny");
}

// Line mode sends glyphs as UTF-8, a bell at once instead of leaving it pending, and a tab as
// blanks: the arrow leaves column 2, so seven blanks reach column 9.
TEST(LineOutput, WritesGlyphsAsUtf8AndBellsAsBel) {
  ConsoleCapture capture(OutputKind::Line);
  printText("a\xfb\x01", true);
  ringBell();
  writeBytes("\x1b\t");
  EXPECT_EQ(capture.output(),
            "a\xe2\x88\x9a\xe2\x98\xba\r\n\a\xe2\x86\x90       ");
  EXPECT_EQ(console().pendingBells, 0);
}

TEST(StopReport, WritesTheReportAndEndsWithStatusOne) {
  ConsoleCapture capture(OutputKind::Stream);
  try {
    // The two numbers are printed as four upper-case hex digits each, padded with zeros.
    fatalError("File not found", {0x12AB, 0x00c4});
    // Reached only if fatalError comes back to its caller instead of throwing ProgramEnd.
    FAIL() << "fatalError returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.message, "File not found");
  }
  EXPECT_EQ(capture.output(),
            "\r\nFile not found in module KALVOREN at address 12AB:00C4\r\n");
  // The report itself does not count as program output; in the next test the prompt printed
  // beforehand does.
  EXPECT_FALSE(console().wroteOutput);
}

TEST(StopReport, WaitsForAKeyOnlyWhenBothSidesAreTerminals) {
  // The "x" is the input, there to answer the wait for a key.
  ConsoleCapture capture(OutputKind::Stream, "x");
  // Leaves the cursor in mid-line. The report begins with a line end here just as it does on an
  // empty line in the test above.
  printText("-> ", false);
  terminalFacts().inputIsTerminal = true;
  terminalFacts().outputIsTerminal = true;
  EXPECT_EQ(testing::endMessageOf([] {
              fatalError("Disk full", {0, 0xFFFF});
            }),
            "Disk full");
  EXPECT_EQ(capture.output(),
            "-> \r\nDisk full in module KALVOREN at address 0000:FFFF\r\n"
            "\r\nHit any key to return to system\r\n");
  EXPECT_TRUE(console().wroteOutput);
}

TEST(ProgramEnding, EndProgramThrowsStatusZero) {
  try {
    endProgram();
    FAIL() << "endProgram returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.message, "");
  }
}

TEST(ProgramEnding, CloseBlanksRow25OnlyAfterScreenOutput) {
  {
    // Nothing is printed in this block, so closing must leave row 25 alone and the cursor hidden.
    ConsoleCapture capture(OutputKind::Screen);
    cellAt(kScreenRows, 1) = {'S', 4, 2, false};
    closeConsole();
    EXPECT_EQ(cellAt(kScreenRows, 1).glyph, 'S');
    EXPECT_FALSE(console().cursorVisible);
  }
  ConsoleCapture capture(OutputKind::Screen);
  cellAt(kScreenRows, 1) = {'S', 4, 2, false};
  // Blue is the current colour at the close, yet row 25 must be blanked in light grey on black.
  setColors(kColorLightGrey, kColorBlue);
  printText("x", false);
  closeConsole();
  for (int column = 1; column <= kScreenColumns; ++column) {
    EXPECT_EQ(cellAt(kScreenRows, column),
              (Cell{' ', kColorLightGrey, kColorBlack, true}));
  }
  EXPECT_EQ(cellAt(1, 1).background, kColorBlue);
  EXPECT_TRUE(console().cursorVisible);
}

TEST(ProgramEnding, CloseInLineModeLeavesTheShellAFreshLine) {
  constexpr std::pair<std::string_view, std::string_view> kCases[] = {
      {"box", "box\r\n"},
      {"", ""},
  };
  for (auto [text, bytes] : kCases) {
    ConsoleCapture capture(OutputKind::Line);
    printText(text, false);
    // "box" leaves the cursor at column 4, so a line end is added; the empty text leaves it at
    // column 1 and adds nothing.
    closeConsole();
    EXPECT_EQ(capture.output(), bytes) << text;
  }
  // A stream gets no such line end: its bytes stay just what was printed.
  ConsoleCapture stream(OutputKind::Stream);
  printText("box", false);
  closeConsole();
  EXPECT_EQ(stream.output(), "box");
}

}  // namespace
}  // namespace kalvoren
