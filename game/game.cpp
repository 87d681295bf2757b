#include "game/game.h"

#include <cassert>
#include <cmath>
#include <string>
#include <utility>

#include "game/guess.h"
#include "game/random.h"
#include "game/version.h"
#include "input/prompt.h"
#include "scores/score_file.h"
#include "scores/score_table.h"
#include "screen/console.h"
#include "screens/screens.h"
#include "terminal/stop_report.h"

namespace kalvoren {

namespace {

constexpr std::string_view kTitleIndent = "       ";
constexpr std::string_view kTitleName = "Kalvoren ";
constexpr std::string_view kPrompt = "-> ";
constexpr std::string_view kNotValidInput = "Not a valid input";
constexpr std::string_view kYouWon = "You won";
constexpr std::string_view kNamePrompt = "What is your name? ";

// A name holding 1Ah would end the score file's stream early at the next
// start; the glyphs of codes 10 and 13 would end its line.
constexpr std::string_view kRefusedInName = "\x1a\x0a\x0d";

constexpr std::string_view kExitCommand = "&EXIT";
constexpr std::string_view kNewCommand = "&NEW";
constexpr std::string_view kKeysCommand = "!KEYS";
constexpr std::string_view kHelpCommand = "!HELP";
constexpr std::string_view kScoresCommand = "!SCORES";
constexpr char kPieceSetMark = '$';
constexpr char kLengthMark = '#';
constexpr char kGuessMark = '-';

void handleGuess(GameSession& session, std::string_view line) {
  // Compared as reals: the length plus 1 against the line's size is the
  // length against the size less 1, a whole number a float holds exactly.
  // Adding 1 to the length in single precision would round a length just
  // below a whole number, such as 3.9999998, up, and let a line through.
  if (session.secretLength !=
      static_cast<float>(static_cast<long>(line.size()) - 1)) {
    printText(kNotValidInput, true);
    return;
  }
  if (line.empty() || line.front() != kGuessMark) {
    return;
  }
  session.guessCount += 1.0f;
  const std::string_view guess = line.substr(1);
  // A guess that matches everywhere is the secret itself.
  assert(session.secretLetters == countSecretLetters(session.secret));
  const Feedback feedback =
      evaluateGuess(guess, session.secret, session.secretLetters);
  if (guess.size() == session.secret.size() &&
      static_cast<std::size_t>(feedback.exactCount) == guess.size()) {
    printText(kYouWon, true);
    recordWin(session);
    startNewGame(session);
    return;
  }
  // Glyphs only, none of which acts on the screen: the line goes out whole.
  printGlyphs(formatFeedback(feedback).text());
  writeLineEnd();
}

}  // namespace

void startSession(GameSession& session) {
  session.pieceSet = "AZ";
  session.secretLength = 10.0f;
  loadScores(session.highScoreTable, session.scoreFile);
  sortTable(session.highScoreTable);
  printText("", true);
  printText(std::string(kTitleIndent) + std::string(kTitleName) +
                std::string(kVersion),
            true);
  showKeys();
  startNewGame(session);
}

void recordWin(GameSession& session) {
  HighScoreTable& table = session.highScoreTable;
  if (qualifiesForTable(table, session.guessCount)) {
    const ScoreEntry win{std::string(promptLine(kNamePrompt, kRefusedInName)),
                         session.guessCount};
    saveWin(table, session.scoreFile, win);
  }
  showScores(table);
}

void startNewGame(GameSession& session) {
  session.newSecretPending = true;
  session.guessCount = 0.0f;
  reseedFromClock();
}

void drawSecret(GameSession& session) {
  session.newSecretPending = false;
  std::string secret;
  const int first = static_cast<unsigned char>(session.pieceSet[0]);
  const int last = static_cast<unsigned char>(session.pieceSet[1]);
  const double span = last - first + 1;
  // r is a multiple of 2^-24 and span at most 26, so r * span is exact in a
  // double and its floor never reaches span.
  for (float i = 1.0f; i <= session.secretLength; i += 1.0f) {
    const int offset = static_cast<int>(std::floor(nextRandom() * span));
    secret.push_back(static_cast<char>(first + offset));
  }
  setSecret(session, std::move(secret));
}

void setSecret(GameSession& session, std::string secret) {
  session.secretLetters = countSecretLetters(secret);
  session.secret = std::move(secret);
}

void runPromptLoop(GameSession& session) {
  // Kept from one line to the next: a long session allocates nothing for
  // its lines.
  std::string line;
  for (;;) {
    if (session.newSecretPending) {
      drawSecret(session);
    }
    line = promptLine(kPrompt);
    upperCase(line);
    handleLine(session, line);
  }
}

void handleLine(GameSession& session, std::string_view line) {
  const char first = line.empty() ? '\0' : line.front();
  // The named commands all start with one of two marks: any other line, a
  // guess most often, is not compared with each of them.
  static_assert(kExitCommand.front() == '&' && kNewCommand.front() == '&' &&
                kKeysCommand.front() == '!' && kHelpCommand.front() == '!' &&
                kScoresCommand.front() == '!');
  if (first == '&' || first == '!') {
    if (line == kExitCommand) {
      showFarewell();
      endProgram();
    }
    if (line == kNewCommand) {
      newGameCommand(session);
      return;
    }
    if (line == kKeysCommand) {
      showKeys();
      return;
    }
    if (line == kHelpCommand) {
      showHelp();
      return;
    }
    if (line == kScoresCommand) {
      showScores(session.highScoreTable);
      return;
    }
  }
  if (first == kPieceSetMark) {
    pieceSetCommand(session, line);
  } else if (first == kLengthMark) {
    lengthCommand(session, line);
  } else {
    handleGuess(session, line);
  }
}

}  // namespace kalvoren
