#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kalvoren {

// The console's number format step by step as its rule reads, from the exact
// decimal expansion the C library prints: the model formatNumber is checked
// against.
inline std::string formatNumberByRule(float value) {
  std::string text(1, std::signbit(value) && value != 0.0f ? '-' : ' ');
  if (value == 0.0f) {
    return text + "0";
  }
  if (!std::isfinite(value)) {
    return text + (std::isnan(value) ? "NaN" : "Inf");
  }
  // No float needs more than 120 significant digits to be written exactly.
  char exact[160];
  std::snprintf(
      exact, sizeof exact, "%.119e", std::fabs(static_cast<double>(value)));
  char* power = std::strchr(exact, 'e');
  std::string digits = std::string(1, exact[0]) + std::string(exact + 2, power);
  int firstPower = static_cast<int>(std::strtol(power + 1, nullptr, 10));

  // Seven significant digits, rounded up from half a unit.
  const bool roundUp = digits[7] >= '5';
  digits.resize(7);
  if (roundUp) {
    std::size_t index = digits.size();
    while (index > 0 && digits[index - 1] == '9') {
      digits[--index] = '0';
    }
    if (index == 0) {
      digits.insert(0, "1");
      ++firstPower;
    } else {
      ++digits[index - 1];
    }
  }
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
  }

  // D, its n digits, and e, the power of ten of its last digit.
  const int n = static_cast<int>(digits.size());
  const int e = firstPower - (n - 1);
  if (e >= -7 && n + e <= 7) {
    if (e >= 0) {
      return text + digits + std::string(static_cast<std::size_t>(e), '0');
    }
    if (n + e >= 1) {
      const auto whole = static_cast<std::size_t>(n + e);
      return text + digits.substr(0, whole) + "." + digits.substr(whole);
    }
    return text + "." + std::string(static_cast<std::size_t>(-(n + e)), '0') +
           digits;
  }
  text += digits.substr(0, 1);
  if (n > 1) {
    text += "." + digits.substr(1);
  }
  char exponent[16];
  std::snprintf(exponent, sizeof exponent, "E%+03d", e + n - 1);
  return text + exponent;
}

}  // namespace kalvoren
