#include "game/guess.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <cstring>

namespace kalvoren {
namespace {

// A typed line holds at most 255 characters, so no guess is longer, and a
// count of one letter never passes 255.
[[maybe_unused]] constexpr std::size_t kLongestText = 255;

// Up to this length a guess is paid for character by character; a longer
// one by comparing counts, whose fixed cost is then the smaller.
constexpr std::size_t kShortGuess = 24;

// A short guess: the secret's unpaired letters are counted, and each open
// guess character takes one of its own if any is left. `exactCount` gets
// the exact matches.
int misplacedByPositions(std::string_view guess, std::string_view secret,
                         int& exactCount) {
  const std::size_t common = std::min(guess.size(), secret.size());
  // Counted here, not through the reference: a count in memory would be
  // read again after every store to the byte counts, which may alias it.
  int exact = 0;
  std::array<std::uint8_t, 256> secretLeft{};
  for (std::size_t i = 0; i < common; ++i) {
    if (guess[i] == secret[i]) {
      ++exact;
    } else {
      ++secretLeft[static_cast<unsigned char>(secret[i])];
    }
  }
  for (std::size_t j = common; j < secret.size(); ++j) {
    ++secretLeft[static_cast<unsigned char>(secret[j])];
  }
  int misplaced = 0;
  for (std::size_t i = 0; i < guess.size(); ++i) {
    if (i < common && guess[i] == secret[i]) {
      continue;
    }
    std::uint8_t& left = secretLeft[static_cast<unsigned char>(guess[i])];
    if (left > 0) {
      --left;
      ++misplaced;
    }
  }
  exactCount = exact;
  return misplaced;
}

// A longer guess: the secret's and the guess's unpaired letters are
// counted, and each byte pays the smaller of its two counts, in a plain
// loop over all 256 that the optimiser does many at a time. `exactCount`
// gets the exact matches.
int misplacedByCounts(std::string_view guess, std::string_view secret,
                      int& exactCount) {
  const std::size_t common = std::min(guess.size(), secret.size());
  int exact = 0;  // as in misplacedByPositions
  std::array<std::uint8_t, 256> secretLeft{};
  std::array<std::uint8_t, 256> guessLeft{};
  for (std::size_t i = 0; i < common; ++i) {
    const auto wanted = static_cast<unsigned char>(secret[i]);
    const auto given = static_cast<unsigned char>(guess[i]);
    if (wanted == given) {
      ++exact;
    } else {
      ++secretLeft[wanted];
      ++guessLeft[given];
    }
  }
  for (std::size_t j = common; j < secret.size(); ++j) {
    ++secretLeft[static_cast<unsigned char>(secret[j])];
  }
  for (std::size_t i = common; i < guess.size(); ++i) {
    ++guessLeft[static_cast<unsigned char>(guess[i])];
  }
  int misplaced = 0;
  for (std::size_t byte = 0; byte < secretLeft.size(); ++byte) {
    misplaced += std::min(secretLeft[byte], guessLeft[byte]);
  }
  exactCount = exact;
  return misplaced;
}

}  // namespace

Feedback evaluateGuess(std::string_view guess, std::string_view secret) {
  // The prompt loop passes a guess as long as the secret; should the lengths
  // ever differ, guess characters past the secret's end have no exact match.
  assert(guess.size() <= kLongestText && secret.size() <= kLongestText);
  // Which secret position pays for which guess character never shows in
  // the counts, so taking them greedily from the left comes to the same as
  // counting the letters left unpaired once the exact matches have taken
  // theirs.
  Feedback feedback;
  feedback.misplacedCount =
      guess.size() <= kShortGuess
          ? misplacedByPositions(guess, secret, feedback.exactCount)
          : misplacedByCounts(guess, secret, feedback.exactCount);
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
    const std::size_t room = kLongestGuess - line.size;
    const std::size_t copies =
        std::min(static_cast<std::size_t>(std::max(count, 0)), room);
    // Eight copies at a time; the last word may pass the run's end, where
    // the next run, or nothing that is read, goes.
    const std::uint64_t word =
        0x0101010101010101u * static_cast<unsigned char>(glyph);
    for (std::size_t done = 0; done < copies; done += sizeof word) {
      std::memcpy(line.glyphs.data() + line.size + done, &word, sizeof word);
    }
    line.size += copies;
  };
  append(feedback.exactCount, kGlyphExact);
  append(feedback.misplacedCount, kGlyphMisplaced);
  append(feedback.absentCount, kGlyphAbsent);
  return line;
}

}  // namespace kalvoren
