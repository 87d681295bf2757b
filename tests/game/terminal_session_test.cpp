// The whole program on a real pseudo-terminal that changes under it: resized,
// stopped and continued, without cursor control or colours, answering late.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "support/pseudo_terminal.h"
#include "support/test_support.h"

namespace kalvoren {
namespace {

using testing::PseudoTerminal;
using testing::PtyOptions;
using testing::ScratchDirectory;

bool showsFeedback(std::string_view output) {
  // The glyphs of an exact, a misplaced and an absent character.
  constexpr std::string_view kGlyphs[] = {
      "\xe2\x88\x9a", "\xe2\x88\x9e", "\xe2\x88\x99"};
  return std::ranges::any_of(kGlyphs, [&](std::string_view glyph) {
    return output.find(glyph) != std::string_view::npos;
  });
}

// The score file goes in place before the program starts.
std::function<int()> programIn(const ScratchDirectory& directory,
                               std::vector<std::string> environment = {}) {
  directory.writeFile("kalvoren.hsc", testing::defaultScoreFile());
  return testing::theProgram(std::move(environment));
}

TEST(TerminalSession, FollowsEverySizeMidLineAndPlaysOn) {
  const ScratchDirectory directory;
  PseudoTerminal terminal({}, programIn(directory));
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.waitFor("-> "));
  terminal.type("-ABC");
  ASSERT_TRUE(terminal.waitFor("C"));

  struct Step {
    int rows;
    int columns;
    std::string_view first;  // what shows the change has been followed
    std::string_view line;   // the line being typed, shown again
  };

  constexpr Step kSteps[] = {
      {30, 100, "\x1b[2K", "-> -ABC"},  // rows erased whole
      {24, 80, "\x1b[?25l", "-> -ABC"},
      {20, 60, "\x1b[J", "\r-> -ABC\x1b[K\r\x1b[7C"},  // line mode
      {25, 80, "\x1b[6n", "-> -ABC"},  // the area again, placed as at start
  };
  for (const Step& step : kSteps) {
    terminal.resize(step.rows, step.columns);
    EXPECT_TRUE(terminal.waitFor(step.first))
        << step.rows << "x" << step.columns;
    EXPECT_TRUE(terminal.waitFor(step.line))
        << step.rows << "x" << step.columns;
  }
  terminal.markSeen();
  terminal.type("DEFGHIJ\r");
  terminal.drain(300);
  EXPECT_TRUE(showsFeedback(terminal.sinceMark()))
      << ::testing::PrintToString(terminal.sinceMark());
  terminal.type("&exit\r");
  EXPECT_EQ(terminal.finish().exitCode, 0);
  EXPECT_TRUE(terminal.cooked());
}

TEST(TerminalSession, StopsWithTheTerminalRestoredAndComesBackWhole) {
  const ScratchDirectory directory;
  PtyOptions options;
  options.jobControl = true;
  PseudoTerminal terminal(options, programIn(directory));
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.waitFor("-> "));
  terminal.type("-AB");
  ASSERT_TRUE(terminal.waitFor("B"));
  const std::size_t before = terminal.output().size();
  terminal.signalGame(SIGTSTP);
  ASSERT_TRUE(terminal.waitForStop())
      << ::testing::PrintToString(terminal.output().substr(before));
  EXPECT_TRUE(terminal.cooked()) << "the shell's settings while stopped";
  const std::string restore = terminal.output().substr(before);
  EXPECT_NE(restore.find("\x1b[r\x1b[0m"), std::string::npos);
  EXPECT_NE(restore.find("\x1b[?25h"), std::string::npos);
  terminal.continueGame();
  EXPECT_TRUE(terminal.waitFor("-> -AB")) << "drawn again whole";
  terminal.drain(100);
  EXPECT_FALSE(terminal.cooked()) << "raw mode again";
  terminal.type("\x15&exit\r");  // Ctrl+U erases the line first
  EXPECT_EQ(terminal.finish().exitCode, 0);
  EXPECT_TRUE(terminal.cooked());
}

TEST(TerminalSession, StartedInTheBackgroundWaitsForTheForeground) {
  const ScratchDirectory directory;
  PtyOptions options;
  options.jobControl = true;
  options.startInBackground = true;
  PseudoTerminal terminal(options, programIn(directory));
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.waitForStop()) << "it did not wait";
  EXPECT_EQ(terminal.output().find('\x1b'), std::string::npos)
      << "the terminal was touched from the background";
  EXPECT_TRUE(terminal.cooked());
  terminal.continueGame();
  ASSERT_TRUE(terminal.waitFor("-> "));
  terminal.type("&exit\r");
  EXPECT_EQ(terminal.finish().exitCode, 0);
  EXPECT_TRUE(terminal.cooked());
}

