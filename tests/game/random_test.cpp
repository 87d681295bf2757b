#include "game/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <tuple>
#include <utility>

namespace kalvoren {
namespace {

TEST(RandomGenerator, StartsAtItsFixedStateAndAdvancesByTheCongruence) {
  resetRandomGenerator();
  EXPECT_EQ(randomGenerator().state, 0x050000u);
  // 0x050000 * 0xFD43FD keeps only (5 * 0xFD43FD) & 0xFF = 0xF1 in bits 16-23:
  // 0xF10000 + 0xC39EC3 = 0x1B49EC3, mod 2^24 = 0xB49EC3 = 11837123.
  EXPECT_EQ(nextRandom(), 11837123.0 / 16777216.0);
  EXPECT_EQ(randomGenerator().state, 0xB49EC3u);
  // From 0 the next state is the increment itself.
  randomGenerator().state = 0;
  EXPECT_EQ(nextRandom(), 0xC39EC3 / 16777216.0);
}

TEST(RandomGenerator, NeverYieldsOne) {
  resetRandomGenerator();
  // (0xC4C4EC * 0xFD43FD + 0xC39EC3) mod 2^24 = 0xFFFFFF, the largest state.
  randomGenerator().state = 0xC4C4EC;
  EXPECT_EQ(nextRandom(), 1.0 - 1.0 / 16777216.0);
}

// The time widened to a double; bits 48-63 (sign, exponent, top of the
// fraction) XOR bits 32-47 replace bits 8-23 of the state.
TEST(RandomGenerator, ReseedMixesTheTimePatternIntoTheMiddleBits) {
  constexpr std::tuple<std::uint32_t, float, std::uint32_t> kCases[] = {
      // 0.0 is all zero bits: the middle of the state clears.
      {0x050000, 0.0f, 0x000000},
      // 1.0 = 0x3FF00000'00000000: 0x3FF0 ^ 0x0000 = 0x3FF0; low byte kept.
      {0x0500AB, 1.0f, 0x3FF0AB},
      // 43200.5 = 1010100011000000.1b = 1.0101000110000001b * 2^15, exponent
      // 1023 + 15 = 0x40E: bits 0x40E51810'00000000, 0x40E5 ^ 0x1810 = 0x58F5.
      {0x050000, 43200.5f, 0x58F500},
      // 0.01f widens to 0x3F847AE1'40000000: 0x3F84 ^ 0x7AE1 = 0x4565.
      {0x123456, 0.01f, 0x456556},
      // 86399.99f widens to 0x40F517FF'E0000000: 0x40F5 ^ 0x17FF = 0x570A.
      {0xFFFFFF, 86399.99f, 0x570AFF},
  };
  for (auto [before, time, after] : kCases) {
    resetRandomGenerator();
    randomGenerator().state = before;
    reseedRandom(time);
    EXPECT_EQ(randomGenerator().state, after) << time;
  }
}

TEST(RandomGenerator, ReseedFromClockReadsTheInjectedClock) {
  resetRandomGenerator();
  randomGenerator().timeOfDay = [] { return 43200.5f; };
  reseedFromClock();
  EXPECT_EQ(randomGenerator().state, 0x58F500u);
  resetRandomGenerator();
  EXPECT_EQ(randomGenerator().timeOfDay, &systemTimeOfDay);
}

TEST(TimeOfDay, IsTheNearestFloatToSecondsWithHundredths) {
  constexpr std::pair<std::int32_t, float> kCases[] = {
      {0, 0.0f},
      {1, 0.01f},
      {4320050, 43200.5f},
      {3723075, 37230.75f},
      {8639999, 86399.99f},
  };
  for (auto [hundredths, seconds] : kCases) {
    EXPECT_EQ(secondsFromHundredths(hundredths), seconds) << hundredths;
  }
}

TEST(TimeOfDay, SystemClockGivesWholeHundredthsOfTheDay) {
  const float seconds = systemTimeOfDay();
  EXPECT_GE(seconds, 0.0f);
  EXPECT_LT(seconds, 86400.0f);
  const auto hundredths =
      static_cast<std::int32_t>(std::lround(seconds * 100.0));
  EXPECT_EQ(secondsFromHundredths(hundredths), seconds);
}

TEST(TimeOfDay, GivesTheLocalTimeOfEveryInstantAcrossAnOffsetChange) {
  // Central European time, no time zone files needed: summer time begins
  // at 01:00 UTC on 29 March 2026, when 02:00 local becomes 03:00.
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  constexpr std::time_t kChange = 1774746000;
  constexpr std::pair<std::time_t, long> kInstants[] = {
      {kChange - 1, 0},
      {kChange - 1, 990000000},
      {kChange, 0},
      {kChange, 0},
      {kChange, 500000000},
      {kChange - 1, 10000000},
      {kChange + 86400, 0},
  };
  resetRandomGenerator();
  for (auto [second, nanoseconds] : kInstants) {
    tm local{};
    localtime_r(&second, &local);
    const std::int32_t expected =
        ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * 100 +
        static_cast<std::int32_t>(nanoseconds / 10000000);
    EXPECT_EQ(hundredthsSinceLocalMidnight({second, nanoseconds}), expected)
        << second << " " << nanoseconds;
  }
  EXPECT_EQ(hundredthsSinceLocalMidnight({kChange - 1, 0}), 2 * 360000 - 100)
      << "one second before 02:00";
  EXPECT_EQ(hundredthsSinceLocalMidnight({kChange, 0}), 3 * 360000);
}

}  // namespace
}  // namespace kalvoren
