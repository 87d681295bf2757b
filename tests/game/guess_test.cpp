#include "game/guess.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace kalvoren {
namespace {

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
  };
  for (const auto& testCase : kCases) {
    EXPECT_EQ(evaluateGuess(testCase.guess, testCase.secret), testCase.feedback)
        << testCase.secret << " / " << testCase.guess;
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
    EXPECT_EQ(formatFeedback(feedback), line);
  }
}

}  // namespace
}  // namespace kalvoren
