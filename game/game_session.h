#pragma once

#include <string>

#include "game/guess.h"
#include "scores/score_file.h"
#include "scores/score_table.h"

namespace kalvoren {

// The inclusive range of letters the secret is drawn from, as its first and
// last letter ("AZ").
using PieceSet = std::string;

// The program's whole mutable state, owned by the prompt loop for the run.
struct GameSession {
  PieceSet pieceSet = "AZ";
  float secretLength = 10.0f;
  HighScoreTable highScoreTable{};
  // Changed only through setSecret, which counts its letters with it.
  std::string secret;
  SecretLetters secretLetters{};
  float guessCount = 0.0f;
  bool newSecretPending = false;
  // Where the table is loaded from and saved to (main finds it at start),
  // and what this game last read or wrote there.
  ScoreFile scoreFile;
};

}  // namespace kalvoren
