#pragma once

#include <cstdint>
#include <ctime>

namespace kalvoren {

// The local time of day, seconds since midnight, truncated to hundredths.
float systemTimeOfDay();

// Hundredths of a second since local midnight at the instant `now`.
std::int32_t hundredthsSinceLocalMidnight(const timespec& now);

// A count of hundredths of a second as seconds: the float nearest to the
// decimal value, so 8639999 gives the float nearest to 86399.99.
float secondsFromHundredths(std::int32_t hundredths);

// The 24-bit linear congruential generator the secret is drawn with.
struct RandomGenerator {
  std::uint32_t state = 0x050000;
  // Seconds since local midnight with hundredths; replaced by tests.
  float (*timeOfDay)() = systemTimeOfDay;
};

RandomGenerator& randomGenerator();

// A fresh generator reading the system clock.
void resetRandomGenerator();

// Advances the state and returns it as a real in [0, 1).
double nextRandom();

// Replaces bits 8 to 23 of the state with a mix of the time's bit pattern.
void reseedRandom(float secondsSinceMidnight);

// Re-seeds from the generator's clock.
void reseedFromClock();

}  // namespace kalvoren
