// The whole program when nobody reads its output any more: a terminal that
// hangs up, a pipe whose reader has gone. It ends by itself, quietly, and
// never by a crash or a hang.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>

#include "support/test_support.h"

namespace kalvoren {
namespace {

using testing::ScratchDirectory;

struct Ending {
  bool ended = false;  // false: still running after the time limit
  int exitCode = -1;
  int signal = 0;
};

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
  return {true,
          WIFEXITED(status) ? WEXITSTATUS(status) : -1,
          WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

bool isCrashSignal(int signal) {
  return signal == SIGSEGV || signal == SIGABRT || signal == SIGBUS ||
         signal == SIGILL || signal == SIGFPE || signal == SIGPIPE;
}

// Reads what the program sends until `text` has come, for up to 10 seconds.
bool readUntil(int fd, std::string_view text) {
  std::string output;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (output.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, 100) > 0) {
      char block[4096];
      const ssize_t count = ::read(fd, block, sizeof block);
      if (count <= 0) {
        return false;
      }
      output.append(block, static_cast<std::size_t>(count));
      if (output.find("\x1b[6n") != std::string::npos) {
        output.erase(output.find("\x1b[6n"), 4);
        const ssize_t ignored = ::write(fd, "\x1b[1;1R", 6);
        static_cast<void>(ignored);
      }
    }
  }
  return true;
}

TEST(LostOutput, TerminalThatHangsUpEndsTheProgram) {
  const ScratchDirectory directory;
  directory.writeFile("kalvoren.hsc", testing::defaultScoreFile());
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execl(KALVOREN_PROGRAM, KALVOREN_PROGRAM, nullptr);
    ::_exit(127);
  }
  ASSERT_TRUE(readUntil(master, "-> ")) << "the prompt never came";
  ::close(master);  // the terminal goes away while the game waits for a key
  const Ending ending = waitForEnd(child);
  EXPECT_TRUE(ending.ended) << "still running after the terminal hung up";
  EXPECT_FALSE(isCrashSignal(ending.signal)) << "signal " << ending.signal;
}

TEST(LostOutput, PipeWithoutReaderEndsTheProgramQuietly) {
  const ScratchDirectory directory;
  directory.writeFile("kalvoren.hsc", testing::defaultScoreFile());
  std::string lines;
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
  char first[64];
  ASSERT_GT(::read(output[0], first, sizeof first), 0);
  ::close(output[0]);  // the reader goes away after the first bytes
  const Ending ending = waitForEnd(child);
  std::string complaints;
  char block[512];
  for (ssize_t count = 0;
       (count = ::read(errors[0], block, sizeof block)) > 0;) {
    complaints.append(block, static_cast<std::size_t>(count));
  }
  ::close(errors[0]);
  EXPECT_TRUE(ending.ended) << "still running after its reader went away";
  EXPECT_EQ(ending.signal, 0) << "ended by signal " << ending.signal;
  EXPECT_EQ(ending.exitCode, 1) << "lost output is a failure";
  EXPECT_EQ(complaints, "");
}

}  // namespace
}  // namespace kalvoren
