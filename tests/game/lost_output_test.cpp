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
#include <string>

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

// Standard output that takes nothing: a full device, a closed descriptor.
// The program says so in one line and ends with status 1.
TEST(LostOutput, FailedWriteIsNamedOnStandardError) {
  struct Case {
    const char* name;
    const char* output;  // opened as standard output; nullptr: closed
    std::string_view complaint;
  };

  constexpr Case kCases[] = {
      {"a full device",
       "/dev/full",
       "kalvoren: cannot write to standard output: No space left on device\n"},
      {"a closed descriptor",
       nullptr,
       "kalvoren: cannot write to standard output: Bad file descriptor\n"},
  };
  for (const Case& testCase : kCases) {
    const ScratchDirectory directory;
    directory.writeFile("kalvoren.hsc", testing::defaultScoreFile());
    directory.writeFile("input", "!keys\r&exit\r");
    int errors[2];
    ASSERT_EQ(::pipe(errors), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(::open("input", O_RDONLY), STDIN_FILENO);
      // With no file opened in its place, descriptor 1 stays closed across execl, and a write to
      // it fails with EBADF; /dev/full fails with ENOSPC.
      if (testCase.output != nullptr) {
        ::dup2(::open(testCase.output, O_WRONLY), STDOUT_FILENO);
      } else {
        ::close(STDOUT_FILENO);
      }
      ::dup2(errors[1], STDERR_FILENO);
      ::close(errors[0]);
      ::execl(KALVOREN_PROGRAM, KALVOREN_PROGRAM, nullptr);
      ::_exit(127);
    }
    ::close(errors[1]);
    const std::string complaints = readAll(errors[0]);
    const Ending ending = waitForEnd(child);
    EXPECT_TRUE(ending.ended) << testCase.name;
    // A failed execl would end with 127, so 1 also shows that the program itself ran.
    EXPECT_EQ(ending.exitCode, 1) << testCase.name;
    EXPECT_EQ(complaints, testCase.complaint) << testCase.name;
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
