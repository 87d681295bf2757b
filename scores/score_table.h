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

// After "You won": a result no worse than row 1 asks the name, replaces row 1,
// sorts and saves to the table's file at `path`; the list is shown either way.
void recordWin(HighScoreTable& table, float guessCount,
               const std::string& path = "kalvoren.hsc");

void showScores(const HighScoreTable& table);

}  // namespace kalvoren
