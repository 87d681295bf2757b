#include "game/random.h"

#include <ctime>

namespace kalvoren {

namespace {

constexpr std::uint64_t kMultiplier = 0xFD43FD;
constexpr std::uint64_t kIncrement = 0xC39EC3;
constexpr std::uint32_t kStateMask = 0xFFFFFF;
constexpr double kStateRange = 16777216.0;  // 2^24
constexpr std::int32_t kHundredthsPerDay = 8640000;

RandomGenerator theGenerator;

// The local second of day of the last clock second looked up.
struct LocalSecond {
  bool known = false;
  std::time_t second = 0;
  std::int32_t secondOfDay = 0;
};

LocalSecond theLocalSecond;

// The C library's local time of `second`, safe from other threads' calls:
// Windows's C library names it localtime_s and takes its arguments the other
// way round.
void localTime(std::time_t second, tm& local) {
#ifdef _WIN32
  localtime_s(&local, &second);
#else
  localtime_r(&second, &local);
#endif
}

}  // namespace

float secondsFromHundredths(std::int32_t hundredths) {
  // Both operands are exact in a float (a day has fewer than 2^24
  // hundredths), so the one rounding of the division gives the nearest float.
  return static_cast<float>(hundredths) / 100.0f;
}

std::int32_t hundredthsSinceLocalMidnight(const timespec& now) {
  LocalSecond& last = theLocalSecond;
  // The offset from UTC changes only from one second to another, so the
  // local time of a second already looked up is still right: a burst of new
  // games asks the C library once.
  if (!last.known || last.second != now.tv_sec) {
    tm local{};
    localTime(now.tv_sec, local);
    last = {true,
            now.tv_sec,
            (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec};
  }
  std::int32_t hundredths = last.secondOfDay * 100 +
                            static_cast<std::int32_t>(now.tv_nsec / 10000000);
  // A leap second would reach past the last hundredth of the day.
  if (hundredths >= kHundredthsPerDay) {
    hundredths = kHundredthsPerDay - 1;
  }
  return hundredths;
}

float systemTimeOfDay() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return secondsFromHundredths(hundredthsSinceLocalMidnight(now));
}

RandomGenerator& randomGenerator() {
  return theGenerator;
}

void resetRandomGenerator() {
  theGenerator = RandomGenerator{};
  theLocalSecond = LocalSecond{};
}

double nextRandom() {
  const std::uint64_t next = theGenerator.state * kMultiplier + kIncrement;
  theGenerator.state = static_cast<std::uint32_t>(next) & kStateMask;
  return static_cast<double>(theGenerator.state) / kStateRange;
}

void reseedRandom(float secondsSinceMidnight) {
  // The builtin behind std::bit_cast, which the WebAssembly build's C++
  // library lacks.
  const auto pattern = __builtin_bit_cast(
      std::uint64_t, static_cast<double>(secondsSinceMidnight));
  const auto mixed =
      static_cast<std::uint32_t>(((pattern >> 32) ^ (pattern >> 48)) & 0xFFFF);
  theGenerator.state = (theGenerator.state & 0xFF) | (mixed << 8);
}

void reseedFromClock() {
  reseedRandom(theGenerator.timeOfDay());
}

}  // namespace kalvoren
