#pragma once

#include <string>
#include <string_view>

#include "scores/score_table.h"

namespace kalvoren {

constexpr std::string_view kScoreFileName = "kalvoren.hsc";

struct StoreResult;

// Fills the table from the file at `path` ("kalvoren.hsc" in the working
// directory unless the program found another), in file order; every failure
// ends the program through fatalError.
void loadScores(HighScoreTable& table,
                const std::string& path = std::string(kScoreFileName));

// Replaces the file at `path` with the table's twenty lines, never leaving an
// incomplete table on disk; every failure ends the program through fatalError.
void saveScores(const HighScoreTable& table,
                const std::string& path = std::string(kScoreFileName));

// Ends the program with the stop report for a failed file step.
[[noreturn]] void stopForStoreFailure(const StoreResult& result);

// The file's exact bytes for the table.
std::string formatScoreFile(const HighScoreTable& table);

// Reads the ten entries from a file's bytes; a failure ends the program
// through fatalError with its message.
HighScoreTable parseScoreFile(std::string_view bytes);

}  // namespace kalvoren