TEST(TerminalSession, SendsNoEscapeSequenceWithoutCursorControl) {
  const std::vector<std::string> kTerms[] = {
      {"TERM=dumb"}, {"TERM="}, {"-TERM"}};
  for (const std::vector<std::string>& environment : kTerms) {
    const ScratchDirectory directory;
    PseudoTerminal terminal({}, programIn(directory, environment));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitFor("-> ")) << environment.front();
    terminal.type("ab\x7f\x7f&exit\r");
    EXPECT_EQ(terminal.finish().exitCode, 0) << environment.front();
    EXPECT_EQ(terminal.output().find('\x1b'), std::string::npos)
        << environment.front() << ": "
        << ::testing::PrintToString(terminal.output());
  }
}

// Light grey on black is the terminal's own pair: a light theme shows no
// black cell, before the farewell box or after it.
TEST(TerminalSession, PaintsNothingInBlackOnTheDefaultPair) {
  const ScratchDirectory directory;
  PtyOptions options;
  options.columns = 100;
  PseudoTerminal terminal(options, programIn(directory));
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.waitFor("-> "));
  terminal.type("!help\r!keys\r&exit\r");
  EXPECT_EQ(terminal.finish().exitCode, 0);
  EXPECT_EQ(terminal.output().find(";40m"), std::string::npos)
      << ::testing::PrintToString(terminal.output());
  EXPECT_NE(terminal.output().find("\x1b[0;37;44m"), std::string::npos)
      << "the farewell box keeps its colours";
}

TEST(TerminalSession, SendsNoColourWithNoColorSet) {
  const ScratchDirectory directory;
  PseudoTerminal terminal({}, programIn(directory, {"NO_COLOR=1"}));
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.waitFor("-> "));
  terminal.type("&exit\r");  // the farewell box is light grey on blue
  EXPECT_EQ(terminal.finish().exitCode, 0);
  EXPECT_NE(terminal.output().find("\xe2\x96\x93"), std::string::npos)
      << "the box keeps its frame";
  EXPECT_EQ(terminal.output().find("\x1b[0;"), std::string::npos)
      << ::testing::PrintToString(terminal.output());
}

TEST(TerminalSession, KeepsALateSplitCursorReplyOutOfTheLine) {
  const ScratchDirectory directory;
  PtyOptions options;
  options.cursorReply.clear();
  PseudoTerminal terminal(options, programIn(directory));
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.waitFor("-> "));  // after the wait for the reply
  terminal.type("\x1b[5");
  terminal.drain(150);
  terminal.type(";1R");
  terminal.drain(50);
  terminal.type("&exit\r");
  const testing::Ending ending = terminal.finish();
  EXPECT_TRUE(ending.ended) << "the reply went into the line";
  EXPECT_EQ(ending.exitCode, 0);
}

// A long paste of keys the editor refuses: a bell for each piece that
// arrives at once, not one for each key.
TEST(TerminalSession, RingsOncePerUpdateForAPasteOfRefusedKeys) {
  const ScratchDirectory directory;
  PseudoTerminal terminal({}, programIn(directory));
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.waitFor("-> "));
  constexpr std::size_t kPaste = 100000;
  terminal.type(std::string(kPaste, '\x07'));  // Ctrl+G
  terminal.type("&exit\r");
  EXPECT_EQ(terminal.finish().exitCode, 0);
  const auto bells =
      std::count(terminal.output().begin(), terminal.output().end(), '\a');
  EXPECT_GE(bells, 1);
  EXPECT_LT(bells, 200) << "of " << kPaste << " refused keys";
}

// SIGINT from outside while the program waits for redirected input that
// does not come: the break, at once, every time.
TEST(TerminalSession, BreaksAtOnceWhileRedirectedInputWaits) {
  const ScratchDirectory directory;
  directory.writeFile("kalvoren.hsc", testing::defaultScoreFile());
  for (int attempt = 0; attempt < 20; ++attempt) {
    int input[2];
    int output[2];
    ASSERT_EQ(::pipe(input), 0);
    ASSERT_EQ(::pipe(output), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(input[0], STDIN_FILENO);
      ::dup2(output[1], STDOUT_FILENO);
      ::close(input[1]);
      ::close(output[0]);
      ::execl(KALVOREN_PROGRAM, KALVOREN_PROGRAM, nullptr);
      ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    // The start-up screen comes just before the program waits for a key.
    char first = 0;
    ASSERT_EQ(::read(output[0], &first, 1), 1);
    ::usleep(static_cast<useconds_t>(attempt * 1000));
    ::kill(child, SIGINT);
    int status = 0;
    bool ended = false;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      ended = ::waitpid(child, &status, WNOHANG) == child;
      ::usleep(5000);
    }
    ::close(input[1]);  // ends a program that missed the break
    ::close(output[0]);
    if (!ended) {
      ::waitpid(child, &status, 0);
    }
    EXPECT_TRUE(ended) << "attempt " << attempt << ": still waiting for a key";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "attempt " << attempt;
  }
}

}  // namespace
}  // namespace kalvoren
