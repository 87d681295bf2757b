#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>

#include "tests/support/number_format_rule.h"
#include "text/number_format.h"

// Built optimised from the format's own source in every preset (see
// tests/CMakeLists.txt), so that ten million values take seconds even with
// the sanitizers.
namespace kalvoren {
namespace {

::testing::AssertionResult writesTheRulesText(float value) {
  const std::string text = formatNumber(value);
  const std::string expected = formatNumberByRule(value);
  if (text == expected) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << '"' << text << "\" instead of \"" << expected << "\" for the bits "
         << std::hex << std::bit_cast<std::uint32_t>(value);
}

// Every whole number up to 10^7, where formatNumber takes its digits as they
// stand, and the negative ones near both ends, one range a row.
TEST(FormatNumber, WritesTheWholeNumbersAsTheRuleDoes) {
  constexpr std::pair<std::int32_t, std::int32_t> kRanges[] = {
      {-10000001, -9999990},
      {-1000, -1},
      {0, 10000001},
  };
  for (auto [first, last] : kRanges) {
    for (std::int32_t whole = first; whole <= last; ++whole) {
      ASSERT_TRUE(writesTheRulesText(static_cast<float>(whole)));
    }
  }
}

TEST(FormatNumber, WritesRandomSinglesAndDoublesAsTheRuleDoes) {
  std::mt19937_64 random(20261223);
  // Any bit pattern: every exponent, subnormals and both signs.
  std::uniform_int_distribution<std::uint32_t> pickBits;
  for (int round = 0; round < 1000000; ++round) {
    const auto value = std::bit_cast<float>(pickBits(random));
    if (std::isfinite(value)) {
      ASSERT_TRUE(writesTheRulesText(value));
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
    ASSERT_TRUE(writesTheRulesText(static_cast<float>(value)));
  }
}

}  // namespace
}  // namespace kalvoren
