/*
 * Checks the fixed screens for the keys, the help and the farewell. Each is written to a captured
 * stream and compared byte by byte or row by row. The farewell is also painted on a captured
 * screen, where its colours, its place and the cursor it leaves behind matter.
 */
#include "screens/screens.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "screen/console.h"
#include "support/test_support.h"

namespace kalvoren {
namespace {

using testing::ConsoleCapture;

// The byte 178 of code page 437. It is a char here to compare with stream bytes; the cells of the
// screen are compared with the number 178.
constexpr char kFrame = '\xB2';
const std::string kFullFrameRow(80, kFrame);

// Ends the last line as well, so it suits screens that finish with a line end, which the farewell
// does not.
std::string withLineEnds(std::initializer_list<std::string_view> lines) {
  std::string bytes;
  for (std::string_view line : lines) {
    bytes.append(line);
    bytes.append("\r\n");
  }
  return bytes;
}

TEST(ShowKeys, WritesTheFourteenLinesAsQuoted) {
  ConsoleCapture capture(OutputKind::Stream);
  showKeys();
  // The start-up screen from its third line: the keys without the title.
  EXPECT_EQ(capture.output(), testing::fixtureLines("startup_screen.txt", 2));
}

TEST(ShowHelp, WritesTheTenLinesWithTheExampleFeedback) {
  ConsoleCapture capture(OutputKind::Stream);
  showHelp();
  EXPECT_EQ(
      capture.output(),
      withLineEnds({
          "  How to play",
          "This how to play example uses the defult of legnth of 10 and A-Z",
          "When you are in gameplay you type in '-' then your guess",
          "EXAMPLE -> -FWJCKLWOCA",
          "when this is done you get a reply",
          "EXAMPLE \xFB\xEC\xEC\xF9\xF9\xF9\xF9\xF9\xF9\xF9",
          // Long rows are one literal split in two to fit the line width.
          // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
          "This means you got one correct character in the correst place, "
          "and 2 correct",
          "characters in a wrong place ant the other 7 are completely wrong.",
          "The point of the game is to get the correct characters in the "
          "correct place.",
          "For scoreing points a smaller number is better than a large "
          "number.",
      }));
}

// What follows the last CR LF becomes the last row, even when it is empty: "a\r\n" gives "a" and
// "". Thirteen rows of 80 characters therefore mean twelve line ends and none after the box.
std::vector<std::string> splitAtLineEnds(const std::string& bytes) {
  std::vector<std::string> rows;
  std::size_t start = 0;
  for (std::size_t end = bytes.find("\r\n"); end != std::string::npos;
       end = bytes.find("\r\n", start)) {
    rows.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  rows.push_back(bytes.substr(start));
  return rows;
}

TEST(ShowFarewell, WritesThirteenFramedRowsWithoutALastLineEnd) {
  ConsoleCapture capture(OutputKind::Stream);
  showFarewell();
  const std::vector<std::string> rows = splitAtLineEnds(capture.output());
  // Has to stop the test on failure, because the indexes used below go up to 12.
  ASSERT_EQ(rows.size(), 13u);
  for (std::size_t index = 0; index < rows.size(); ++index) {
    const std::string& row = rows[index];
    ASSERT_EQ(row.size(), 80u) << "row " << index + 1;
    EXPECT_EQ(row.front(), kFrame) << "row " << index + 1;
    EXPECT_EQ(row.back(), kFrame) << "row " << index + 1;
  }
  EXPECT_EQ(rows[0], kFullFrameRow);
  EXPECT_EQ(rows[12], kFullFrameRow);
  const std::string blankRow = kFrame + std::string(78, ' ') + kFrame;
  for (std::size_t blank : {1u, 5u, 11u}) {
    EXPECT_EQ(rows[blank], blankRow) << "row " << blank + 1;
  }
  for (std::size_t text : {2u, 3u, 4u, 6u, 7u, 8u, 9u, 10u}) {
    // Rows 8 and 9 of the box are indented by four blanks, the other text rows by one. The
    // character after the margin must not be a blank, which makes the margin exact.
    const std::size_t margin = (text == 7 || text == 8) ? 4 : 1;
    EXPECT_EQ(rows[text].substr(1, margin), std::string(margin, ' '))
        << "row " << text + 1;
    EXPECT_NE(rows[text][1 + margin], ' ') << "row " << text + 1;
    // The search starts after the left frame, so finding index 79 first shows that the text holds
    // no frame character and ends inside the box.
    EXPECT_EQ(rows[text].find(kFrame, 1), 79u) << "row " << text + 1;
  }
  EXPECT_NE(rows[2].find("Kalvoren"), std::string::npos);
  EXPECT_NE(rows[9].find("https://games.example.org/kalvoren"),
            std::string::npos);
  EXPECT_NE(rows[10].find("@example.org"), std::string::npos);
}

TEST(ShowFarewell, PaintsTheBoxLightGreyOnBlueAndStopsAfterItsLastRow) {
  ConsoleCapture capture(OutputKind::Screen);
  // Leaves the cursor on row 2, so the thirteen rows of the box take rows 2 to 14.
  printText("-> &EXIT", true);
  showFarewell();

  const Console& state = console();
  EXPECT_EQ(state.row, 14);
  // The last row is full and its move to the next one still pending. A line end here would have
  // put the cursor on row 15.
  EXPECT_EQ(state.column, 81);
  EXPECT_EQ(state.foreground, kColorLightGrey);
  // The box is blue, so the background must have been set back to black after its last row.
  EXPECT_EQ(state.background, kColorBlack);
  EXPECT_EQ(state.scrollCount, 0u);

  EXPECT_EQ(capture.row(1), "-> &EXIT");
  EXPECT_EQ(cellAt(1, 1).background, kColorBlack);
  EXPECT_EQ(capture.row(2), kFullFrameRow);
  EXPECT_EQ(capture.row(14), kFullFrameRow);
  for (int row = 2; row <= 14; ++row) {
    EXPECT_EQ(cellAt(row, 1).glyph, 178) << "row " << row;
    EXPECT_EQ(cellAt(row, 80).glyph, 178) << "row " << row;
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& cell = cellAt(row, column);
      ASSERT_TRUE(cell.written) << row << "," << column;
      ASSERT_EQ(cell.foreground, kColorLightGrey) << row << "," << column;
      ASSERT_EQ(cell.background, kColorBlue) << row << "," << column;
    }
  }
  for (int column = 1; column <= kScreenColumns; ++column) {
    EXPECT_FALSE(cellAt(15, column).written) << "column " << column;
  }
}

}  // namespace
}  // namespace kalvoren
