/*
 * Checks how texts, numbers and control codes move the console's cursor and what they leave
 * behind: cells on a screen, bytes in a stream or UTF-8 in line mode. A test sets up a
 * ConsoleCapture for one OutputKind, writes through the free console functions, then compares the
 * captured rows or bytes and the state that console() returns. That state is shared, so the tables
 * make a new capture for each case before anything is written. Several tables run under both
 * Stream and Screen, because the cursor must end in the same place whether or not cells are kept.
 */
#include "screen/console.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "terminal/stop_report.h"
#include "terminal/terminal.h"

namespace kalvoren {
namespace {

using testing::ConsoleCapture;

std::string repeated(char character, std::size_t count) {
  return std::string(count, character);
}

// Sends the bytes one at a time, so that codes such as tab, 11 and 12 act on the cursor. The cast
// keeps bytes above 127 from turning negative where char is signed.
void writeBytes(std::string_view bytes) {
  for (char code : bytes) {
    writeCharacter(static_cast<unsigned char>(code));
  }
}

void writeNumberedLines(int count) {
  for (int line = 1; line <= count; ++line) {
    printText("line " + std::to_string(line), true);
  }
}

// One write from a fresh console, some rows it must leave and the cursor it must end on. Column 81
// is a valid end: the row is full and the move to the next one is still pending.
struct ScreenCase {
  const char* name;
  std::function<void()> write;
  std::vector<std::pair<int, std::string>> rows;  // row number, its text
  int row;
  int column;
};

TEST(ScreenModel, PlacesItemsAndCharactersByTheScreenRules) {
  // Lives outside the table because the writes that capture it by reference run later, in the
  // loops below.
  const std::string row80 = repeated('a', 80);
  const ScreenCase kCases[] = {
      {"full row and line end take one row",
       [&] {
         // The line end uses up the pending move of the full row, so b lands on row 2 and not on
         // row 3.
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
         // The cursor waits on column 81 until b arrives; only then does the row change, and b
         // takes column 1 of row 2.
         printText(row80, false);
         printText("b", false);
       },
       {{1, row80}, {2, "b"}},
       2,
       2},
      {"77 characters from column 5 start a new row",
       [] {
         // After abcd, 76 cells are left on the row. An item of 77 does not fit, so it moves to
         // row 2 as a whole and ends with the cursor on column 78.
         printText("abcd", false);
         printText(repeated('x', 77), false);
       },
       {{1, "abcd"}, {2, repeated('x', 77)}},
       2,
       78},
      {"76 characters from column 5 still fit",
       [] {
         // 4 + 76 = 80 fills the row exactly, so no break comes first and the cursor stops at 81.
         printText("abcd", false);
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
         // One cell is left and an empty text needs none, so the cursor stays on column 80.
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
         // A positive number brings its own blank in front, in the place of a sign, so the text
         // needs none at its end.
         printText("set to", false);
         printNumber(10.0f, true);
       },
       {{1, "set to 10"}},
       2,
       1},
      {"a number with its blank breaks like a text",
       [] {
         // The number takes four cells: a blank, two digits and a blank after them. 77 + 4 = 81 is
         // one too many, so all four go to row 2 and the cursor ends on column 5.
         printText(repeated('x', 77), false);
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
    // Made inside the loop, so each case starts at row 1, column 1, whatever the case before it
    // wrote.
    ConsoleCapture capture(OutputKind::Screen);
    testCase.write();
    for (const auto& [row, text] : testCase.rows) {
      EXPECT_EQ(capture.row(row), text) << testCase.name << ", row " << row;
    }
    EXPECT_EQ(console().row, testCase.row) << testCase.name;
    EXPECT_EQ(console().column, testCase.column) << testCase.name;
  }
  // A file keeps no cells, but its cursor moves as the screen's does.
  for (const ScreenCase& testCase : kCases) {
    ConsoleCapture capture(OutputKind::Stream);
    testCase.write();
    EXPECT_EQ(console().row, testCase.row) << testCase.name << ", stream";
    EXPECT_EQ(console().column, testCase.column) << testCase.name << ", stream";
  }
}

TEST(ScreenModel, ScrollingLeavesRow25AndBringsInRowsInTheCurrentColours) {
  ConsoleCapture capture(OutputKind::Screen);
  // Gives row 25 a glyph of its own, which would turn up on row 24 if the scroll took that row
  // along.
  cellAt(kScreenRows, 1).glyph = 'S';
  printText("grey on black", true);
  writeNumberedLines(22);  // the cursor is now on row 24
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
    EXPECT_EQ(cell, (Cell{' ', kColorLightGrey, kColorBlue, true})) << column;
  }
  // A change of colours touches no cell by itself. The blank that came in blue turns black only
  // when x is written over it.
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
  // Column 3 and row 2 are the nearest cells that the two characters must leave alone.
  EXPECT_FALSE(cellAt(1, 3).written);
  EXPECT_FALSE(cellAt(2, 1).written);
}

// Only the rows marked changed are compared with the terminal's copy: a
// write marks its row, and a scroll moves the marks with the rows.
TEST(ScreenModel, MarksTheRowsThatChangedAndMovesTheMarksWithAScroll) {
  const ConsoleCapture capture(OutputKind::Screen);
  // Bit 0 stands for row 1, so row 25 is bit 24 and all the rows fit in 32 bits.
  auto row = [](int number) { return std::uint32_t{1} << (number - 1); };
  // Drops the marks left by the set-up, so that the next comparison sees the write to row 3 alone.
  console().changedRows = 0;
  moveCursor(3, 1);
  printText("a", false);
  EXPECT_EQ(console().changedRows, row(3));
  cellAt(kScreenRows, 1).written = true;
  moveCursor(kTextRows, 1);
  writeLineEnd();
  // The scroll carries the mark of row 3 to row 2 and brings in a new row 24. Row 25, changed
  // directly above, lies outside the scrolled area and does not move.
  EXPECT_EQ(console().changedRows, row(2) | row(kTextRows) | row(kScreenRows));
  writeCharacter(12);
  EXPECT_EQ(console().changedRows, kAllRows) << "code 12 changes every row";
}

TEST(ScreenModel, StartOnRow25ScrollsOnceAndBeginsOnRow24) {
  resetConsole(OutputKind::Screen, 25);
  EXPECT_EQ(console().row, kTextRows);
  EXPECT_EQ(console().column, 1);
  EXPECT_EQ(console().scrollCount, 1u);
  EXPECT_FALSE(cellAt(kScreenRows, 1).written);
  // The second reset must also take scrollCount back to 0, or the scroll of the first one would
  // still be counted.
  resetConsole(OutputKind::Screen, 7);
  EXPECT_EQ(console().row, 7);
  EXPECT_EQ(console().scrollCount, 0u);
}

TEST(ScreenModel, BellIsPendingForTheTerminal) {
  ConsoleCapture capture(OutputKind::Screen);
  // Code 7 and ringBell count alike on a screen: two calls leave two pending bells, no glyph and
  // an unmoved cursor.
  writeCharacter(7);
  ringBell();
  EXPECT_EQ(console().pendingBells, 2);
  EXPECT_EQ(capture.row(1), "");
  EXPECT_EQ(console().column, 1);
}

TEST(StreamOutput, WritesCodePage437BytesAndCrLfLineEnds) {
  const std::string row80 = repeated('a', 80);
  // Each pair is a write and the exact bytes it must send. Where an item moves to the next row on
  // a screen, a stream has to show CR LF.
  const std::pair<std::function<void()>, std::string> kCases[] = {
      {[&] {
         printText(row80, true);
         printText("b", true);
       },
       row80 + "\r\nb\r\n"},
      {[&] {
         // Nothing is sent for the full row until b is printed, so the CR LF stands before b. In
         // the case above, the row's own line end is the only one.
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
         // The 100 characters leave the cursor on column 21, and 20 + 60 = 80 fills that row. The
         // first CR LF therefore comes before z.
         printText(repeated('x', 100), false);
         printText(repeated('y', 60), false);
         printText("z", false);
       },
       repeated('x', 100) + repeated('y', 60) + "\r\nz"},
      {[] { printText("\xfb\xec\xf9", false); }, "\xfb\xec\xf9"},
      {[] {
         // The minus takes the place of the leading blank, which gives two dashes in a row. The
         // blank after the number is sent too.
         printText("-", false);
         printNumber(-3.0f, true);
       },
       "--3 \r\n"},
      {[] {
         // ringBell sends nothing to a stream, while code 7 written as a character goes out as its
         // byte, so one bell is expected and not two. The expected literal is split after the tab
         // because b would be read as another hex digit.
         ringBell();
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

TEST(StreamOutput, TabKeepsTheScreenColumn) {
  ConsoleCapture capture(OutputKind::Stream);
  writeBytes("ab\t");
  EXPECT_EQ(console().column, 9);
  // The tab is one byte but counts as the cells up to column 9. 72 characters fill columns 9 to
  // 80, so y needs a line end first.
  printText(repeated('x', 72), false);
  printText("y", false);
  EXPECT_EQ(capture.output(), "ab\t" + repeated('x', 72) + "\r\ny");
}

// What a write leaves behind: the bytes, the rows of the screen and the
// cursor.
struct Outcome {
  std::string bytes;
  std::vector<std::string> rows;  // rows 1 to 25
  int row = 0;
  int column = 0;
  // Needed beside the row: once the cursor is on row 24, further scrolls leave the row number as
  // it is.
  std::uint64_t scrollCount = 0;
};

// Copies everything out before the capture ends with this function, so that two outcomes can be
// compared although they used the same console state one after the other.
Outcome outcomeOf(OutputKind kind, const std::function<void()>& write) {
  ConsoleCapture capture(kind);
  write();
  Outcome outcome;
  outcome.bytes = capture.output();
  for (int row = 1; row <= kScreenRows; ++row) {
    outcome.rows.push_back(capture.row(row));
  }
  outcome.row = console().row;
  outcome.column = console().column;
  outcome.scrollCount = console().scrollCount;
  return outcome;
}

void expectSameOutcome(const Outcome& actual, const Outcome& expected,
                       const std::string& name) {
  EXPECT_EQ(actual.bytes, expected.bytes) << name;
  EXPECT_EQ(actual.rows, expected.rows) << name;
  EXPECT_EQ(actual.row, expected.row) << name;
  EXPECT_EQ(actual.column, expected.column) << name;
  EXPECT_EQ(actual.scrollCount, expected.scrollCount) << name;
}

// A prompt and the line typed at it, as the prompt echoes them: the prompt's
// characters act, the typed ones show their glyphs.
void writeEcho(std::string_view lead, std::string_view glyphs) {
  writePlain(lead);
  putGlyphs(glyphs);
  writeLineEnd();
}

// Neither part of the echo moves to the next row as a whole; both wrap cell by cell. With the
// three cells of the lead, 77 glyphs fill row 1 and the line end goes to row 2, while a 78th glyph
// goes on row 2 and the line end to row 3.
TEST(StreamOutput, EchoIsThePlainLeadAndThenTheGlyphsAndALineEnd) {
  struct LeadCase {
    const char* name;
    int startRow;
    // May be 81, a full row with its move pending. The lead then starts on the next row, so from
    // row 5 it stands on row 6 and the line end goes to row 7.
    int startColumn;
    std::string lead;
    std::string glyphs;
    int row;  // afterwards, in column 1
    std::uint64_t scrollCount;
  };

  // The counts follow from the cells used. From column 40 of row 23, 39 + 3 + 200 = 242 cells
  // reach into a fourth row, and the line end would lead to row 27; the cursor stays on row 24 and
  // three rows scroll.
  const LeadCase kCases[] = {
      {"prompt and line", 1, 1, "-> ", "GUESS", 2, 0},
      {"nothing but the line end", 1, 1, "", "", 2, 0},
      {"no lead", 3, 1, "", "abc", 4, 0},
      {"no glyphs", 3, 1, "-> ", "", 4, 0},
      {"glyphs that would act as characters",
       1,
       1,
       "-> ",
       "a\x07\t\x0b\x1b",
       2,
       0},
      {"80 cells fill the row", 1, 1, "-> ", repeated('x', 77), 2, 0},
      {"81 cells wrap", 1, 1, "-> ", repeated('x', 78), 3, 0},
      {"a lead that fills the row", 1, 1, repeated('p', 80), "ab", 3, 0},
      {"a bell takes no cell", 1, 1, "\a-> ", repeated('x', 77), 2, 0},
      {"a tab goes to column 9", 1, 1, "ab\t", repeated('x', 72), 2, 0},
      {"a tab and a line one past the row",
       1,
       1,
       "ab\t",
       repeated('x', 73),
       3,
       0},
      {"home goes to row 1", 10, 40, "\x0b-> ", "abc", 2, 0},
      {"from the middle of the row", 5, 41, "-> ", repeated('x', 37), 6, 0},
      {"from the middle of the row, wrapping",
       5,
       41,
       "-> ",
       repeated('x', 38),
       7,
       0},
      {"from a full row", 5, 81, "-> ", "abc", 7, 0},
      {"on row 24 the line end scrolls", 24, 1, "-> ", "abc", 24, 1},
      {"mid-row on row 23, past row 24",
       23,
       40,
       "-> ",
       repeated('x', 200),
       24,
       3},
      {"a bell on row 24", 24, 70, "\a\a", repeated('x', 11), 24, 1},
  };
  for (const LeadCase& testCase : kCases) {
    // Kept as a function so that both kinds of output replay the same start and the same echo.
    const auto echo = [&] {
      moveCursor(testCase.startRow, testCase.startColumn);
      writeEcho(testCase.lead, testCase.glyphs);
    };
    const Outcome echoed = outcomeOf(OutputKind::Stream, echo);
    // Holds the two parts just as given: a wrap inside the echo puts no CR LF in the stream, and
    // moveCursor sends nothing either.
    EXPECT_EQ(echoed.bytes, testCase.lead + testCase.glyphs + "\r\n")
        << testCase.name;
    EXPECT_EQ(echoed.row, testCase.row) << testCase.name;
    EXPECT_EQ(echoed.column, 1) << testCase.name;
    EXPECT_EQ(echoed.scrollCount, testCase.scrollCount) << testCase.name;
    // A file's cursor is counted, the screen's moves cell by cell: they
    // must end in the same place.
    const Outcome onScreen = outcomeOf(OutputKind::Screen, echo);
    EXPECT_EQ(onScreen.row, echoed.row) << testCase.name;
    EXPECT_EQ(onScreen.scrollCount, echoed.scrollCount) << testCase.name;
  }
}

TEST(ScreenModel, EchoActsOnTheLeadAndShowsTheGlyphs) {
  ConsoleCapture capture(OutputKind::Screen);
  moveCursor(kTextRows, 1);
  // The lead reaches column 9, where 72 of the 78 glyphs fit, and six wrap. The wrap and the line
  // end scroll once each, so the two parts end on rows 22 and 23.
  writeEcho("a\t\a", "b\t\a" + repeated('x', 75));
  EXPECT_EQ(capture.row(22), "a       b\t\a" + repeated('x', 69));
  EXPECT_EQ(capture.row(23), repeated('x', 6));
  EXPECT_EQ(capture.row(kTextRows), "");
  EXPECT_EQ(console().row, kTextRows);
  EXPECT_EQ(console().column, 1);
  EXPECT_EQ(console().scrollCount, 2u);
  // Only the bell of the lead rings. The one among the glyphs is shown as a character on row 22.
  EXPECT_EQ(console().pendingBells, 1);
}

// A message holds no code that acts, so printing it as glyphs must place it
// as printText does, the 80-column rule included.
TEST(PrintGlyphs, PlacesATextAsPrintTextDoes) {
  struct LineCase {
    const char* name;
    int startRow;
    std::string before;  // printed on the row first, without a line end
    std::string text;
  };

  // In the case on row 24, 60 + 30 = 90 cells do not fit, so the break scrolls once before the
  // second text and its line end scrolls again.
  const LineCase kCases[] = {
      {"alone", 1, "", "You won"},
      {"empty", 1, "", ""},
      {"empty after a full row", 1, repeated('a', 80), ""},
      {"joins the row", 1, "set to", " 10"},
      {"76 characters from column 5 fit", 1, "abcd", repeated('x', 76)},
      {"77 characters from column 5 start a new row",
       1,
       "abcd",
       repeated('x', 77)},
      {"after a full row", 1, repeated('a', 80), "b"},
      {"100 characters from column 1 wrap without a break",
       1,
       "",
       repeated('x', 100)},
      {"100 characters from column 5 break and wrap",
       1,
       "abcd",
       repeated('x', 100)},
      {"a break on row 24 scrolls",
       kTextRows,
       repeated('a', 60),
       repeated('x', 30)},
      {"glyphs of control codes and high bytes", 1, "", "\x01\x1b\x7f\xfb\xec"},
  };
  // No rows are listed as expected here. printText is the measure, and the tables of the earlier
  // tests fix what it must do.
  for (const LineCase& testCase : kCases) {
    for (const OutputKind kind : {OutputKind::Stream, OutputKind::Screen}) {
      // Runs inside both writes, because each of them gets a capture of its own and has to set up
      // the row again.
      const auto start = [&] {
        moveCursor(testCase.startRow, 1);
        printText(testCase.before, false);
      };
      // printGlyphs is given no line end to write, so writeLineEnd follows it to match printText
      // with true.
      const Outcome asGlyphs = outcomeOf(kind, [&] {
        start();
        printGlyphs(testCase.text);
        writeLineEnd();
      });
      const Outcome asText = outcomeOf(kind, [&] {
        start();
        printText(testCase.text, true);
      });
      expectSameOutcome(
          asGlyphs,
          asText,
          std::string(testCase.name) +
              (kind == OutputKind::Stream ? ", stream" : ", screen"));
    }
  }
}

TEST(LineOutput, WritesGlyphsAsUtf8AndBellsAsBel) {
  ConsoleCapture capture(OutputKind::Line);
  printText("a\xfb\x01", true);
  ringBell();
  writeBytes("\x1b\t");
  // Columns count glyphs and not UTF-8 bytes. The arrow takes three bytes but one cell, so the tab
  // after it is written as seven blanks, for columns 2 to 8.
  EXPECT_EQ(capture.output(),
            "a\xe2\x88\x9a\xe2\x98\xba\r\n\a\xe2\x86\x90       ");
  // In line mode ringBell sends its BEL at once, so nothing is left pending as it would be on a
  // screen.
  EXPECT_EQ(console().pendingBells, 0);
}

TEST(StopReport, WritesTheReportAndEndsWithStatusOne) {
  ConsoleCapture capture(OutputKind::Stream);
  try {
    // Each half of the address is written as four upper-case hex digits, so 0x00c4 must keep its
    // leading zeros and come out as 00C4.
    fatalError("File not found", {0x12AB, 0x00c4});
    FAIL() << "fatalError returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.message, "File not found");
  }
  EXPECT_EQ(capture.output(),
            "\r\nFile not found in module KALVOREN at address 12AB:00C4\r\n");
  // The report does not count as output of the program. In the next test the flag is true, and
  // there a printText came first.
  EXPECT_FALSE(console().wroteOutput);
}

TEST(StopReport, WaitsForAKeyOnlyWhenBothSidesAreTerminals) {
  ConsoleCapture capture(OutputKind::Stream, "x");
  printText("-> ", false);
  // Set by hand, since the test has no real terminal. The test above leaves both facts alone and
  // gets no prompt for a key.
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

TEST(ProgramEnding, CloseBlanksRow25OnlyAfterScreenOutput) {
  {
    // The inner block ends this capture before the second one is made, so the two never share the
    // console.
    ConsoleCapture capture(OutputKind::Screen);
    // Goes straight into the cell and prints nothing, so closeConsole must find no screen output
    // and leave row 25 and the cursor alone.
    cellAt(kScreenRows, 1) = {'S', 4, 2, false};
    closeConsole();
    EXPECT_EQ(cellAt(kScreenRows, 1).glyph, 'S');
    EXPECT_FALSE(console().cursorVisible);
  }
  ConsoleCapture capture(OutputKind::Screen);
  cellAt(kScreenRows, 1) = {'S', 4, 2, false};
  // Row 25 must be blanked in light grey on black even though the current background is blue.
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
  // With an empty text the cursor is still in column 1, so there is no row to end and nothing is
  // sent.
  constexpr std::pair<std::string_view, std::string_view> kCases[] = {
      {"box", "box\r\n"},
      {"", ""},
  };
  for (auto [text, bytes] : kCases) {
    ConsoleCapture capture(OutputKind::Line);
    printText(text, false);
    closeConsole();
    EXPECT_EQ(capture.output(), bytes) << text;
  }
  // A stream gets no such line end: its bytes stay as the program wrote them.
  ConsoleCapture stream(OutputKind::Stream);
  printText("box", false);
  closeConsole();
  EXPECT_EQ(stream.output(), "box");
}

}  // namespace
}  // namespace kalvoren
