#include "console/number_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kalvoren {
namespace {

constexpr int kSignificantDigits = 7;

// Enough digits to hold the exact decimal value of every float: the longest,
// the smallest subnormal, has 105 significant digits.
constexpr int kExactDigits = 120;

struct Decimal {
  std::string digits;  // no leading or trailing zeros
  int exponent = 0;    // power of ten of the first digit
};

// |value| rounded to seven significant digits, half a unit of the last
// digit rounding up. The digits come from the exact decimal expansion, so
// the eighth digit decides and nothing was rounded before.
Decimal roundedDecimal(float value) {
  char text[kExactDigits + 16];
  const double magnitude = std::fabs(static_cast<double>(value));  // exact
  // The C library's %e writes the exact expansion, correctly rounded at the
  // last place asked for, in glibc and in the WebAssembly build's libc alike;
  // floating-point to_chars is missing in the latter's C++ library.
  const int length =
      std::snprintf(text, sizeof text, "%.*e", kExactDigits, magnitude);
  const std::string_view written(text, static_cast<std::size_t>(length));
  const std::size_t mark = written.find('e');

  Decimal decimal;
  decimal.exponent = std::atoi(std::string(written.substr(mark + 1)).c_str());
  for (char digit : written.substr(0, mark)) {
    if (digit != '.') {
      decimal.digits.push_back(digit);
    }
  }
  const bool roundUp = decimal.digits[kSignificantDigits] >= '5';
  decimal.digits.resize(kSignificantDigits);
  if (roundUp) {
    int index = kSignificantDigits - 1;
    while (index >= 0 &&
           decimal.digits[static_cast<std::size_t>(index)] == '9') {
      decimal.digits[static_cast<std::size_t>(index)] = '0';
      --index;
    }
    if (index < 0) {
      decimal.digits.insert(decimal.digits.begin(), '1');
      ++decimal.exponent;
    } else {
      ++decimal.digits[static_cast<std::size_t>(index)];
    }
  }
  decimal.digits.erase(decimal.digits.find_last_not_of('0') + 1);
  return decimal;
}

std::string exponentText(int exponent) {
  std::string text = exponent < 0 ? "-" : "+";
  const std::string digits = std::to_string(std::abs(exponent));
  if (digits.size() < 2) {
    text.push_back('0');
  }
  return text + digits;
}

}  // namespace

std::string formatNumber(float value) {
  std::string text = std::signbit(value) && value != 0.0f ? "-" : " ";
  if (value == 0.0f) {
    return text + "0";
  }
  if (!std::isfinite(value)) {
    return text + (std::isnan(value) ? "NaN" : "Inf");
  }
  const Decimal decimal = roundedDecimal(value);
  const std::string& digits = decimal.digits;
  const int count = static_cast<int>(digits.size());
  const int lastPower =
      decimal.exponent - (count - 1);  // e: |value| = digits x 10^e
  const int wholeDigits = count + lastPower;

  if (lastPower >= -kSignificantDigits && wholeDigits <= kSignificantDigits) {
    if (lastPower >= 0) {
      text += digits;
      text.append(static_cast<std::size_t>(lastPower), '0');
    } else if (wholeDigits >= 1) {
      text += digits.substr(0, static_cast<std::size_t>(wholeDigits));
      text += '.';
      text += digits.substr(static_cast<std::size_t>(wholeDigits));
    } else {
      text += '.';
      text.append(static_cast<std::size_t>(-wholeDigits), '0');
      text += digits;
    }
    return text;
  }
  text += digits.front();
  if (count > 1) {
    text += '.';
    text += digits.substr(1);
  }
  text += 'E';
  text += exponentText(decimal.exponent);
  return text;
}

}  // namespace kalvoren
