#include "text/number_format.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kalvoren {
namespace {

constexpr int kSignificantDigits = 7;

// Enough digits to hold the exact decimal value of every float: the longest,
// the smallest subnormal, has 105 significant digits.
constexpr int kExactDigits = 120;

// A magnitude rounded to seven significant digits: its digits with no
// trailing zeros, and the power of ten of the first.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

// The digits come from the exact decimal expansion, so the eighth digit
// decides and nothing was rounded before: half a unit of the last digit or
// more rounds up.
Decimal roundedDecimal(float magnitude) {
  // The C library's %e writes the exact expansion, correctly rounded at the
  // last place asked for, in glibc and in the WebAssembly build's libc alike;
  // floating-point to_chars is missing in the latter's C++ library.
  char text[kExactDigits + 16];
  const int length = std::snprintf(
      text, sizeof text, "%.*e", kExactDigits, static_cast<double>(magnitude));
  // "d.ddd...e+XX": the first digit, the point, the others, the power.
  const std::string_view written(text, static_cast<std::size_t>(length));
  const std::size_t mark = written.find('e');
  Decimal decimal;
  for (const char digit : written.substr(mark + 2)) {
    decimal.exponent = decimal.exponent * 10 + (digit - '0');
  }
  if (written[mark + 1] == '-') {
    decimal.exponent = -decimal.exponent;
  }
  auto units = static_cast<std::uint32_t>(written[0] - '0');
  for (std::size_t index = 2; index <= kSignificantDigits; ++index) {
    units = units * 10 + static_cast<std::uint32_t>(written[index] - '0');
  }
  if (written[kSignificantDigits + 1] >= '5') {
    ++units;
  }
  if (units == 10'000'000) {  // 9999999.5 units: only the 1 stays
    units = 1'000'000;
    ++decimal.exponent;
  }
  decimal.digits = std::to_string(units);
  decimal.digits.erase(decimal.digits.find_last_not_of('0') + 1);
  return decimal;
}

// The fixed form for at most seven whole digits with the last digit at most
// seven places after the point; the exponent form otherwise.
std::string layoutNumber(char sign, const Decimal& decimal) {
  const auto count = static_cast<int>(decimal.digits.size());
  const int exponent = decimal.exponent;
  const int lastPower = exponent - (count - 1);
  std::string text(1, sign);
  if (lastPower >= -kSignificantDigits && exponent < kSignificantDigits) {
    if (lastPower >= 0) {
      text += decimal.digits;
      text.append(static_cast<std::size_t>(lastPower), '0');
    } else if (exponent >= 0) {
      const auto whole = static_cast<std::size_t>(exponent) + 1;
      text.append(decimal.digits, 0, whole);
      text += '.';
      text.append(decimal.digits, whole);
    } else {
      text += '.';
      text.append(static_cast<std::size_t>(-exponent - 1), '0');
      text += decimal.digits;
    }
    return text;
  }
  text += decimal.digits[0];
  if (count > 1) {
    text += '.';
    text.append(decimal.digits, 1);
  }
  text += exponent < 0 ? "E-" : "E+";
  const int power = std::abs(exponent);
  if (power < 10) {
    text += '0';
  }
  text += std::to_string(power);
  return text;
}

}  // namespace

std::string formatNumber(float value) {
  const char sign = std::signbit(value) && value != 0.0f ? '-' : ' ';
  if (value == 0.0f) {
    return {sign, '0'};
  }
  if (!std::isfinite(value)) {
    return sign + std::string(std::isnan(value) ? "NaN" : "Inf");
  }
  const float magnitude = std::fabs(value);
  // Whole numbers of up to seven digits, the counts and lengths the game
  // prints, need no rounding: their digits are the text.
  if (magnitude < 1e7f && magnitude == std::floor(magnitude)) {
    return sign + std::to_string(static_cast<std::int32_t>(magnitude));
  }
  return layoutNumber(sign, roundedDecimal(magnitude));
}

}  // namespace kalvoren
