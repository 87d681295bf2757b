#include "scores/score_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>

#include "support/test_support.h"

namespace kalvoren {
namespace {

using testing::ConsoleCapture;

// Takes at most as many entries as the table has rows, since std::copy does not check the
// destination. With fewer, the remaining rows stay as the table was built.
HighScoreTable tableOf(std::initializer_list<ScoreEntry> entries) {
  HighScoreTable table;
  std::copy(entries.begin(), entries.end(), table.begin());
  return table;
}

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

// A win no worse than row 1 takes its place, and the table is in order
// again; any other leaves the table as it was.
TEST(EnterWin, EntersOnlyAWinNoWorseThanRowOne) {
  const HighScoreTable kTable = tableOf({{"a", 12},
                                         {"b", 9},
                                         {"c", 9},
                                         {"d", 5},
                                         {"e", 5},
                                         {"f", 4},
                                         {"g", 3},
                                         {"h", 2},
                                         {"i", 2},
                                         {"j", 1}});
  constexpr std::pair<float, bool> kCases[] = {
      {13, false},
      {12.5f, false},
      {12, true},
      {5, true},
      {0.5f, true},
  };
  for (const auto& [score, entered] : kCases) {
    HighScoreTable table = kTable;
    EXPECT_EQ(qualifiesForTable(table, score), entered) << score;
    EXPECT_EQ(enterWin(table, {"Win", score}), entered) << score;
    EXPECT_EQ(std::count(table.begin(), table.end(), ScoreEntry{"Win", score}),
              entered ? 1 : 0)
        << score;
    EXPECT_TRUE(std::is_sorted(table.begin(),
                               table.end(),
                               [](const auto& left, const auto& right) {
                                 return left.score > right.score;
                               }))
        << score;
    if (!entered) {
      EXPECT_EQ(table, kTable) << score;
    }
  }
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

}  // namespace
}  // namespace kalvoren
