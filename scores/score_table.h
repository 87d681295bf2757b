#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace kalvoren {

struct ScoreEntry {
  std::string name;
  float score = 0.0f;

  bool operator==(const ScoreEntry&) const = default;
};

constexpr std::size_t kScoreRows = 10;

// Row 1 (index 0) holds the largest score, the worst result; row 10 the best.
using HighScoreTable = std::array<ScoreEntry, kScoreRows>;

// Descending order of score by the exchange sort whose steps decide the
// order of ties.
void sortTable(HighScoreTable& table);

// Whether a win of `score` guesses enters the table: it is no worse than
// row 1.
bool qualifiesForTable(const HighScoreTable& table, float score);

// A win that qualifies replaces row 1 and the table is sorted again; tells
// whether it did.
bool enterWin(HighScoreTable& table, const ScoreEntry& win);

void showScores(const HighScoreTable& table);

}  // namespace kalvoren
