#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/console.h"
#include "console/number_format.h"
#include "scores/score_file.h"

// Any bytes either give ten entries whose scores read back as written, or
// end in a stop report. The file keeps seven digits, so a score is compared
// by its written form.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kalvoren::resetConsole(kalvoren::OutputKind::Stream);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const kalvoren::HighScoreTable table = kalvoren::parseScoreFile(bytes);
    for (const kalvoren::ScoreEntry& entry : table) {
      if (!std::isfinite(entry.score)) {
        std::abort();
      }
    }
    const kalvoren::HighScoreTable again =
        kalvoren::parseScoreFile(kalvoren::formatScoreFile(table));
    for (std::size_t row = 0; row < table.size(); ++row) {
      if (kalvoren::formatNumber(again[row].score) != kalvoren::formatNumber(table[row].score)) {
        std::abort();
      }
    }
  } catch (const kalvoren::ProgramEnd&) {
  }
  kalvoren::console().streamBytes.clear();
  return 0;
}
