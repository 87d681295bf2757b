/*
 * Runs the handlers for a new game, a piece set and a secret length directly on a session, without
 * the prompt loop. Each case starts from the same game in progress, calls one handler, then
 * compares the captured console line and the session's fields. A refused setting is expected to
 * restart the game just as an accepted one does, so the check for a new game follows every call.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "game/game.h"
#include "game/game_session.h"
#include "support/test_support.h"

namespace kalvoren {
namespace {

using testing::ConsoleCapture;

// A game in progress with settings other than the defaults, so that a
// command that keeps a setting shows it.
GameSession gameInProgress() {
  GameSession session;
  session.pieceSet = "MQ";
  session.secretLength = 7.0f;
  setSecret(session, "MNOPQMN");
  session.guessCount = 3.0f;
  // The count of 3 and this false are the opposite of what expectNewGameStarted looks for, so a
  // handler that leaves them alone fails.
  session.newSecretPending = false;
  return session;
}

// The command line serves only to name the failing case in the message.
void expectNewGameStarted(const GameSession& session, std::string_view line) {
  EXPECT_EQ(session.guessCount, 0.0f) << line;
  EXPECT_TRUE(session.newSecretPending) << line;
}

TEST(NewGameCommand, AnswersAndKeepsTheSettings) {
  ConsoleCapture capture(OutputKind::Stream);
  GameSession session = gameInProgress();
  newGameCommand(session);
  EXPECT_EQ(capture.output(), "New game set\r\n");
  EXPECT_EQ(session.pieceSet, "MQ");
  EXPECT_EQ(session.secretLength, 7.0f);
  expectNewGameStarted(session, "&NEW");
}

TEST(PieceSetCommand, ClampsOrdersAndWidensThePair) {
  struct Case {
    std::string_view line;
    std::string_view answer;
    std::string_view pieceSet;
  };

  // Bytes outside A to Z clamp to the nearer end, then the pair is ordered: "_B" becomes Z and B,
  // then BZ. A set spans at least three letters: MM grows upward to MO, but YY has no room above
  // and becomes WY. Bytes from 80h up must count as large, not negative, so they give Z. The
  // literal after E9h is split because the A would otherwise join the hex escape.
  constexpr Case kCases[] = {
      {"$AZ", "Set to: AZ", "AZ"},
      {"$ZA", "Set to: AZ", "AZ"},
      {"$WY", "Set to: WY", "WY"},
      {"$AA", "Set to: AC", "AC"},
      {"$AB", "Set to: AC", "AC"},
      {"$MM", "Set to: MO", "MO"},
      {"$NM", "Set to: MO", "MO"},
      {"$WX", "Set to: WY", "WY"},
      {"$XX", "Set to: XZ", "XZ"},
      {"$XY", "Set to: XZ", "XZ"},
      {"$YY", "Set to: WY", "WY"},
      {"$YZ", "Set to: XZ", "XZ"},
      {"$ZZ", "Set to: XZ", "XZ"},
      {"$19", "Set to: AC", "AC"},
      {"$A[", "Set to: AZ", "AZ"},
      {"$ A", "Set to: AC", "AC"},
      {"$  ", "Set to: AC", "AC"},
      {"$_B", "Set to: BZ", "BZ"},
      {"$\x01@", "Set to: AC", "AC"},
      {"$\x80\xFF", "Set to: XZ", "XZ"},
      {"$\xE9"
       "A",
       "Set to: AZ",
       "AZ"},
      // Refused: the set stays as it was.
      {"$", "ERROR game reset", "MQ"},
      {"$A", "ERROR game reset", "MQ"},
      {"$ABC", "ERROR game reset", "MQ"},
      {"$AZ ", "ERROR game reset", "MQ"},
  };
  for (const Case& testCase : kCases) {
    ConsoleCapture capture(OutputKind::Stream);
    GameSession session = gameInProgress();
    pieceSetCommand(session, testCase.line);
    EXPECT_EQ(capture.output(), std::string(testCase.answer) + "\r\n")
        << testCase.line;
    EXPECT_EQ(session.pieceSet, testCase.pieceSet) << testCase.line;
    EXPECT_EQ(session.secretLength, 7.0f) << testCase.line;
    // Holds for the refused rows too: the set stays MQ, yet the game restarts.
    expectNewGameStarted(session, testCase.line);
  }
}

TEST(LengthCommand, ReadsTheNumberAndClampsItFromTwoToSixty) {
  struct Case {
    std::string_view line;
    std::string_view answer;
    float secretLength;
  };

  // Fractions survive, so 5.5 stays 5.5, while 1.9 rises to 2 through the lower limit. &HFFFF must
  // read as a value below 2, as a signed 16-bit -1 is, but with a trailing & it is 65535 and gives
  // 60. Text without digits, such as ABC, counts as zero and clamps to 2; only an empty argument
  // is refused.
  constexpr Case kCases[] = {
      {"#6", "set to 6 ", 6.0f},
      {"#10.0", "set to 10 ", 10.0f},
      {"#5.5", "set to 5.5 ", 5.5f},
      {"#1 2", "set to 12 ", 12.0f},
      {"# 7", "set to 7 ", 7.0f},
      {"#7X", "set to 7 ", 7.0f},
      {"#2.5E1", "set to 25 ", 25.0f},
      {"#1D1", "set to 10 ", 10.0f},
      {"#&H10", "set to 16 ", 16.0f},
      {"#&O17", "set to 15 ", 15.0f},
      {"#&17", "set to 15 ", 15.0f},
      {"#2", "set to 2 ", 2.0f},
      {"#60", "set to 60 ", 60.0f},
      {"#59.9999999999", "set to 60 ", 60.0f},
      {"#0", "set to 2 ", 2.0f},
      {"#-3", "set to 2 ", 2.0f},
      {"#ABC", "set to 2 ", 2.0f},
      {"#1.9", "set to 2 ", 2.0f},
      {"#1E-50", "set to 2 ", 2.0f},
      {"#&HFFFF", "set to 2 ", 2.0f},
      {"#61", "set to 60 ", 60.0f},
      {"#1000", "set to 60 ", 60.0f},
      {"#1E30", "set to 60 ", 60.0f},
      // Beyond the single's range, and beyond the double's.
      {"#1E39", "set to 60 ", 60.0f},
      {"#-1E39", "set to 2 ", 2.0f},
      {"#1E400", "set to 60 ", 60.0f},
      {"#-1E400", "set to 2 ", 2.0f},
      // The number reader's reports change nothing.
      {"#5.5%", "set to 5.5 ", 5.5f},
      {"#40000%", "set to 60 ", 60.0f},
      {"#&HFFFF&", "set to 60 ", 60.0f},
      // Refused: the length stays as it was.
      {"#", "ERROR game reset", 7.0f},
  };
  for (const Case& testCase : kCases) {
    ConsoleCapture capture(OutputKind::Stream);
    GameSession session = gameInProgress();
    lengthCommand(session, testCase.line);
    EXPECT_EQ(capture.output(), std::string(testCase.answer) + "\r\n")
        << testCase.line;
    // Exact comparison works because every expected length, 5.5 included, has an exact float form.
    EXPECT_EQ(session.secretLength, testCase.secretLength) << testCase.line;
    EXPECT_EQ(session.pieceSet, "MQ") << testCase.line;
    expectNewGameStarted(session, testCase.line);
  }
}

}  // namespace
}  // namespace kalvoren
