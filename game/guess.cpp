#include "game/guess.h"

#include <cstddef>

namespace kalvoren {

SecretLetters countSecretLetters(std::string_view secret) {
  SecretLetters letters;
  for (const char code : secret) {
    ++letters.counts[static_cast<unsigned char>(code)];
  }
  return letters;
}

Feedback evaluateGuess(std::string_view guess, std::string_view secret,
                       const SecretLetters& letters) {
  // Which secret position pays for which guess character never shows in the
  // counts: each guess character takes one of the secret's characters of its
  // code while any is left, and an exact match is one of those taken. The
  // prompt loop passes a guess as long as the secret; should the lengths ever
  // differ, guess characters past the secret's end have no exact match.
  std::array<std::uint8_t, 256> left = letters.counts;
  int exact = 0;
  int shared = 0;
  for (std::size_t position = 0; position < guess.size(); ++position) {
    const char code = guess[position];
    if (position < secret.size() && code == secret[position]) {
      ++exact;
    }
    std::uint8_t& count = left[static_cast<unsigned char>(code)];
    if (count > 0) {
      --count;
      ++shared;
    }
  }
  return {exact, shared - exact, static_cast<int>(guess.size()) - shared};
}

std::string formatFeedback(const Feedback& feedback) {
  std::string line;
  line.append(static_cast<std::size_t>(feedback.exactCount), kGlyphExact);
  line.append(static_cast<std::size_t>(feedback.misplacedCount),
              kGlyphMisplaced);
  line.append(static_cast<std::size_t>(feedback.absentCount), kGlyphAbsent);
  return line;
}

}  // namespace kalvoren
