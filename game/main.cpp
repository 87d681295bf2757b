#include <cstdio>
#include <exception>
#include <string>

#include "console/console.h"
#include "console/terminal.h"
#include "game/game.h"

namespace {

// The console's last flush; a failure to write at this point has nowhere
// left to be reported.
void closeConsoleQuietly() {
  try {
    kalvoren::closeConsole();
  } catch (const kalvoren::ProgramEnd&) {
  } catch (const std::exception&) {
  }
}

}  // namespace

int main() {
  int status = 1;
  bool failed = false;
  std::string failure;
  {
    // Every way out unwinds to here, so the guard has restored the terminal
    // before anything goes to standard error.
    kalvoren::TerminalGuard terminal;
    try {
      kalvoren::GameSession session;
      kalvoren::startSession(session);
      kalvoren::runPromptLoop(session);
    } catch (const kalvoren::ProgramEnd& end) {
      closeConsoleQuietly();
      status = end.status;
    } catch (const std::exception& error) {
      closeConsoleQuietly();
      failed = true;
      failure = error.what();
    }
  }
  if (kalvoren::outputError() != 0) {
    status = 1;  // the guard has said why on standard error
  }
  if (failed) {
    std::fprintf(stderr, "kalvoren: %s\n", failure.c_str());
  }
  return status;
}
