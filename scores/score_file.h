#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scores/score_table.h"
#include "terminal/stop_report.h"

namespace kalvoren {

constexpr std::string_view kScoreFileName = "kalvoren.hsc";

struct StoreResult;

// The file a table lives in, and what this game last read from it or wrote
// to it: its bytes up to the end of the twentieth field and its size.
struct ScoreFile {
  std::string path = std::string(kScoreFileName);
  std::string lastSeenBytes;
  std::uint64_t lastSeenSize = 0;
};

// Fills the table from `file.path`, in file order; every failure ends the
// program through fatalError. The file must be a regular file; nothing after
// its twentieth field is read.
void loadScores(HighScoreTable& table, ScoreFile& file);

// Enters `win` and replaces the file with the table's twenty lines, never
// leaving an incomplete table on disk. Under the save's lock, a file that is
// no longer what this game last read or wrote is read and sorted again, and
// the win enters that table only if it still qualifies there; `table` is
// left as it was saved. Every failure ends the save (lock released, end
// signals let through) and then the program through fatalError.
void saveWin(HighScoreTable& table, ScoreFile& file, const ScoreEntry& win);

// Ends the program with the stop report for a failed file step.
[[noreturn]] void stopForStoreFailure(const StoreResult& result);

// The file's exact bytes for the table.
std::string formatScoreFile(const HighScoreTable& table);

// Reads the ten entries from a file's bytes; a failure ends the program
// through fatalError with its message.
HighScoreTable parseScoreFile(std::string_view bytes);

}  // namespace kalvoren
