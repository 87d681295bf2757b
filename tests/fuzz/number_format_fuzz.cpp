#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "tests/fuzz/number_reading.h"
#include "tests/support/number_format_rule.h"
#include "text/number_format.h"
#include "text/number_parse.h"

// Four bytes as a float's bit pattern. The format writes what its rule
// does. Every finite value has a sign position and at most seven digits, and
// its text reads back as closely as seven digits allow: the score file
// depends on that.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size != sizeof(float)) {
    return -1;
  }
  float value = 0.0f;
  std::memcpy(&value, data, sizeof value);
  if (!std::isfinite(value)) {
    return -1;
  }
  const std::string text = kalvoren::formatNumber(value);
  if (text != kalvoren::formatNumberByRule(value)) {
    std::abort();
  }
  if (text.size() < 2 || (text[0] != ' ' && text[0] != '-') ||
      (text[0] == '-') != (value < 0.0f)) {
    std::abort();
  }
  if (text.find_first_not_of("0123456789.E+-", 1) != std::string::npos ||
      text.back() == ' ') {
    std::abort();
  }
  const std::string_view digits =
      std::string_view(text).substr(1, text.find('E') - 1);
  std::size_t digitCount = 0;
  for (char c : digits) {
    digitCount += (c >= '0' && c <= '9') ? 1 : 0;
  }
  if (digitCount == 0 || digitCount > 7) {
    std::abort();
  }
  const kalvoren::ParsedNumber number = kalvoren::parseNumber(text);
  if (!number.report.empty()) {
    std::abort();
  }
  const auto again = static_cast<float>(number.value);
  if (!kalvoren::fuzzing::readsBackClose(value, again)) {
    std::abort();
  }
  // Once read, a value keeps its text: what the score file writes after a
  // load is what it loaded, whatever the first value was.
  const std::string textAgain = kalvoren::formatNumber(again);
  if (textAgain != text &&
      kalvoren::formatNumber(static_cast<float>(
          kalvoren::parseNumber(textAgain).value)) != textAgain) {
    std::abort();
  }
  return 0;
}
