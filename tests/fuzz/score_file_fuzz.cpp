#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "scores/score_file.h"
#include "screen/console.h"
#include "terminal/stop_report.h"
#include "tests/fuzz/number_reading.h"

// Any bytes either give ten entries or end in a stop report. Ten entries,
// written and read again, never stop the program and give the same names
// and the scores as closely as the file's seven digits allow.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  kalvoren::resetConsole(kalvoren::OutputKind::Stream);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kalvoren::HighScoreTable table;
  try {
    table = kalvoren::parseScoreFile(bytes);
  } catch (const kalvoren::ProgramEnd& end) {
    if (end.status != 1 || end.message.empty()) {
      std::abort();
    }
    kalvoren::console().streamBytes.clear();
    return 0;
  }
  for (const kalvoren::ScoreEntry& entry : table) {
    if (!std::isfinite(entry.score) ||
        entry.name.find('\0') != std::string::npos ||
        entry.name.find('\x1a') != std::string::npos) {
      std::abort();
    }
  }
  kalvoren::HighScoreTable again;
  try {
    again = kalvoren::parseScoreFile(kalvoren::formatScoreFile(table));
  } catch (const kalvoren::ProgramEnd&) {
    std::abort();
  }
  for (std::size_t row = 0; row < table.size(); ++row) {
    if (!kalvoren::fuzzing::readsBackClose(table[row].score,
                                           again[row].score)) {
      std::abort();
    }
  }
  for (std::size_t row = 0; row < table.size(); ++row) {
    if (again[row].name != table[row].name) {
      std::abort();
    }
  }
  kalvoren::console().streamBytes.clear();
  return 0;
}
