#include <benchmark/benchmark.h>

#include <string>

#include "game/guess.h"

namespace {

void evaluateDefaultGuess(benchmark::State& state) {
  const std::string secret = "FWJCKLWOCA";
  const std::string guess = "AWCJKKLOWF";
  for (auto _ : state) {
    benchmark::DoNotOptimize(kalvoren::evaluateGuess(guess, secret));
  }
}

BENCHMARK(evaluateDefaultGuess);

// The longest secret, with repeats that make the misplaced pass scan far.
void evaluateLongestGuess(benchmark::State& state) {
  const std::string secret(60, 'A');
  const std::string guess = std::string(30, 'B') + std::string(30, 'A');
  for (auto _ : state) {
    benchmark::DoNotOptimize(kalvoren::evaluateGuess(guess, secret));
  }
}

BENCHMARK(evaluateLongestGuess);

// The feedback line of a default-length guess, as the loop writes it.
void formatDefaultFeedback(benchmark::State& state) {
  const kalvoren::Feedback feedback{3, 4, 3};
  for (auto _ : state) {
    benchmark::DoNotOptimize(kalvoren::formatFeedback(feedback));
  }
}

BENCHMARK(formatDefaultFeedback);

}  // namespace
