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

// A result no worse than row 1 replaces row 1 and the table is sorted again;
// tells whether it did.
bool enterWin(HighScoreTable& table, const ScoreEntry& win);

struct ScoreFile;

// After "You won": a result no worse than row 1 asks the name and saves the
// win into `file`; the list is shown either way, as it was saved.
void recordWin(HighScoreTable& table, ScoreFile& file, float guessCount);

void showScores(const HighScoreTable& table);

}  // namespace kalvoren
