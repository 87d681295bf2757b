/*
 * Times number formatting and parsing separately, passing each result to DoNotOptimize so the
 * compiler cannot drop the call.
 */
#include <benchmark/benchmark.h>

#include <string_view>

#include "text/number_format.h"
#include "text/number_parse.h"

namespace {

void formatWholeNumber(benchmark::State& state) {
  float value = 1.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kalvoren::formatNumber(value));
    // Cycles through 1 to 60, all exact in a float, so the value stays whole.
    value = value < 60.0f ? value + 1.0f : 1.0f;
  }
}

BENCHMARK(formatWholeNumber);

// A length such as "#5.5" sets: no whole number, so its digits are worked out
// from the exact expansion.
void formatFraction(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(kalvoren::formatNumber(5.5f));
  }
}

BENCHMARK(formatFraction);

void formatExponentForm(benchmark::State& state) {
  for (auto _ : state) {
    // Seven digits ending at 10^-8, one place too small for plain notation: 1.234567E-02.
    benchmark::DoNotOptimize(kalvoren::formatNumber(0.01234567f));
  }
}

BENCHMARK(formatExponentForm);

void parseNumbers(benchmark::State& state) {
  constexpr std::string_view kTexts[] = {
      " 12 ", "5.5", "1 E 2", "&HFFFF&", "2.123456789012345678901"};
  // One iteration parses all five texts, so the reported time is their sum.
  for (auto _ : state) {
    for (std::string_view text : kTexts) {
      benchmark::DoNotOptimize(kalvoren::parseNumber(text));
    }
  }
}

BENCHMARK(parseNumbers);

}  // namespace
