#include "console/console.h"
#include "console/terminal.h"
#include "game/game.h"

int main() {
  kalvoren::TerminalGuard terminal;
  try {
    kalvoren::GameSession session;
    kalvoren::startSession(session);
    kalvoren::runPromptLoop(session);
  } catch (const kalvoren::ProgramEnd& end) {
    kalvoren::closeConsole();
    return end.status;
  }
}
