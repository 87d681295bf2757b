/*
 * Exercises sorting, listing and recording of scores against captured console output and a real
 * file in a scratch directory. A lower score is better: a sorted table holds the worst in row 0
 * and the best in the last row, and the file keeps that order while the list on screen runs the
 * other way. The recording tests write the file first, open the capture with the typed input, then
 * build a Session, which loads and sorts. They then call recordWin and compare the file, the table
 * or the output.
 */
#include "scores/score_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "scores/score_file.h"
#include "support/test_support.h"

namespace kalvoren {
namespace {

using testing::ConsoleCapture;
using testing::endMessageOf;
using testing::ScratchDirectory;

// Worst score 12; row 10, the best, is Cas with 2.
constexpr std::string_view kWorstTwelve =
    "Lio\r\n 12 \r\n"
    "Kit\r\n 11 \r\n"
    "Jem\r\n 10 \r\n"
    "Ivo\r\n 9 \r\n"
    "Hana\r\n 8 \r\n"
    "Gil\r\n 6 \r\n"
    "Fen\r\n 5 \r\n"
    "Eda\r\n 4 \r\n"
    "Dov\r\n 3 \r\n"
    "Cas\r\n 2 \r\n";

// Ten equal rows put the limit at 5: a win with 5 ties with the worst row and one with 6 is worse.
// The distinct names show which of the tied rows gives way.
constexpr std::string_view kTenFives =
    "A\r\n 5 \r\nB\r\n 5 \r\nC\r\n 5 \r\nD\r\n 5 \r\nE\r\n 5 \r\n"
    "F\r\n 5 \r\nG\r\n 5 \r\nH\r\n 5 \r\nI\r\n 5 \r\nJ\r\n 5 \r\n";

constexpr std::string_view kNamePrompt = "What is your name? ";

// Takes at most as many entries as the table has rows, since std::copy does not check the
// destination. With fewer, the remaining rows stay as the table was built.
HighScoreTable tableOf(std::initializer_list<ScoreEntry> entries) {
  HighScoreTable table;
  std::copy(entries.begin(), entries.end(), table.begin());
  return table;
}

// Reads the file again without sorting, so comparing the result with a sorted table also proves
// the order in which the rows were saved.
HighScoreTable loadedTable() {
  HighScoreTable table;
  ScoreFile file;
  loadScores(table, file);
  return table;
}

// A session's table as loaded and sorted at start-up, and its file.
struct Session {
  HighScoreTable table;
  ScoreFile file;

