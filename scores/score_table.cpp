#include "scores/score_table.h"

#include <string_view>
#include <utility>

#include "input/prompt.h"
#include "scores/score_file.h"
#include "screen/console.h"

namespace kalvoren {
namespace {

constexpr std::string_view kHighScoresTitle = "  High scores";
constexpr std::string_view kRowIndent = "   ";
constexpr std::string_view kRowRule = " ----------";
constexpr std::string_view kNamePrompt = "What is your name? ";

// A name holding 1Ah would end the file's stream early at the next start;
// the glyphs of codes 10 and 13 would end its line.
constexpr std::string_view kRefusedInName = "\x1a\x0a\x0d";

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

bool enterWin(HighScoreTable& table, const ScoreEntry& win) {
  if (win.score > table.front().score) {
    return false;
  }
  table.front() = win;
  sortTable(table);
  return true;
}

void recordWin(HighScoreTable& table, ScoreFile& file, float guessCount) {
  if (guessCount <= table.front().score) {
    saveWin(table, file, {promptLine(kNamePrompt, kRefusedInName), guessCount});
  }
  showScores(table);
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
