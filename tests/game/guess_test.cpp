#include "game/guess.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalvoren {
namespace {

Feedback evaluate(std::string_view guess, std::string_view secret) {
  return evaluateGuess(guess, secret, countSecretLetters(secret));
}

struct EvaluationCase {
  std::string_view secret;
  std::string_view guess;
  Feedback feedback;
};

TEST(EvaluateGuess, TakesExactMatchesFirstThenMisplacedFromTheLeft) {
  constexpr EvaluationCase kCases[] = {
      // Guess position 2 takes secret position 3, guess position 3 position 2.
      {"AAB", "ABA", {1, 2, 0}},
      // The secret's only A pays for the exact match and nothing more.
      {"ABC", "AAA", {1, 0, 2}},
      {"ABCD", "DCBA", {0, 4, 0}},
      {"ABC", "1-?", {0, 0, 3}},
      // The help screen's example guess.
      {"FZZJZZZZZW", "FWJCKLWOCA", {1, 2, 7}},
      // An exact match later in the line is not stolen by an earlier guess.
      {"AB", "BB", {1, 0, 1}},
      {"ABCA", "AAAA", {2, 0, 2}},
      {"AAAB", "BAAA", {2, 2, 0}},
      {"AABB", "BBAA", {0, 4, 0}},
      // Each secret position pays once, taken from the left.
      {"XAXA", "AAYY", {1, 1, 2}},
      {"QQQQWWWWEE", "QWERTYQWER", {3, 3, 4}},
      {"ABCDEFGHIJ", "ABCDEFGHIJ", {10, 0, 0}},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ZYXWVUTSRQPONMLKJIHGFEDCBA", {0, 26, 0}},
      // Guess codes next to the letters, and ones that differ from a letter
      // in one bit ("a", and "A" with the high bit set), match nothing.
      {"AAZZ", "@[a\xC1", {0, 0, 4}},
      {"AZZA", "A[ZA", {3, 0, 1}},
  };
  for (const auto& testCase : kCases) {
    EXPECT_EQ(evaluate(testCase.guess, testCase.secret), testCase.feedback)
        << testCase.secret << " / " << testCase.guess;
  }
}

// The rules as written: marks for both sides, an exact pass, then each free
// guess position takes the first free secret position with its character.
Feedback evaluateByMarks(std::string_view guess, std::string_view secret) {
  std::vector<bool> guessUsed(guess.size());
  std::vector<bool> secretUsed(secret.size());
  Feedback feedback;
  for (std::size_t i = 0; i < guess.size() && i < secret.size(); ++i) {
    if (guess[i] == secret[i]) {
      ++feedback.exactCount;
      guessUsed[i] = secretUsed[i] = true;
    }
  }
  for (std::size_t i = 0; i < guess.size(); ++i) {
    for (std::size_t j = 0; j < secret.size() && !guessUsed[i]; ++j) {
      if (!secretUsed[j] && secret[j] == guess[i]) {
        ++feedback.misplacedCount;
        guessUsed[i] = secretUsed[j] = true;
      }
    }
    if (!guessUsed[i]) {
      ++feedback.absentCount;
    }
  }
  return feedback;
}

TEST(EvaluateGuess, CountsAsTheMarksDoForRandomGuesses) {
  std::mt19937 random(20261223);
  std::uniform_int_distribution<int> pickLength(0, 60);
  // And now and then a secret as long as a typed line allows.
  std::uniform_int_distribution<int> pickLongLength(61, 254);
  std::uniform_int_distribution<int> pickSpan(1, 26);
  for (int round = 0; round < 5000; ++round) {
    // Few letters make many repeats; now and then a guess of another length
    // or with bytes outside the letters.
    const int span = pickSpan(random);
    std::uniform_int_distribution<int> pickCode(0, span - 1);
    const auto length = static_cast<std::size_t>(
        round % 10 == 0 ? pickLongLength(random) : pickLength(random));
    const std::size_t guessLength =
        round % 50 == 0 ? static_cast<std::size_t>(pickLength(random)) : length;
    std::string secret;
    std::string guess;
    for (std::size_t i = 0; i < length; ++i) {
      secret.push_back(static_cast<char>('A' + pickCode(random)));
    }
    for (std::size_t i = 0; i < guessLength; ++i) {
      const int code = pickCode(random);
      guess.push_back(
          round % 7 == 0 && i % 5 == 0 ? static_cast<char>(0x80 | ('A' + code))
          : round % 3 == 0 && i % 3 == 0 ? static_cast<char>('0' + code % 10)
                                         : static_cast<char>('A' + code));
    }
    ASSERT_EQ(evaluate(guess, secret), evaluateByMarks(guess, secret))
        << secret << " / " << guess;
  }
}

TEST(FormatFeedback, WritesExactThenMisplacedThenAbsentGlyphs) {
  constexpr std::pair<Feedback, std::string_view> kCases[] = {
      {{1, 2, 7}, "\xFB\xEC\xEC\xF9\xF9\xF9\xF9\xF9\xF9\xF9"},
      {{0, 4, 0}, "\xEC\xEC\xEC\xEC"},
      {{2, 0, 1}, "\xFB\xFB\xF9"},
      {{0, 0, 0}, ""},
  };
  for (auto [feedback, line] : kCases) {
    EXPECT_EQ(formatFeedback(feedback).text(), line);
  }
  // The longest line a guess can have.
  EXPECT_EQ(formatFeedback({200, 50, 4}).text(),
            std::string(200, '\xFB') + std::string(50, '\xEC') +
                std::string(4, '\xF9'));
}

}  // namespace
}  // namespace kalvoren