  // Sorting has to follow loading, because it works on the rows just read. The file must already
  // be in place when a Session is built, or loadScores stops.
  Session() {
    loadScores(table, file);
    sortTable(table);
  }
};

TEST(SortTable, PutsScoresInDescendingOrderWithTiesInExchangeOrder) {
  HighScoreTable table = tableOf({{"a", 5},
                                  {"b", 7},
                                  {"c", 5},
                                  {"d", 9},
                                  {"e", 5},
                                  {"f", 7},
                                  {"g", 3},
                                  {"h", 9},
                                  {"i", 5},
                                  {"j", 1}});
  // Equal scores can change places: b stood before f but ends after it, and c overtakes a.
  // Replacing the sort with a stable one would therefore alter saved files and lists.
  sortTable(table);
  // A stable sort would give d h b f a c e i g j.
  EXPECT_EQ(table,
            tableOf({{"d", 9},
                     {"h", 9},
                     {"f", 7},
                     {"b", 7},
                     {"c", 5},
                     {"a", 5},
                     {"e", 5},
                     {"i", 5},
                     {"g", 3},
                     {"j", 1}}));
}

TEST(ShowScores, ListsBestFirstUnderTheTitle) {
  ConsoleCapture capture(OutputKind::Stream);
  const std::string longName(100, 'N');
  // The rows are given worst first, so Gus in the last row is listed first and Zed in row 0 comes
  // last. Numbers carry a blank on both sides, and 2.5 keeps its fraction.
  showScores(tableOf({{"Zed", 40},
                      {longName, 30},
                      {"", 5},
                      {"Ann", 2.5f},
                      {"Bo", 2},
                      {"Cy", 2},
                      {"Di", 1},
                      {"Ed", 1},
                      {"Fy", 1},
                      {"Gus", 0}}));
  // An empty name leaves two blanks before the rule; a 100-character name
  // does not fit after the indent and starts on a row of its own.
  EXPECT_EQ(capture.output(),
            "  High scores\r\n"
            "   Gus ---------- 0 \r\n"
            "   Fy ---------- 1 \r\n"
            "   Ed ---------- 1 \r\n"
            "   Di ---------- 1 \r\n"
            "   Cy ---------- 2 \r\n"
            "   Bo ---------- 2 \r\n"
            "   Ann ---------- 2.5 \r\n"
            "    ---------- 5 \r\n"
            "   \r\n" +
                longName +
                " ---------- 30 \r\n"
                "   Zed ---------- 40 \r\n");
}

// A stored name can never ring, clear the screen or move the cursor; a file
// or pipe gets its bytes as they are.
TEST(ShowScores, ShowsEveryByteOfANameAsItsGlyph) {
  const std::string name = "\x07\x09\x0a\x0b\x0c\x0d\x1c\x1d\x1e\x1f\x1b[2J";
  HighScoreTable table;
  // The last row is the first one listed, which puts this name on screen row 2, right below the
  // title.
  table.back() = {name, 1};
  {
    ConsoleCapture capture(OutputKind::Screen);
    showScores(table);
    EXPECT_EQ(capture.row(1), "  High scores");
    // The row is read back without the trailing blank that the stream form has after the number.
    EXPECT_EQ(capture.row(2), "   " + name + " ---------- 1");
    // The name begins with the bell byte, so a count of zero shows it was drawn and not rung.
    EXPECT_EQ(console().pendingBells, 0);
  }
  // The screen capture has ended with its block, so the two captures do not overlap.
  ConsoleCapture capture(OutputKind::Stream);
  showScores(table);
  EXPECT_NE(capture.output().find("\r\n   " + name + " ---------- 1 \r\n"),
            std::string::npos);
}

TEST(RecordWin, QualifyingWinAsksNameSavesSortedTableAndShowsIt) {
  ScratchDirectory directory;
  directory.writeFile("kalvoren.hsc", kWorstTwelve);
  ConsoleCapture capture(OutputKind::Stream, "Ann\r");
  Session session;
  HighScoreTable& table = session.table;
  // 7 beats the worst score, so Ann takes the row of Lio with 12, and sorting then moves her
  // between Hana with 8 and Gil with 6.
  recordWin(table, session.file, 7);
  EXPECT_EQ(directory.readFile("kalvoren.hsc"),
            "Kit\r\n 11 \r\n"
            "Jem\r\n 10 \r\n"
            "Ivo\r\n 9 \r\n"
            "Hana\r\n 8 \r\n"
            "\x41\x6E\x6E\x0D\x0A\x20\x37\x20\x0D\x0A"
            "Gil\r\n 6 \r\n"
            "Fen\r\n 5 \r\n"
            "Eda\r\n 4 \r\n"
            "Dov\r\n 3 \r\n"
            "Cas\r\n 2 \r\n");
  // The file just saved must give back the table in memory, row for row.
  EXPECT_EQ(loadedTable(), table);
  EXPECT_EQ(capture.output(),
            "What is your name? Ann\r\n"
            "  High scores\r\n"
            "   Cas ---------- 2 \r\n"
            "   Dov ---------- 3 \r\n"
            "   Eda ---------- 4 \r\n"
            "   Fen ---------- 5 \r\n"
            "   Gil ---------- 6 \r\n"
            "   Ann ---------- 7 \r\n"
            "   Hana ---------- 8 \r\n"
            "   Ivo ---------- 9 \r\n"
            "   Jem ---------- 10 \r\n"
            "   Kit ---------- 11 \r\n");
}

TEST(RecordWin, EntersOnlyResultsNoWorseThanTheWorstRow) {
  struct Case {
    std::string_view file;
    float guessCount;
    std::string input;  // empty: asking the name would stop at the end of input
    std::string_view expectedFile;
  };

  // In the first file 12 ties with Lio and still replaces him, while 13 leaves the file as it was.
  // Among the ten fives, a new 5 replaces A in row 0 and stays there, and 6 changes nothing.
  const Case kCases[] = {
      {kWorstTwelve,
       12,
       "Eve\r",
       "Eve\r\n 12 \r\nKit\r\n 11 \r\nJem\r\n 10 \r\nIvo\r\n 9 \r\nHana\r\n 8 "
       "\r\n"
       "Gil\r\n 6 \r\nFen\r\n 5 \r\nEda\r\n 4 \r\nDov\r\n 3 \r\nCas\r\n 2 "
       "\r\n"},
      {kWorstTwelve, 13, "", kWorstTwelve},
      {kTenFives,
       5,
       "Eve\r",
       "Eve\r\n 5 \r\nB\r\n 5 \r\nC\r\n 5 \r\nD\r\n 5 \r\nE\r\n 5 \r\n"
       "F\r\n 5 \r\nG\r\n 5 \r\nH\r\n 5 \r\nI\r\n 5 \r\nJ\r\n 5 \r\n"},
      {kTenFives, 6, "", kTenFives},
  };
  for (const Case& test : kCases) {
    ScratchDirectory directory;
    directory.writeFile("kalvoren.hsc", test.file);
    ConsoleCapture capture(OutputKind::Stream, test.input);
    Session session;
    // "(no stop)" is the answer when the call runs to its end. A name prompt in a case without
    // input would stop the program and show up here.
    EXPECT_EQ(endMessageOf([&] {
                recordWin(session.table, session.file, test.guessCount);
              }),
              "(no stop)")
        << test.guessCount;
    EXPECT_EQ(directory.readFile("kalvoren.hsc"), test.expectedFile)
        << test.guessCount;
    const std::string output = capture.output();
    // The prompt must appear exactly in the cases that supply a name.
    EXPECT_EQ(output.starts_with(kNamePrompt), !test.input.empty()) << output;
    // Cuts off the prompt and the typed name. Without a title, find returns npos and substr
    // throws, which fails the test.
    const std::string list = output.substr(output.find("  High scores\r\n"));
    std::size_t rows = 0;
    // Counts one separator for each listed row; the search resumes one character further on so
    // that it does not find the same one again.
    for (std::size_t at = list.find(" ---------- "); at != std::string::npos;
         at = list.find(" ---------- ", at + 1)) {
      ++rows;
    }
    // The full list is shown even when the result was not good enough to enter.
    EXPECT_EQ(rows, kScoreRows) << output;
  }
}

TEST(RecordWin, NamePromptRefusesTheEndOfFileByte) {
  ScratchDirectory directory;
  directory.writeFile("kalvoren.hsc", kWorstTwelve);
  ConsoleCapture capture(OutputKind::Stream,
                         "An\x1a"
                         "n\r");
  Session session;
  recordWin(session.table, session.file, 1);
  // The byte in the middle is dropped and typing goes on, so the name is Ann. Her 1 beats Cas with
  // 2 and lands in row 9, the best.
  EXPECT_EQ(loadedTable()[9], (ScoreEntry{"Ann", 1}));
}

TEST(RecordWin, FileRemovedDuringTheRunStopsAfterTheNameIsAsked) {
  ScratchDirectory directory;
  directory.writeFile("kalvoren.hsc", kWorstTwelve);
  ConsoleCapture capture(OutputKind::Stream, "Ann\r");
  Session session;
  // Removed after the session has loaded it, so the failure can only arise inside recordWin.
  std::filesystem::remove(directory.path() / "kalvoren.hsc");
  EXPECT_EQ(endMessageOf([&] { recordWin(session.table, session.file, 7); }),
            "File not found");
  const std::string output = capture.output();
  EXPECT_TRUE(output.starts_with(kNamePrompt)) << output;
  EXPECT_EQ(output.find("High scores"), std::string::npos) << output;
  // The failed save must not create the file anew or leave another one behind.
  EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

}  // namespace
}  // namespace kalvoren
