#include "game/guess.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>

namespace kalvoren {
namespace {

// A typed line holds at most 255 characters, so no guess is longer, and a
// count of one letter never passes 255.
[[maybe_unused]] constexpr std::size_t kLongestText = 255;

}  // namespace

Feedback evaluateGuess(std::string_view guess, std::string_view secret) {
  // The prompt loop passes a guess as long as the secret; should the lengths
  // ever differ, guess characters past the secret's end have no exact match.
  assert(guess.size() <= kLongestText && secret.size() <= kLongestText);
  const std::size_t common = std::min(guess.size(), secret.size());
  // Which secret position pays for which guess character never shows in the
  // counts, so taking them greedily from the left comes to the same as
  // pairing letters as they come: `waiting` is how many secret letters
  // (above 0) or guess letters (below 0) of each byte are still unpaired
  // after the exact matches, and a letter that finds one of the other side
  // waiting is a misplaced match.
  std::array<std::int16_t, 256> waiting{};
  Feedback feedback;
  int misplaced = 0;
  const auto addSecret = [&](unsigned char letter) {
    misplaced += waiting[letter] < 0 ? 1 : 0;
    ++waiting[letter];
  };
  const auto addGuess = [&](unsigned char letter) {
    misplaced += waiting[letter] > 0 ? 1 : 0;
    --waiting[letter];
  };
  for (std::size_t i = 0; i < common; ++i) {
    const auto wanted = static_cast<unsigned char>(secret[i]);
    const auto given = static_cast<unsigned char>(guess[i]);
    if (wanted == given) {
      ++feedback.exactCount;
    } else {
      addSecret(wanted);
      addGuess(given);
    }
  }
  for (std::size_t j = common; j < secret.size(); ++j) {
    addSecret(static_cast<unsigned char>(secret[j]));
  }
  for (std::size_t i = common; i < guess.size(); ++i) {
    addGuess(static_cast<unsigned char>(guess[i]));
  }
  feedback.misplacedCount = misplaced;
  feedback.absentCount = static_cast<int>(guess.size()) - feedback.exactCount -
                         feedback.misplacedCount;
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

// Counts past the buffer cannot come from a guess; they are cut short.
FeedbackLine feedbackLine(const Feedback& feedback) {
  FeedbackLine line;
  auto append = [&line](int count, char glyph) {
    const std::size_t room = line.glyphs.size() - line.size;
    const std::size_t copies =
        std::min(static_cast<std::size_t>(std::max(count, 0)), room);
    std::fill_n(line.glyphs.begin() + static_cast<std::ptrdiff_t>(line.size),
                copies,
                glyph);
    line.size += copies;
  };
  append(feedback.exactCount, kGlyphExact);
  append(feedback.misplacedCount, kGlyphMisplaced);
  append(feedback.absentCount, kGlyphAbsent);
  return line;
}

}  // namespace kalvoren
