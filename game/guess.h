#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kalvoren {

constexpr char kGlyphExact = '\xFB';      // code page 437 251, square root
constexpr char kGlyphMisplaced = '\xEC';  // code page 437 236, infinity
constexpr char kGlyphAbsent = '\xF9';     // code page 437 249, bullet operator

struct Feedback {
  int exactCount = 0;
  int misplacedCount = 0;
  int absentCount = 0;

  bool operator==(const Feedback&) const = default;
};

// The secret holds only letters from "A" to "Z".
constexpr std::size_t kLetterCount = 26;

// How often each letter occurs in the secret ("A" first), counted once when
// it is drawn so that a guess counts only its own characters. A typed line
// holds at most 255 characters, so no count passes 255.
struct SecretLetters {
  std::array<std::uint8_t, kLetterCount> counts{};

  bool operator==(const SecretLetters&) const = default;
};

SecretLetters countSecretLetters(std::string_view secret);

// Exact matches first, then misplaced ones taken greedily from the left; each
// secret position pays for at most one guess character. `letters` counts
// `secret`.
Feedback evaluateGuess(std::string_view guess, std::string_view secret,
                       const SecretLetters& letters);

// The longest guess the prompt can pass: a typed line of 255 characters
// without its leading "-".
constexpr std::size_t kLongestGuess = 254;

// A feedback line in a buffer of its own, so that a guess allocates nothing
// however long the secret. Only the first `size` glyphs are set.
// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
struct FeedbackLine {
  std::array<char, kLongestGuess> glyphs;
  std::size_t size = 0;

  [[nodiscard]] std::string_view text() const {
    return {glyphs.data(), size};
  }
};

FeedbackLine formatFeedback(const Feedback& feedback);

}  // namespace kalvoren
