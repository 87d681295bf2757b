#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/number_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const kalvoren::ParsedNumber number = kalvoren::parseNumber(text);
  if (std::isnan(number.value)) {
    std::abort();
  }
  if (!number.report.empty() && number.report != kalvoren::kOverflow &&
      number.report != kalvoren::kTypeMismatch) {
    std::abort();
  }
  return 0;
}
