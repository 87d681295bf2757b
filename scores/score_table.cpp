#include "scores/score_table.h"

#include <string_view>
#include <utility>

#include "screen/console.h"

namespace kalvoren {
namespace {

constexpr std::string_view kHighScoresTitle = "  High scores";
constexpr std::string_view kRowIndent = "   ";
constexpr std::string_view kRowRule = " ----------";

}  // namespace

void sortTable(HighScoreTable& table) {
  // Every pair in turn, not a library sort: this order of exchanges decides
  // where equal scores end up, in the list and in the file.
  for (std::size_t i = 0; i < table.size(); ++i) {
    for (std::size_t j = 0; j < table.size(); ++j) {
      if (table[i].score > table[j].score) {
        std::swap(table[i], table[j]);
      }
    }
  }
}

bool qualifiesForTable(const HighScoreTable& table, float score) {
  return score <= table.front().score;
}

bool enterWin(HighScoreTable& table, const ScoreEntry& win) {
  if (!qualifiesForTable(table, win.score)) {
    return false;
  }
  table.front() = win;
  sortTable(table);
  return true;
}

void showScores(const HighScoreTable& table) {
  printText(kHighScoresTitle, true);
  for (auto entry = table.rbegin(); entry != table.rend(); ++entry) {
    printText(kRowIndent, false);
    printGlyphs(entry->name);
    printText(kRowRule, false);
    printNumber(entry->score, true);
  }
}

}  // namespace kalvoren
