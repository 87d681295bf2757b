#include "game/guess.h"

#include <array>
#include <cassert>

namespace kalvoren {
namespace {

// A typed line holds at most 255 characters, so no guess is longer.
constexpr std::size_t kMaxMarks = 256;

}  // namespace

Feedback evaluateGuess(std::string_view guess, std::string_view secret) {
  // The prompt loop passes a guess as long as the secret; should the lengths
  // ever differ, guess characters past the secret's end simply find no match.
  const std::size_t length = guess.size();
  assert(length <= kMaxMarks && secret.size() <= kMaxMarks);
  std::array<bool, kMaxMarks> guessUsed{};
  std::array<bool, kMaxMarks> secretUsed{};
  Feedback feedback;

  for (std::size_t i = 0; i < length && i < secret.size(); ++i) {
    if (guess[i] == secret[i]) {
      ++feedback.exactCount;
      guessUsed[i] = true;
      secretUsed[i] = true;
    }
  }
  for (std::size_t i = 0; i < length; ++i) {
    if (guessUsed[i]) {
      continue;
    }
    for (std::size_t j = 0; j < secret.size(); ++j) {
      if (!secretUsed[j] && secret[j] == guess[i]) {
        ++feedback.misplacedCount;
        guessUsed[i] = true;
        secretUsed[j] = true;
        break;
      }
    }
  }
  for (std::size_t i = 0; i < length; ++i) {
    if (!guessUsed[i]) {
      ++feedback.absentCount;
    }
  }
  return feedback;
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
