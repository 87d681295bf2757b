#include <algorithm>
#include <cstdio>
#include <exception>
#include <span>
#include <string>

#include "game/command_line.h"
#include "game/game.h"
#include "scores/score_file.h"
#include "scores/score_location.h"
#include "screen/console.h"
#include "terminal/stop_report.h"
#include "terminal/terminal.h"

namespace {

constexpr int kUsageStatus = 2;

// The console's last flush; a failure to write at this point has nowhere
// left to be reported.
void closeConsoleQuietly() {
  try {
    kalvoren::closeConsole();
  } catch (const kalvoren::ProgramEnd&) {
  } catch (const std::exception&) {
  }
}

// An option's answer; output that cannot be written is a failure, named
// on standard error.
int answerOption(const std::string& text) {
  return kalvoren::writeText(text) ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  // The options are answered before the terminal or a score file is touched.
  // A program may be started with no arguments at all, not even its name
  // (argc 0): then there is nothing after the name either.
  const kalvoren::CommandLine commandLine =
      kalvoren::readCommandLine(std::span<const char* const>(
          argv + 1, static_cast<std::size_t>(std::max(argc - 1, 0))));
  switch (commandLine.action) {
    case kalvoren::CommandLineAction::ShowHelp: {
      const kalvoren::ScoreLocationFacts facts =
          kalvoren::readScoreLocationFacts();
      return answerOption(kalvoren::usageText(kalvoren::planScoreFile(facts),
                                              kalvoren::playerTable(facts)));
    }
    case kalvoren::CommandLineAction::ShowVersion:
      return answerOption(kalvoren::versionText());
    case kalvoren::CommandLineAction::Refuse:
      std::fputs(commandLine.refusal.c_str(), stderr);
      return kUsageStatus;
    case kalvoren::CommandLineAction::Play: break;
  }

  int status = 1;
  bool failed = false;
  std::string failure;
  {
    // Every way out unwinds to here, so the guard has restored the terminal
    // before anything goes to standard error.
    kalvoren::TerminalGuard terminal;
    try {
      kalvoren::GameSession session;
      const kalvoren::ScoreLocation location =
          kalvoren::locateScoreFile(kalvoren::readScoreLocationFacts());
      if (!location.result.ok()) {
        kalvoren::stopForStoreFailure(location.result);
      }
      session.scoreFile.path = location.path;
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
