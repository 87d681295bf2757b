// The whole program when its output goes nowhere: a terminal that hangs up,
// a pipe whose reader has gone, a full device, a closed descriptor. It ends
// by itself, never by a crash or a hang.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/pseudo_terminal.h"
#include "support/test_support.h"

namespace kalvoren {
namespace {

using testing::ScratchDirectory;

using testing::Ending;
using testing::PseudoTerminal;

// Polls for the child instead of blocking, so that a program still running after ten seconds can
// be killed, reaped and reported with a default Ending, which the callers read as not ended.
Ending waitForEnd(pid_t child) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return {};
    }
    ::usleep(10000);
  }
  // Only one of the two values applies: exit status 1 gives {true, 1, 0}, while death by SIGPIPE
  // gives exit code -1 and the signal's number.
  return {true,
          WIFEXITED(status) ? WEXITSTATUS(status) : -1,
          WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

// SIGPIPE counts as a crash here because the program is to notice lost output itself. SIGHUP is
// not in the list, so ending by the hang-up signal passes.
bool isCrashSignal(int signal) {
  return signal == SIGSEGV || signal == SIGABRT || signal == SIGBUS ||
         signal == SIGILL || signal == SIGFPE || signal == SIGPIPE;
}

// Reads until end of file, which on a pipe comes only after every write end is closed; the caller
// therefore closes its own copy first. Takes over fd and closes it.
std::string readAll(int fd) {
  std::string bytes;
  char block[512];
  for (ssize_t count = 0; (count = ::read(fd, block, sizeof block)) > 0;) {
    bytes.append(block, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return bytes;
}

TEST(LostOutput, TerminalThatHangsUpEndsTheProgram) {
  const ScratchDirectory directory;
  directory.writeFile("kalvoren.hsc", testing::defaultScoreFile());
  PseudoTerminal terminal({}, testing::theProgram());
  ASSERT_TRUE(terminal.started());
  // Seeing the prompt first makes sure that the hang-up meets a started game and not one still
  // setting up.
  ASSERT_TRUE(terminal.waitFor("-> ")) << "the prompt never came";
  terminal.hangUp();  // while the game waits for a key
  const Ending ending = terminal.finish();
  EXPECT_TRUE(ending.ended) << "still running after the terminal hung up";
  EXPECT_FALSE(isCrashSignal(ending.signal)) << "signal " << ending.signal;
}

// Where standard output goes in the cases below.
enum class Output {
  FullDevice,
  Closed,
  GoneReader,  // a pipe whose reader closes it before the program starts
};

struct LostRun {
  Ending ending;
  std::chrono::milliseconds took{};
  std::string complaints;  // standard error
};

// Runs the program with `arguments` in the current directory, its input
// `input` (a file of keys), or a pipe that stays open, without a byte, for
// as long as it runs.
LostRun runWithLostOutput(Output output, const char* input,
                          const char* argument = nullptr) {
  int errors[2];
  int keys[2];
  int sink[2];
  if (::pipe(errors) != 0 || ::pipe(keys) != 0 || ::pipe(sink) != 0) {
    return {};
  }
  ::close(sink[0]);
  const auto started = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) {
    return {};
  }
  if (child == 0) {
    ::dup2(input != nullptr ? ::open(input, O_RDONLY) : keys[0], STDIN_FILENO);
    switch (output) {
      case Output::FullDevice:
        ::dup2(::open("/dev/full", O_WRONLY), STDOUT_FILENO);
        break;
      case Output::Closed: ::close(STDOUT_FILENO); break;
      case Output::GoneReader:
        ::dup2(sink[1], STDOUT_FILENO);
        ::signal(SIGPIPE, SIG_DFL);  // as a shell starts it
        break;
    }
    ::dup2(errors[1], STDERR_FILENO);
    ::close(errors[0]);
    ::close(keys[1]);
    ::execl(KALVOREN_PROGRAM, KALVOREN_PROGRAM, argument, nullptr);
    ::_exit(127);
  }
  ::close(errors[1]);
  ::close(keys[0]);
  ::close(sink[1]);
  // A complaint is one line, which the pipe holds until the end.
  LostRun run;
  run.ending = waitForEnd(child);
  run.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  run.complaints = readAll(errors[0]);
  ::close(keys[1]);
  return run;
}

constexpr std::string_view kFullDevice =
    "kalvoren: cannot write to standard output: No space left on device\n";
constexpr std::string_view kClosed =
    "kalvoren: cannot write to standard output: Bad file descriptor\n";

// Standard output that takes nothing: the program says so in one line
// (a reader that has gone may end it quietly) and ends with status 1 at
// once, even while its input waits for keys that never come, and the
// score file stays as it was.
TEST(LostOutput, FailedWriteEndsTheGameAtOnce) {
  struct Case {
    const char* name;
    Output output;
    const char* input;  // a file of keys; nullptr: a pipe that stays open
    std::string_view complaint;
  };

  constexpr Case kCases[] = {
      {"a full device, keys from a file",
       Output::FullDevice,
       "input",
       kFullDevice},
      {"a closed descriptor, keys from a file",
       Output::Closed,
       "input",
       kClosed},
      {"a full device, keys awaited", Output::FullDevice, nullptr, kFullDevice},
      {"a closed descriptor, keys awaited", Output::Closed, nullptr, kClosed},
      {"a reader that has gone, keys awaited", Output::GoneReader, nullptr, ""},
  };
  for (const Case& testCase : kCases) {
    const ScratchDirectory directory;
    directory.writeFile("kalvoren.hsc", testing::defaultScoreFile());
    directory.writeFile("input", "!keys\r&exit\r");
    const auto tableTime =
        std::filesystem::last_write_time(directory.path() / "kalvoren.hsc");
    const LostRun run = runWithLostOutput(testCase.output, testCase.input);
    EXPECT_TRUE(run.ending.ended) << testCase.name;
    EXPECT_LT(run.took, std::chrono::seconds(1)) << testCase.name;
    EXPECT_EQ(run.ending.signal, 0) << testCase.name;
    EXPECT_EQ(run.ending.exitCode, 1) << testCase.name;
    EXPECT_EQ(run.complaints, testCase.complaint) << testCase.name;
    EXPECT_EQ(directory.readFile("kalvoren.hsc"), testing::defaultScoreFile())
        << testCase.name;
    EXPECT_EQ(
        std::filesystem::last_write_time(directory.path() / "kalvoren.hsc"),
        tableTime)
        << testCase.name;
  }
}

// The options' answers, too, are failures when they cannot be written.
TEST(LostOutput, OptionThatCannotAnswerFails) {
  struct Case {
    const char* option;
    Output output;
    std::string_view complaint;
  };

  constexpr Case kCases[] = {
      {"--help", Output::FullDevice, kFullDevice},
      {"--help", Output::Closed, kClosed},
      {"--version", Output::FullDevice, kFullDevice},
      {"--version", Output::Closed, kClosed},
  };
  for (const Case& testCase : kCases) {
    const ScratchDirectory directory;
    const LostRun run =
        runWithLostOutput(testCase.output, nullptr, testCase.option);
    EXPECT_EQ(run.ending.exitCode, 1) << testCase.option;
    EXPECT_EQ(run.complaints, testCase.complaint) << testCase.option;
  }
}

TEST(LostOutput, PipeWithoutReaderEndsTheProgramQuietly) {
  const ScratchDirectory directory;
  directory.writeFile("kalvoren.hsc", testing::defaultScoreFile());
  std::string lines;
  // Six bytes 20000 times make 120000 bytes of input, so the program still has key lists to print
  // long after the first read.
  for (int line = 0; line < 20000; ++line) {
    lines += "!keys\r";
  }
  directory.writeFile("input", lines);
  int output[2];
  int errors[2];
  ASSERT_EQ(::pipe(output), 0);
  ASSERT_EQ(::pipe(errors), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int input = ::open("input", O_RDONLY);
    ::dup2(input, STDIN_FILENO);
    ::dup2(output[1], STDOUT_FILENO);
    ::dup2(errors[1], STDERR_FILENO);
    ::close(output[0]);
    ::close(errors[0]);
    ::signal(SIGPIPE, SIG_DFL);  // as a shell starts it
    ::execl(KALVOREN_PROGRAM, KALVOREN_PROGRAM, nullptr);
    ::_exit(127);
  }
  ::close(output[1]);
  ::close(errors[1]);
  // Blocks until the program has written something, so the reader leaves in the middle of its run.
  char first[64];
  ASSERT_GT(::read(output[0], first, sizeof first), 0);
  ::close(output[0]);  // the reader goes away after the first bytes
  const Ending ending = waitForEnd(child);
  const std::string complaints = readAll(errors[0]);
  EXPECT_TRUE(ending.ended) << "still running after its reader went away";
  // With SIGPIPE at its default action an unprepared program would die by that signal at its next
  // write; 0 means it ended by an exit of its own.
  EXPECT_EQ(ending.signal, 0) << "ended by signal " << ending.signal;
  EXPECT_EQ(ending.exitCode, 1) << "lost output is a failure";
  EXPECT_EQ(complaints, "");
}

}  // namespace
}  // namespace kalvoren
