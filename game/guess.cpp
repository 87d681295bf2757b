#include "game/guess.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

namespace kalvoren {
namespace {

// A typed line holds at most 255 characters, so no guess is longer, and a
// count of one letter never passes 255.
[[maybe_unused]] constexpr std::size_t kLongestText = 255;

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kLowSevenBits = kOnes * 0x7f;

// How many bytes of `word` are 0.
int zeroBytes(std::uint64_t word) {
  // A byte's high bit ends up set once its low seven bits carry into it
  // or it was set already: it stays clear in a zero byte only.
  const std::uint64_t nonZero =
      ((word & kLowSevenBits) + kLowSevenBits) | word | kLowSevenBits;
  // The product adds each byte's 0 or 1 into the top byte.
  return static_cast<int>((((~nonZero) >> 7) * kOnes) >> 56);
}

// How many positions both hold the same character at, eight at a time.
int exactMatches(std::string_view guess, std::string_view secret) {
  const std::size_t common = std::min(guess.size(), secret.size());
  const auto differences = [&](std::size_t at) {
    std::uint64_t guessWord = 0;
    std::uint64_t secretWord = 0;
    std::memcpy(&guessWord, guess.data() + at, sizeof guessWord);
    std::memcpy(&secretWord, secret.data() + at, sizeof secretWord);
    return guessWord ^ secretWord;
  };
  if (common < sizeof(std::uint64_t)) {
    int exact = 0;
    for (std::size_t at = 0; at < common; ++at) {
      exact += static_cast<int>(guess[at] == secret[at]);
    }
    return exact;
  }
  int exact = 0;
  std::size_t at = 0;
  for (; common - at > sizeof(std::uint64_t); at += sizeof(std::uint64_t)) {
    exact += zeroBytes(differences(at));
  }
  // The last word ends where the texts end; the bytes it shares with the
  // one before, its low ones, are counted already and are made to differ.
  static_assert(std::endian::native == std::endian::little);
  const std::size_t last = common - sizeof(std::uint64_t);
  const std::size_t counted = at - last;
  const std::uint64_t countedBytes =
      counted == 0 ? 0 : kOnes >> (8 * (sizeof(std::uint64_t) - counted));
  return exact + zeroBytes(differences(last) | countedBytes);
}

// How many characters of the guess a secret of any codes has one of its
// own for, wherever they stand: each guess character takes one of the
// secret's characters of its code while any is left, with no branch on the
// letters, so that no guess costs a misprediction per letter.
int sharedCharacters(std::string_view guess, std::string_view secret) {
  std::array<std::uint8_t, 256> left{};
  for (const char code : secret) {
    ++left[static_cast<unsigned char>(code)];
  }
  int shared = 0;
  for (const char code : guess) {
    std::uint8_t& count = left[static_cast<unsigned char>(code)];
    const bool taken = count != 0;
    count = static_cast<std::uint8_t>(count - static_cast<int>(taken));
    shared += static_cast<int>(taken);
  }
  return shared;
}

// A guess's codes of the secret's block are counted by their low five bits;
// every other code, which no secret character matches, takes the row past
// them (below), which counts nothing.
constexpr unsigned kOtherCodes = 32;

// Sixteen byte counts side by side, added and compared sixteen at a time in
// registers (GCC's and Clang's vector type; a target without vectors gets
// the same sums byte by byte).
using Lanes = std::uint8_t __attribute__((vector_size(16)));

Lanes lanesAt(const std::uint8_t* bytes) {
  Lanes lanes;
  std::memcpy(&lanes, bytes, sizeof lanes);
  return lanes;
}

// Row n adds one to count n, and the row past them adds nothing: a guess
// character adds its whole row, so that the counts stay in registers and no
// count is stored a byte at a time and read back as a word.
constexpr auto kCountRows = [] {
  std::array<std::array<std::uint8_t, 32>, kOtherCodes + 1> rows{};
  for (std::size_t low = 0; low < kOtherCodes; ++low) {
    rows[low][low] = 1;
  }
  return rows;
}();

// The same as sharedCharacters for a secret counted in one block: the
// characters shared of each code are the smaller of its two counts, summed
// over the block's 32 codes with no branch.
int sharedCharacters(std::string_view guess, const SecretLetters& letters) {
  Lanes low{};
  Lanes high{};
  for (const char code : guess) {
    const auto& row = kCountRows[std::min(
        static_cast<unsigned>(static_cast<unsigned char>(code) ^ letters.block),
        kOtherCodes)];
    low += lanesAt(row.data());
    high += lanesAt(row.data() + 16);
  }
  const Lanes secretLow = lanesAt(letters.counts.data());
  const Lanes secretHigh = lanesAt(letters.counts.data() + 16);
  const Lanes shared = (low < secretLow ? low : secretLow) +
                       (high < secretHigh ? high : secretHigh);
  // The sum is at most the guess's length, 254: no byte of it, nor any sum
  // of bytes on the way, carries into the next one.
  std::array<std::uint64_t, 2> words{};
  std::memcpy(words.data(), &shared, sizeof shared);
  return static_cast<int>(((words[0] + words[1]) * kOnes) >> 56);
}

}  // namespace

SecretLetters countSecretLetters(std::string_view secret) {
  SecretLetters letters;
  letters.block = static_cast<unsigned char>(
      secret.empty()
          ? 0
          : static_cast<unsigned char>(secret[0]) & kSecretBlockBits);
  unsigned outside = 0;
  for (const char code : secret) {
    outside |=
        (static_cast<unsigned char>(code) & kSecretBlockBits) ^ letters.block;
    ++letters.counts[static_cast<unsigned char>(code) & ~kSecretBlockBits];
  }
  letters.inOneBlock = outside == 0;
  if (!letters.inOneBlock) {
    return {};
  }
  return letters;
}

Feedback evaluateGuess(std::string_view guess, std::string_view secret) {
  return evaluateGuess(guess, secret, countSecretLetters(secret));
}

Feedback evaluateGuess(std::string_view guess, std::string_view secret,
                       const SecretLetters& letters) {
  // The prompt loop passes a guess as long as the secret; should the lengths
  // ever differ, guess characters past the secret's end have no exact match.
  assert(guess.size() <= kLongestText && secret.size() <= kLongestText);
  // Which secret position pays for which guess character never shows in
  // the counts. An exact match adds one to both counts of its character,
  // and so one to their smaller: what the exact pass leaves is what is
  // shared beyond the exact matches, however the greedy pass pairs it.
  Feedback feedback;
  feedback.exactCount = exactMatches(guess, secret);
  const int shared = letters.inOneBlock ? sharedCharacters(guess, letters)
                                        : sharedCharacters(guess, secret);
  feedback.misplacedCount = shared - feedback.exactCount;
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
