#include "text/number_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>

namespace kalvoren {
namespace {

constexpr int kSignificantDigits = 7;

// Enough digits to hold the exact decimal value of every float: the longest,
// the smallest subnormal, has 105 significant digits.
constexpr int kExactDigits = 120;

// |value| rounded to seven significant digits: digits[0] to digits[count - 1]
// with no leading or trailing zeros, the first of them at power `exponent`.
struct Decimal {
  std::array<char, kSignificantDigits> digits{};
  int count = 0;
  int exponent = 0;
};

// The exact path: the digits come from the exact decimal expansion, so the
// eighth digit decides and nothing was rounded before. Half a unit of the
// last digit rounds up.
Decimal roundedDecimalExactly(float value) {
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
  const std::string_view power = written.substr(mark + 1);
  for (char digit : power.substr(1)) {
    decimal.exponent = decimal.exponent * 10 + (digit - '0');
  }
  if (power.front() == '-') {
    decimal.exponent = -decimal.exponent;
  }
  // The first digit, then the point, then the others.
  char next = '0';
  for (std::size_t index = 0, kept = 0; index < mark; ++index) {
    if (written[index] == '.') {
      continue;
    }
    if (kept == kSignificantDigits) {
      next = written[index];
      break;
    }
    decimal.digits[kept++] = written[index];
  }
  decimal.count = kSignificantDigits;
  if (next >= '5') {
    int index = kSignificantDigits - 1;
    while (index >= 0 &&
           decimal.digits[static_cast<std::size_t>(index)] == '9') {
      decimal.digits[static_cast<std::size_t>(index)] = '0';
      --index;
    }
    if (index < 0) {
      // 9999999.5 units: one digit more, and only the 1 of it stays.
      decimal.digits[0] = '1';
      ++decimal.exponent;
    } else {
      ++decimal.digits[static_cast<std::size_t>(index)];
    }
  }
  while (decimal.count > 1 &&
         decimal.digits[static_cast<std::size_t>(decimal.count - 1)] == '0') {
    --decimal.count;
  }
  return decimal;
}

// base^0 to base^(count - 1), all within 64 bits.
template <std::uint64_t base, std::size_t count>
constexpr std::array<std::uint64_t, count> powersOf() {
  std::array<std::uint64_t, count> powers{};
  std::uint64_t power = 1;
  for (auto& entry : powers) {
    entry = power;
    power *= base;
  }
  return powers;
}

constexpr auto kPowersOfFive = powersOf<5, 28>();
constexpr auto kPowersOfTen = powersOf<10, 20>();

int decimalDigitCount(std::uint64_t number) {
  int count = 1;
  while (count < 20 &&
         number >= kPowersOfTen[static_cast<std::size_t>(count)]) {
    ++count;
  }
  return count;
}

// The fast path, for the numbers the game prints (whole numbers, scores,
// lengths such as 5.5): a normal float m x 2^p, m odd, is exactly the whole
// number m x 2^p, or m x 5^-p units of 10^p, whenever that fits in 64 bits.
// Rounding that whole number to seven digits is then integer arithmetic, as
// exact as the exact path. Nothing otherwise: tiny, huge and long-fraction
// values take the exact path.
std::optional<Decimal> roundedDecimalFast(float value) {
  // The builtin behind std::bit_cast, which the WebAssembly build lacks.
  const auto bits = __builtin_bit_cast(std::uint32_t, value);
  const auto biased = static_cast<int>((bits >> 23) & 0xFF);
  if (biased == 0 || biased == 0xFF) {
    return std::nullopt;  // zero, subnormal, infinite or not a number
  }
  std::uint32_t mantissa = (bits & 0x7FFFFF) | 0x800000;
  int power = biased - 150;  // |value| = mantissa x 2^power
  const auto trailing = static_cast<unsigned>(std::countr_zero(mantissa));
  mantissa >>= trailing;
  power += static_cast<int>(trailing);

  std::uint64_t units = 0;  // |value| = units x 10^lastPower
  int lastPower = 0;
  if (power >= 0) {
    if (static_cast<int>(std::bit_width(mantissa)) + power > 64) {
      return std::nullopt;
    }
    units = std::uint64_t{mantissa} << power;
  } else {
    const auto fives = static_cast<std::size_t>(-power);
    if (fives >= kPowersOfFive.size() ||
        mantissa >
            std::numeric_limits<std::uint64_t>::max() / kPowersOfFive[fives]) {
      return std::nullopt;
    }
    units = mantissa * kPowersOfFive[fives];
    lastPower = power;
  }

  const int length = decimalDigitCount(units);
  if (length > kSignificantDigits) {
    const std::uint64_t unit =
        kPowersOfTen[static_cast<std::size_t>(length - kSignificantDigits)];
    const std::uint64_t dropped = units % unit;
    units /= unit;
    lastPower += length - kSignificantDigits;
    if (dropped >= unit - dropped) {  // at least half a unit: round up
      ++units;
    }
  }
  while (units % 10 == 0) {
    units /= 10;
    ++lastPower;
  }

  Decimal decimal;
  // Seven digits at most, after the rounding above.
  decimal.count = std::min(decimalDigitCount(units), kSignificantDigits);
  decimal.exponent = lastPower + decimal.count - 1;
  for (int index = decimal.count - 1; index >= 0; --index) {
    decimal.digits[static_cast<std::size_t>(index)] =
        static_cast<char>('0' + units % 10);
    units /= 10;
  }
  return decimal;
}

// The fixed or exponent form of a rounded magnitude, after the sign.
std::string layoutNumber(char sign, const Decimal& decimal) {
  // The longest text: a sign, seven digits, a point, "E", a sign and three
  // exponent digits.
  std::array<char, 16> text{};
  std::size_t size = 0;
  auto put = [&](char code) { text[size++] = code; };
  auto putDigits = [&](int from, int to) {
    for (int index = from; index < to; ++index) {
      put(decimal.digits[static_cast<std::size_t>(index)]);
    }
  };
  put(sign);
  const int count = decimal.count;
  const int lastPower = decimal.exponent - (count - 1);  // e
  const int wholeDigits = count + lastPower;

  if (lastPower >= -kSignificantDigits && wholeDigits <= kSignificantDigits) {
    if (lastPower >= 0) {
      putDigits(0, count);
      for (int zero = 0; zero < lastPower; ++zero) {
        put('0');
      }
    } else if (wholeDigits >= 1) {
      putDigits(0, wholeDigits);
      put('.');
      putDigits(wholeDigits, count);
    } else {
      put('.');
      for (int zero = 0; zero < -wholeDigits; ++zero) {
        put('0');
      }
      putDigits(0, count);
    }
  } else {
    putDigits(0, 1);
    if (count > 1) {
      put('.');
      putDigits(1, count);
    }
    put('E');
    put(decimal.exponent < 0 ? '-' : '+');
    const int power = std::abs(decimal.exponent);
    if (power >= 100) {
      put(static_cast<char>('0' + power / 100));
    }
    put(static_cast<char>('0' + power / 10 % 10));
    put(static_cast<char>('0' + power % 10));
  }
  return {text.data(), size};
}

// The sign position and the forms that need no digits, or nothing.
std::optional<std::string> specialText(float value) {
  const char sign = std::signbit(value) && value != 0.0f ? '-' : ' ';
  if (value == 0.0f) {
    return std::string{sign, '0'};
  }
  if (!std::isfinite(value)) {
    return std::string(1, sign) + (std::isnan(value) ? "NaN" : "Inf");
  }
  return std::nullopt;
}

char signOf(float value) {
  return std::signbit(value) ? '-' : ' ';
}

}  // namespace

std::string formatNumber(float value) {
  if (std::optional<std::string> text = specialText(value)) {
    return *std::move(text);
  }
  const std::optional<Decimal> fast = roundedDecimalFast(value);
  return layoutNumber(signOf(value),
                      fast ? *fast : roundedDecimalExactly(value));
}

std::string formatNumberExactly(float value) {
  if (std::optional<std::string> text = specialText(value)) {
    return *std::move(text);
  }
  return layoutNumber(signOf(value), roundedDecimalExactly(value));
}

}  // namespace kalvoren
