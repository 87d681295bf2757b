#include <string>
#include <string_view>
#include <utility>

#include "game/game.h"
#include "screen/console.h"
#include "text/number_parse.h"

namespace kalvoren {

namespace {

constexpr std::string_view kNewGameSet = "New game set";
constexpr std::string_view kErrorGameReset = "ERROR game reset";
constexpr std::string_view kSetToLetters = "Set to: ";
constexpr std::string_view kSetToLength = "set to";

constexpr unsigned char kFirstLetter = 'A';
constexpr unsigned char kLastLetter = 'Z';

// The piece set spans at least three letters: its last letter is at least
// this many codes above its first.
constexpr int kLeastSpan = 2;

constexpr float kShortestSecret = 2.0f;
constexpr float kLongestSecret = 60.0f;

unsigned char clampToLetter(unsigned char code) {
  if (code > kLastLetter) {
    return kLastLetter;
  }
  if (code < kFirstLetter) {
    return kFirstLetter;
  }
  return code;
}

// The typed value brought into range before it is narrowed, so that values
// beyond the single's range clamp like any other.
float clampLength(double value) {
  if (!(value >= kShortestSecret)) {
    return kShortestSecret;
  }
  if (value > kLongestSecret) {
    return kLongestSecret;
  }
  return static_cast<float>(value);
}

}  // namespace

void newGameCommand(GameSession& session) {
  printText(kNewGameSet, true);
  startNewGame(session);
}

void pieceSetCommand(GameSession& session, std::string_view line) {
  if (line.size() != 3) {
    printText(kErrorGameReset, true);
    startNewGame(session);
    return;
  }
  unsigned char first = clampToLetter(static_cast<unsigned char>(line[1]));
  unsigned char second = clampToLetter(static_cast<unsigned char>(line[2]));
  if (first > second) {
    std::swap(first, second);
  }
  if (second - first < kLeastSpan) {
    // Only the first letter decides which end moves: near "Z" the set grows
    // downwards.
    if (first > 'X') {
      first = static_cast<unsigned char>(second - kLeastSpan);
    } else {
      second = static_cast<unsigned char>(first + kLeastSpan);
    }
  }
  session.pieceSet = {static_cast<char>(first), static_cast<char>(second)};
  printText(std::string(kSetToLetters) + session.pieceSet, true);
  startNewGame(session);
}

void lengthCommand(GameSession& session, std::string_view line) {
  if (line.size() <= 1) {
    printText(kErrorGameReset, true);
    startNewGame(session);
    return;
  }
  // A report from the number reader does not matter here: its value counts.
  session.secretLength = clampLength(parseNumber(line.substr(1)).value);
  printText(kSetToLength, false);
  printNumber(session.secretLength, true);
  startNewGame(session);
}

}  // namespace kalvoren
