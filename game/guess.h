#pragma once

#include <array>
#include <cstdint>
#include <string>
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

// How often each code occurs in the secret, counted once when it is drawn so
// that a guess counts only its own characters. A typed line holds at most 255
// characters, so no count passes 255.
struct SecretLetters {
  std::array<std::uint8_t, 256> counts{};

  bool operator==(const SecretLetters&) const = default;
};

SecretLetters countSecretLetters(std::string_view secret);

// Exact matches first, then misplaced ones taken greedily from the left; each
// secret position pays for at most one guess character. `letters` counts
// `secret`.
Feedback evaluateGuess(std::string_view guess, std::string_view secret,
                       const SecretLetters& letters);

std::string formatFeedback(const Feedback& feedback);

}  // namespace kalvoren
