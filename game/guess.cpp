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
  // How often each letter of the secret is left for misplaced matches once
  // the exact ones have taken theirs. Which secret position pays for which
  // guess character never shows in the counts, so taking them greedily from
  // the left comes to the same as counting.
  std::array<std::uint8_t, 256> unpaid{};
  Feedback feedback;
  for (std::size_t i = 0; i < common; ++i) {
    if (guess[i] == secret[i]) {
      ++feedback.exactCount;
    } else {
      ++unpaid[static_cast<unsigned char>(secret[i])];
    }
  }
  for (std::size_t j = common; j < secret.size(); ++j) {
    ++unpaid[static_cast<unsigned char>(secret[j])];
  }
  for (std::size_t i = 0; i < guess.size(); ++i) {
    if (i < common && guess[i] == secret[i]) {
      continue;
    }
    std::uint8_t& left = unpaid[static_cast<unsigned char>(guess[i])];
    if (left > 0) {
      --left;
      ++feedback.misplacedCount;
    }
  }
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
