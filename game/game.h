#pragma once

#include <string>
#include <string_view>

#include "game/game_session.h"
#include "terminal/stop_report.h"

namespace kalvoren {

// Sets the defaults, loads and sorts the score table, writes the title and
// the shortcut keys and starts the first game.
void startSession(GameSession& session);

// After "You won": a win that enters the table asks the player's name and is
// saved; the list is shown either way, as it was saved.
void recordWin(GameSession& session);

// A new game: a fresh secret before the next prompt, no guesses yet, and the
// generator re-seeded from the time of day.
void startNewGame(GameSession& session);

void drawSecret(GameSession& session);

// The one way the secret changes, so that its letters are counted with it.
void setSecret(GameSession& session, std::string secret);

// Reads lines at "-> " and hands each to one handler; ends only by throwing
// ProgramEnd.
[[noreturn]] void runPromptLoop(GameSession& session);

// What one upper-cased line at the prompt does. The line may lie in the bytes
// read ahead, so nothing reads it once a key has been read (the name after a
// win, a key after the farewell).
void handleLine(GameSession& session, std::string_view line);

// The setting commands; each starts a new game afterwards.
void newGameCommand(GameSession& session);
void pieceSetCommand(GameSession& session, std::string_view line);
void lengthCommand(GameSession& session, std::string_view line);

}  // namespace kalvoren
