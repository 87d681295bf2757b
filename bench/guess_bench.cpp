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
  const kalvoren::SecretLetters letters = kalvoren::countSecretLetters(secret);
  for (auto _ : state) {
    benchmark::DoNotOptimize(kalvoren::evaluateGuess(guess, secret, letters));
  }
}

BENCHMARK(evaluateDefaultGuess);

// The longest secret, all one letter: the guess takes its count down to
// nothing.
void evaluateLongestGuess(benchmark::State& state) {
  const std::string secret(60, 'A');
  const std::string guess = std::string(30, 'B') + std::string(30, 'A');
  const kalvoren::SecretLetters letters = kalvoren::countSecretLetters(secret);
  for (auto _ : state) {
    benchmark::DoNotOptimize(kalvoren::evaluateGuess(guess, secret, letters));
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
  // More pairs than the processor can learn the outcomes of, as in play,
  // where every guess is new.
  constexpr std::size_t kPairs = 1024;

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

// The feedback line of a default-length guess and of the longest, as the
// loop writes it.
void formatFeedbackOfLength(benchmark::State& state) {
  const auto length = static_cast<int>(state.range(0));
  const kalvoren::Feedback feedback{
      length / 3, length / 3, length - length / 3 * 2};
  for (auto _ : state) {
    benchmark::DoNotOptimize(kalvoren::formatFeedback(feedback));
  }
}

BENCHMARK(formatFeedbackOfLength)->Arg(10)->Arg(60);

}  // namespace
