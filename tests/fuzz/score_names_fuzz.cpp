#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "scores/score_file.h"
#include "screen/console.h"
#include "terminal/stop_report.h"

// Ten names of any bytes a name can hold (all but NUL and 1Ah, which
// neither the reader nor the name prompt lets into a table), split at the
// byte FFh, with the scores 1 to 10. Written and read again, every field
// stays in its place and every name comes back whole; only a name written
// quoted has an apostrophe for each double quote.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.find_first_of(std::string_view("\0\x1a", 2)) !=
      std::string_view::npos) {
    return 0;
  }
  kalvoren::resetConsole(kalvoren::OutputKind::Stream);
  kalvoren::HighScoreTable table;
  for (std::size_t row = 0; row < table.size(); ++row) {
    const std::size_t end = std::min(bytes.find('\xff'), bytes.size());
    table[row] = {std::string(bytes.substr(0, end)),
                  static_cast<float>(row + 1)};
    bytes.remove_prefix(std::min(end + 1, bytes.size()));
  }
  const std::string written = kalvoren::formatScoreFile(table);
  kalvoren::HighScoreTable again;
  try {
    again = kalvoren::parseScoreFile(written);
  } catch (const kalvoren::ProgramEnd&) {
    std::abort();
  }
  for (std::size_t row = 0; row < table.size(); ++row) {
    const std::string& name = table[row].name;
    std::string turned = name;
    std::replace(turned.begin(), turned.end(), '"', '\'');
    if ((again[row].name != name && again[row].name != turned) ||
        again[row].score != table[row].score) {
      std::abort();
    }
  }
  kalvoren::console().streamBytes.clear();
  return 0;
}
