#pragma once

#include <array>
#include <cstddef>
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

// Exact matches first, then misplaced ones taken greedily from the left; each
// secret position pays for at most one guess character.
Feedback evaluateGuess(std::string_view guess, std::string_view secret);

// Codes that differ only in their low five bits, such as "@", "A" to "Z"
// and "[" to "_", form one block of 32.
constexpr unsigned kSecretBlockBits = 0xE0;

// A secret's letters counted once, when it is drawn, so that each guess pays
// only for its own. A secret whose codes all lie in one block of 32, as
// every secret the game draws does ("A" to "Z"), is counted by their low
// five bits; any other is counted again at every guess.
struct SecretLetters {
  bool inOneBlock = false;
  // The block's top three bits, and the secret's codes counted by their low
  // five bits.
  unsigned char block = 0;
  std::array<std::uint8_t, 32> counts{};

  bool operator==(const SecretLetters&) const = default;
};

SecretLetters countSecretLetters(std::string_view secret);

// evaluateGuess with the secret's letters counted already.
Feedback evaluateGuess(std::string_view guess, std::string_view secret,
                       const SecretLetters& letters);

std::string formatFeedback(const Feedback& feedback);

// The longest guess the prompt can pass: a typed line of 255 characters
// without its leading "-".
constexpr std::size_t kLongestGuess = 254;

// formatFeedback in a buffer of its own, so that the guess path allocates
// nothing however long the secret. Only the first `size` glyphs are ever
// read: the rest is left unset, so that a guess does not clear it all.
// NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init)
struct FeedbackLine {
  // Room for a word past the longest line: the glyphs are filled a word at
  // a time.
  std::array<char, kLongestGuess + 8> glyphs;
  std::size_t size = 0;

  [[nodiscard]] std::string_view text() const {
    return {glyphs.data(), size};
  }
};

FeedbackLine feedbackLine(const Feedback& feedback);

}  // namespace kalvoren
