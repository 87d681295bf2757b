#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "text/number_format.h"

// Built optimised from the format's own source in every preset (see
// tests/CMakeLists.txt), so that ten million values take seconds even with
// the sanitizers.
namespace kalvoren {
namespace {

// The fast path must write what the exact path writes, byte for byte.
::testing::AssertionResult writesTheExactText(float value) {
  const std::string text = formatNumber(value);
  const std::string exact = formatNumberExactly(value);
  if (text == exact) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << '"' << text << "\" instead of \"" << exact << "\" for the bits "
         << std::hex << std::bit_cast<std::uint32_t>(value);
}

// The whole numbers from `first` up to and including `last`.
void sweepWholeNumbers(std::int32_t first, std::int32_t last) {
  for (std::int32_t whole = first; whole <= last; ++whole) {
    ASSERT_TRUE(writesTheExactText(static_cast<float>(whole)));
  }
}

// Every whole number up to 10^7, in five tests that a test run can take side
// by side.
TEST(FormatNumber, WritesTheWholeNumbersUpTo2MillionAsTheExactPathDoes) {
  sweepWholeNumbers(0, 2000000);
  ASSERT_TRUE(writesTheExactText(-1.0f));
}

TEST(FormatNumber, WritesTheWholeNumbersUpTo4MillionAsTheExactPathDoes) {
  sweepWholeNumbers(2000001, 4000000);
}

TEST(FormatNumber, WritesTheWholeNumbersUpTo6MillionAsTheExactPathDoes) {
  sweepWholeNumbers(4000001, 6000000);
}

TEST(FormatNumber, WritesTheWholeNumbersUpTo8MillionAsTheExactPathDoes) {
  sweepWholeNumbers(6000001, 8000000);
}

TEST(FormatNumber, WritesTheWholeNumbersUpTo10MillionAsTheExactPathDoes) {
  sweepWholeNumbers(8000001, 10000000);
  ASSERT_TRUE(writesTheExactText(-9999999.0f));
}

TEST(FormatNumber, WritesRandomSinglesAndDoublesAsTheExactPathDoes) {
  std::mt19937_64 random(20261223);
  // Any bit pattern: every exponent, subnormals and both signs.
  std::uniform_int_distribution<std::uint32_t> pickBits;
  for (int round = 0; round < 1000000; ++round) {
    const auto value = std::bit_cast<float>(pickBits(random));
    if (std::isfinite(value)) {
      ASSERT_TRUE(writesTheExactText(value));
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
    ASSERT_TRUE(writesTheExactText(static_cast<float>(value)));
  }
}

}  // namespace
}  // namespace kalvoren
