#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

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

// Time per guess against the secret's length: random secrets and guesses
// over A to Z, so that repeats fall as in play, each secret's letters counted
// once as when it is drawn. Linear evaluation takes about twice as long at
// 60 as at 30.
void evaluateGuessOfLength(benchmark::State& state) {
  const auto length = static_cast<std::size_t>(state.range(0));
  std::mt19937 random(20261223);
  std::uniform_int_distribution<int> pickLetter('A', 'Z');
  constexpr std::size_t kPairs = 64;

  struct Pair {
    std::string secret;
    std::string guess;
    kalvoren::SecretLetters letters;
  };

  std::vector<Pair> pairs(kPairs);
  for (auto& pair : pairs) {
    for (std::size_t i = 0; i < length; ++i) {
      pair.secret.push_back(static_cast<char>(pickLetter(random)));
      pair.guess.push_back(static_cast<char>(pickLetter(random)));
    }
    pair.letters = kalvoren::countSecretLetters(pair.secret);
  }
  std::size_t next = 0;
  for (auto _ : state) {
    const Pair& pair = pairs[next++ % kPairs];
    benchmark::DoNotOptimize(
        kalvoren::evaluateGuess(pair.guess, pair.secret, pair.letters));
  }
}

BENCHMARK(evaluateGuessOfLength)->Arg(15)->Arg(30)->Arg(60);

// The feedback line of a default-length guess, as the loop writes it.
void formatDefaultFeedback(benchmark::State& state) {
  const kalvoren::Feedback feedback{3, 4, 3};
  for (auto _ : state) {
    benchmark::DoNotOptimize(kalvoren::formatFeedback(feedback));
  }
}

BENCHMARK(formatDefaultFeedback);

}  // namespace
