/*
 * Runs a game in a child process on a pseudo terminal, so that a test can type at it, read its
 * output, resize it and send it signals. With job control the child is a small shell that runs the
 * game as its own child and reports the process id through a pipe. waitFor, drain, type and finish
 * all collect output through readSome, which also answers cursor requests; a game that writes much
 * blocks unless one of them runs. finish records how the child ended, and the destructor kills
 * whatever finish did not wait for.
 */
#include "support/pseudo_terminal.h"

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

namespace kalvoren::testing {
namespace {

constexpr auto kTimeLimit = std::chrono::seconds(10);
constexpr std::string_view kStoppedMark = "[stopped]";

void writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written <= 0) {
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// An ignored signal stays ignored through fork and exec, so without this the game would inherit
// the shell's settings and not stop.
void defaultStopSignals() {
  for (int signal : {SIGTSTP, SIGTTIN, SIGTTOU, SIGINT, SIGQUIT}) {
    std::signal(signal, SIG_DFL);
  }
}

// The session leader on the terminal, as an interactive shell: the game in
// its own process group in the foreground; when it stops, the shell takes
// the terminal back, says so, and waits for the test's word to go on.
[[noreturn]] void runJobControlShell(const std::function<int()>& game,
                                     bool inForeground, int control,
                                     int report) {
  // Taking the terminal back from the background raises SIGTTOU, which would stop the shell
  // itself.
  std::signal(SIGTTOU, SIG_IGN);
  std::signal(SIGTTIN, SIG_IGN);
  std::signal(SIGTSTP, SIG_IGN);
  const pid_t child = ::fork();
  // Parent and child both set the process group and the foreground, so it holds whichever of them
  // runs first.
  if (child == 0) {
    ::setpgid(0, 0);
    if (inForeground) {
      ::tcsetpgrp(STDIN_FILENO, ::getpid());
    }
    // Must come after tcsetpgrp: with SIGTTOU at its default, that call would stop the new group.
    defaultStopSignals();
    ::_exit(game());
  }
  ::setpgid(child, child);
  if (inForeground) {
    ::tcsetpgrp(STDIN_FILENO, child);
  }
  const std::string pid = std::to_string(child) + "\n";
  writeAll(report, pid);
  for (;;) {
    int status = 0;
    if (::waitpid(child, &status, WUNTRACED) < 0) {
      ::_exit(126);
    }
    if (WIFSTOPPED(status)) {
      ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
      // Sent after the shell has the terminal again, so waitForStop returns only once that is
      // done.
      writeAll(STDOUT_FILENO, kStoppedMark);
      char go = 0;
      if (::read(control, &go, 1) != 1) {
        ::_exit(125);
      }
      ::tcsetpgrp(STDIN_FILENO, child);
      ::kill(-child, SIGCONT);
      // The game got the terminal before SIGCONT, so it wakes in the foreground. Waiting again
      // allows further stops.
      continue;
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  }
}

}  // namespace

PseudoTerminal::PseudoTerminal(const PtyOptions& options,
                               const std::function<int()>& game)
    : cursorReply_(options.cursorReply) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  int control[2] = {-1, -1};
  int report[2] = {-1, -1};
  if (options.jobControl && (::pipe(control) != 0 || ::pipe(report) != 0)) {
    return;
  }
  child_ = ::forkpty(&master_, nullptr, nullptr, &size);
  if (child_ == 0) {
    if (options.jobControl) {
      ::close(control[1]);
      ::close(report[0]);
      runJobControlShell(
          game, !options.startInBackground, control[0], report[1]);
    }
    defaultStopSignals();
    ::_exit(game());
  }
  game_ = child_;
  if (options.jobControl) {
    ::close(control[0]);
    ::close(report[1]);
    control_ = control[1];
    // The shell reports the game's process id as one line.
    std::string pid;
    char digit = 0;
    // Blocks until the shell has started the game; a closed pipe ends the loop too.
    while (child_ > 0 && ::read(report[0], &digit, 1) == 1 && digit != '\n') {
      pid += digit;
    }
    if (!pid.empty()) {
      game_ = static_cast<pid_t>(std::stol(pid));
    }
    ::close(report[0]);
  }
}

PseudoTerminal::~PseudoTerminal() {
  // Under job control the game is not a child of this process, so both are killed but only child_
  // can be waited for.
  if (child_ > 0 && !finished_) {
    ::kill(game_, SIGKILL);
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }
  if (control_ >= 0) {
    ::close(control_);
  }
  if (master_ >= 0) {
    ::close(master_);
  }
}

void PseudoTerminal::readSome(int milliseconds) {
  pollfd ready{master_, POLLIN, 0};
  if (::poll(&ready, 1, milliseconds) <= 0) {
    return;
  }
  char block[4096];
  const ssize_t count = ::read(master_, block, sizeof block);
  // Once the other side is closed, poll reports ready at once and read fails. The sleep keeps the
  // callers' loops from spinning.
  if (count <= 0) {
    ::usleep(static_cast<useconds_t>(milliseconds) * 1000);
    return;
  }
  output_.append(block, static_cast<std::size_t>(count));
  // Searches the whole output from answered_ on, so a request split over two reads is found and
  // none is answered twice.
  for (std::size_t request = output_.find(kCursorRequest, answered_);
       request != std::string::npos;
       request = output_.find(kCursorRequest, answered_)) {
    answered_ = request + kCursorRequest.size();
    if (!cursorReply_.empty()) {
      writeAll(master_, cursorReply_);
    }
  }
}

bool PseudoTerminal::waitFor(std::string_view text) {
  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  for (;;) {
    const std::size_t found = output_.find(text, seen_);
    if (found != std::string::npos) {
      // The next call looks only behind this match, so waiting twice for one text needs it twice
      // in the output.
      seen_ = found + text.size();
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    readSome(100);
  }
}

void PseudoTerminal::drain(int milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(milliseconds);
  while (std::chrono::steady_clock::now() < deadline) {
    readSome(20);
  }
}

void PseudoTerminal::type(std::string_view bytes) {
  constexpr std::size_t kPiece = 1024;
  while (!bytes.empty()) {
    pollfd ready{master_, POLLOUT, 0};
    if (::poll(&ready, 1, 10) > 0) {
      const std::size_t piece = std::min(bytes.size(), kPiece);
      const ssize_t written = ::write(master_, bytes.data(), piece);
      if (written < 0) {
        return;
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // Takes in the echo between pieces; otherwise both sides could block on full buffers.
    readSome(0);
  }
}

void PseudoTerminal::resize(int rows, int columns) const {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(master_, TIOCSWINSZ, &size);
}

void PseudoTerminal::signalGame(int signal) const {
  ::kill(game_, signal);
}

bool PseudoTerminal::waitForStop() {
  return waitFor(kStoppedMark);
}

// Needs job control. A byte sent before a stop stays in the pipe and ends the next stop at once.
void PseudoTerminal::continueGame() const {
  writeAll(control_, "c");
}

void PseudoTerminal::hangUp() {
  ::close(master_);
  // Keeps the destructor from closing it again, and poll skips a negative descriptor.
  master_ = -1;
}

termios PseudoTerminal::settings() const {
  termios settings{};
  ::tcgetattr(master_, &settings);
  return settings;
}

bool PseudoTerminal::cooked() const {
  const termios now = settings();
  return (now.c_lflag & ECHO) != 0 && (now.c_lflag & ICANON) != 0;
}

// Under job control the status is the shell's, so a game killed by signal 9 shows as exit status
// 137. Later calls return the stored ending.
Ending PseudoTerminal::finish() {
  if (finished_ || child_ <= 0) {
    return ending_;
  }
  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  int status = 0;
  bool ended = true;
  while (::waitpid(child_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(game_, SIGKILL);
      ::kill(child_, SIGKILL);
      ::waitpid(child_, &status, 0);
      ended = false;
      break;
    }
    readSome(20);
  }
  drain(50);
  finished_ = true;
  ending_ = {ended,
             WIFEXITED(status) ? WEXITSTATUS(status) : -1,
             WIFSIGNALED(status) ? WTERMSIG(status) : 0};
  return ending_;
}

// An entry "-NAME" removes a variable and "NAME=value" sets one, in the child process only.
std::function<int()> theProgram(std::vector<std::string> environment) {
  return [environment = std::move(environment)] {
    for (const std::string& entry : environment) {
      if (entry.starts_with('-')) {
        ::unsetenv(entry.c_str() + 1);
        continue;
      }
      const std::size_t equals = entry.find('=');
      ::setenv(
          entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
    ::execl(KALVOREN_PROGRAM, KALVOREN_PROGRAM, nullptr);
    // Reached only when execl fails.
    return 127;
  };
}

}  // namespace kalvoren::testing
