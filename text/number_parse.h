#pragma once

#include <string_view>

namespace kalvoren {

constexpr std::string_view kOverflow = "Overflow";
constexpr std::string_view kTypeMismatch = "Type mismatch";

struct ParsedNumber {
  double value = 0.0;
  std::string_view report;  // empty, kOverflow or kTypeMismatch
};

// Reads a number from the start of `text`: decimal with sign, point and E or
// D exponent (blanks ignored anywhere), or whole numbers after "&H", "&O", "&".
ParsedNumber parseNumber(std::string_view text);

}  // namespace kalvoren
