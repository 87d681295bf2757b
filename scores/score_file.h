#pragma once

#include <string>
#include <string_view>

#include "scores/score_table.h"

namespace kalvoren {

constexpr std::string_view kScoreFileName = "kalvoren.hsc";

// Fills the table from "kalvoren.hsc" in the working directory, in file
// order; every failure ends the program through fatalError.
void loadScores(HighScoreTable& table);

// Replaces "kalvoren.hsc" with the table's twenty lines, never leaving an
// incomplete table on disk; every failure ends the program through fatalError.
void saveScores(const HighScoreTable& table);

// The file's exact bytes for the table.
std::string formatScoreFile(const HighScoreTable& table);

// Reads the ten entries from a file's bytes; a failure ends the program
// through fatalError with its message.
HighScoreTable parseScoreFile(std::string_view bytes);

}  // namespace kalvoren
