#include "game/guess.h"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>

namespace kalvoren {
namespace {

// A letter's place among "A" to "Z"; any other character takes the place
// past them, which the secret never fills.
std::size_t letterIndex(char code) {
  const unsigned offset = static_cast<unsigned char>(code) - unsigned{'A'};
  return std::min(std::size_t{offset}, kLetterCount);
}

}  // namespace

SecretLetters countSecretLetters(std::string_view secret) {
  SecretLetters letters;
  for (const char code : secret) {
    assert(letterIndex(code) < kLetterCount);
    ++letters.counts[letterIndex(code)];
  }
  return letters;
}

Feedback evaluateGuess(std::string_view guess, std::string_view secret,
                       const SecretLetters& letters) {
  // The prompt loop passes a guess as long as the secret; should the lengths
  // ever differ, guess characters past the secret's end have no exact match.
  std::array<std::uint8_t, kLetterCount + 1> counts{};
  int exact = 0;
  for (std::size_t position = 0; position < guess.size(); ++position) {
    const char code = guess[position];
    if (position < secret.size() && code == secret[position]) {
      ++exact;
    }
    ++counts[letterIndex(code)];
  }
  // Which secret position pays for which guess character never shows in the
  // counts: a letter is shared as often as the smaller of its two counts, and
  // each exact match is one of those.
  int shared = 0;
  for (std::size_t letter = 0; letter < kLetterCount; ++letter) {
    shared += std::min(counts[letter], letters.counts[letter]);
  }
  return {exact, shared - exact, static_cast<int>(guess.size()) - shared};
}

FeedbackLine formatFeedback(const Feedback& feedback) {
  assert(feedback.exactCount + feedback.misplacedCount + feedback.absentCount <=
         static_cast<int>(kLongestGuess));
  FeedbackLine line;
  char* end = line.glyphs.data();
  end = std::fill_n(end, feedback.exactCount, kGlyphExact);
  end = std::fill_n(end, feedback.misplacedCount, kGlyphMisplaced);
  end = std::fill_n(end, feedback.absentCount, kGlyphAbsent);
  line.size = static_cast<std::size_t>(end - line.glyphs.data());
  return line;
}

}  // namespace kalvoren
