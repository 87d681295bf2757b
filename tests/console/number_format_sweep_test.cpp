#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "console/number_format.h"

// Built optimised from the format's own source in every preset (see
// tests/CMakeLists.txt), so that ten million values take seconds even with
// the sanitizers.
namespace kalvoren {
namespace {

// The fast path must write what the exact path writes, byte for byte.
void expectExactText(float value) {
  ASSERT_EQ(formatNumber(value), formatNumberExactly(value))
      << std::bit_cast<std::uint32_t>(value);
}

TEST(FormatNumber, WritesEveryWholeNumberUpTo10ToThe7AsTheExactPathDoes) {
  for (std::int32_t whole = 0; whole <= 10000000; ++whole) {
    expectExactText(static_cast<float>(whole));
  }
  expectExactText(-1.0f);
  expectExactText(-9999999.0f);
}

TEST(FormatNumber, WritesRandomSinglesAndDoublesAsTheExactPathDoes) {
  std::mt19937_64 random(20261223);
  // Any bit pattern: every exponent, subnormals and both signs.
  std::uniform_int_distribution<std::uint32_t> pickBits;
  for (int round = 0; round < 1000000; ++round) {
    const auto value = std::bit_cast<float>(pickBits(random));
    if (std::isfinite(value)) {
      expectExactText(value);
    }
  }
  // Doubles as the length command narrows them: typed decimals such as 5.5
  // or 59.999996, ties of the seventh digit among them, and whole numbers
  // past 10^7.
  std::uniform_int_distribution<std::int64_t> pickUnits(-99999999, 99999999);
  std::uniform_int_distribution<int> pickPlaces(-12, 12);
  for (int round = 0; round < 1000000; ++round) {
    const double value = static_cast<double>(pickUnits(random)) *
                         std::pow(10.0, pickPlaces(random));
    expectExactText(static_cast<float>(value));
  }
}

}  // namespace
}  // namespace kalvoren
