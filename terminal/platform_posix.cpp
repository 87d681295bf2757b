// The one file of the console that talks to the operating system: terminal
// settings, signals, reading and writing bytes, the terminal's size. It
// sends no escape sequence of its own; the restore bytes it writes from the
// signal handlers are prepared by the terminal layer (see presenter.cpp for
// the list of sequences).
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include "terminal/platform.h"

namespace kalvoren::platform {
namespace {

long systemRead(int fd, void* buffer, std::size_t size) {
  return ::read(fd, buffer, size);
}

long systemWrite(int fd, const void* bytes, std::size_t size) {
  return ::write(fd, bytes, size);
}

constexpr std::size_t kRestoreCapacity = 256;
constexpr int kForegroundRetryMs = 50;

// Only plain data: the handlers read it with nothing but write and
// tcsetattr.
struct Platform {
  termios saved{};
  bool haveSaved = false;
  volatile std::sig_atomic_t rawActive = 0;
  // 0 while the terminal has something of ours to undo.
  volatile std::sig_atomic_t restored = 1;
  char restoreBytes[kRestoreCapacity] = {};
  volatile std::sig_atomic_t restoreLength = 0;
  volatile std::sig_atomic_t interrupted = 0;
  volatile std::sig_atomic_t resized = 0;
  volatile std::sig_atomic_t continued = 0;
  int wakeRead = -1;  // a byte here wakes a waiting read: a signal came
  int wakeWrite = -1;
  bool handlersInstalled = false;
};

Platform platformState;

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGQUIT};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int kEventSignals[] = {SIGINT, SIGWINCH, SIGCONT};

// The signals whose handlers touch the terminal or the events, held back
// while the terminal's state or the restore bytes change.
sigset_t heldSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const auto* group : {&kEndSignals, &kStopSignals}) {
    for (int signal : *group) {
      sigaddset(&set, signal);
    }
  }
  for (int signal : kEventSignals) {
    sigaddset(&set, signal);
  }
  return set;
}

class SignalHold {
 public:
  SignalHold() {
    const sigset_t set = heldSignals();
    ::sigprocmask(SIG_BLOCK, &set, &before_);
  }

  ~SignalHold() {
    ::sigprocmask(SIG_SETMASK, &before_, nullptr);
  }

  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;
  SignalHold(SignalHold&&) = delete;
  SignalHold& operator=(SignalHold&&) = delete;

 private:
  sigset_t before_{};
};

// A signal handler and the error line have no one to tell of a failed write:
// what the descriptor takes is written, interrupted writes are retried.
void writeAsFarAsItGoes(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written > 0) {
      bytes += written;
      size -= static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

// Async-signal-safe: write and tcsetattr only.
void restoreFromHandler() {
  Platform& state = platformState;
  if (state.restoreLength > 0) {
    writeAsFarAsItGoes(STDOUT_FILENO,
                       state.restoreBytes,
                       static_cast<std::size_t>(state.restoreLength));
  }
  if (state.rawActive != 0) {
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &state.saved);
    state.rawActive = 0;
  }
}

void wake() {
  if (platformState.wakeWrite >= 0) {
    const char byte = 1;
    const ssize_t ignored = ::write(platformState.wakeWrite, &byte, 1);
    static_cast<void>(ignored);
  }
}

extern "C" void handleEndSignal(int signal) {
  if (platformState.restored == 0) {
    platformState.restored = 1;
    restoreFromHandler();
  }
  // SA_RESETHAND has put back the default action: the signal ends us.
  std::raise(signal);
}

extern "C" void handleStopSignal(int signal);

void installStopHandler(int signal) {
  struct sigaction action {};

  sigemptyset(&action.sa_mask);
  action.sa_handler = handleStopSignal;
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

extern "C" void handleStopSignal(int signal) {
  const int savedErrno = errno;
  if (platformState.restored == 0) {
    restoreFromHandler();
  }

  struct sigaction defaultAction {};

  sigemptyset(&defaultAction.sa_mask);
  defaultAction.sa_handler = SIG_DFL;
  sigaction(signal, &defaultAction, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(signal);  // stops here until SIGCONT
  installStopHandler(signal);
  platformState.continued = 1;
  wake();
  errno = savedErrno;
}

extern "C" void handleEventSignal(int signal) {
  const int savedErrno = errno;
  if (signal == SIGINT) {
    platformState.interrupted = 1;
  } else if (signal == SIGWINCH) {
    platformState.resized = 1;
  } else {
    platformState.continued = 1;
  }
  wake();
  errno = savedErrno;
}

extern "C" void restoreAtExit() {
  restoreTerminal();
}

void restoreOnTerminate() {
  restoreTerminal();
  std::abort();
}

void openWakePipe() {
  int ends[2];
  if (::pipe(ends) != 0) {
    return;
  }
  for (int end : ends) {
    ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
    ::fcntl(end, F_SETFD, FD_CLOEXEC);
  }
  platformState.wakeRead = ends[0];
  platformState.wakeWrite = ends[1];
}

void drainWakePipe() {
  char bytes[64];
  while (::read(platformState.wakeRead, bytes, sizeof bytes) > 0) {
  }
}

int terminalDescriptor() {
  if (::isatty(STDIN_FILENO) == 1) {
    return STDIN_FILENO;
  }
  return ::isatty(STDOUT_FILENO) == 1 ? STDOUT_FILENO : -1;
}

}  // namespace

bool inputIsTerminal() {
  return ::isatty(STDIN_FILENO) == 1;
}

bool outputIsTerminal() {
  return ::isatty(STDOUT_FILENO) == 1;
}

TerminalSize terminalSize() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) {
    return {};
  }
  return {size.ws_row, size.ws_col};
}

std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

void installSignalHandlers() {
  Platform& state = platformState;
  const SignalHold hold;
  if (state.wakeRead < 0) {
    openWakePipe();
  }

  struct sigaction action {};

  sigemptyset(&action.sa_mask);
  action.sa_handler = handleEndSignal;
  action.sa_flags = static_cast<int>(SA_RESETHAND);
  for (int signal : kEndSignals) {
    sigaction(signal, &action, nullptr);
  }
  // The crash signals end us at once, from inside the handler.
  action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
  for (int signal : kCrashSignals) {
    sigaction(signal, &action, nullptr);
  }
  for (int signal : kStopSignals) {
    installStopHandler(signal);
  }
  // No SA_RESTART: a waiting poll returns at once, and the wake pipe covers
  // a signal that comes just before it.
  action.sa_handler = handleEventSignal;
  action.sa_flags = 0;
  for (int signal : kEventSignals) {
    sigaction(signal, &action, nullptr);
  }
  action.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &action, nullptr);
  if (!state.handlersInstalled) {
    state.handlersInstalled = true;
    std::atexit(restoreAtExit);
    std::set_terminate(restoreOnTerminate);
  }
}

void waitForForeground() {
  const int fd = terminalDescriptor();
  if (fd < 0) {
    return;
  }
  for (;;) {
    const pid_t owner = ::tcgetpgrp(fd);
    if (owner < 0 || owner == ::getpgrp()) {
      return;
    }
    // In the background: stop as a reader of the terminal would, until the
    // shell brings the game to the foreground. Where the stop is ignored or
    // discarded (an orphaned group), look again after a short sleep.
    std::raise(SIGTTIN);
    sleepMilliseconds(kForegroundRetryMs);
  }
}

bool enterRawMode() {
  Platform& state = platformState;
  const SignalHold hold;
  if (!state.haveSaved) {
    if (::tcgetattr(STDIN_FILENO, &state.saved) != 0) {
      return false;
    }
    state.haveSaved = true;
  }
  termios raw = state.saved;
  ::cfmakeraw(&raw);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Set first, so that a signal from here on restores.
  state.rawActive = 1;
  state.restored = 0;
  if (::tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) != 0) {
    state.rawActive = 0;
    return false;
  }
  return true;
}

void leaveRawMode() {
  Platform& state = platformState;
  const SignalHold hold;
  if (state.rawActive != 0) {
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &state.saved);
    state.rawActive = 0;
  }
}

void setRestoreBytes(std::string_view bytes) {
  Platform& state = platformState;
  const SignalHold hold;
  const std::size_t length = std::min(bytes.size(), kRestoreCapacity);
  std::copy_n(bytes.data(), length, state.restoreBytes);
  state.restoreLength = static_cast<std::sig_atomic_t>(length);
  if (length > 0) {
    state.restored = 0;
  }
}

void restoreTerminal() {
  Platform& state = platformState;
  const SignalHold hold;
  if (state.restored == 0) {
    state.restored = 1;
    restoreFromHandler();
  }
  state.restoreLength = 0;
}

ReadResult readInput(char* buffer, std::size_t size, int timeoutMs,
                     bool wakeOnEvents) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    if (wakeOnEvents && eventsPending()) {
      return {ReadStatus::Woken, 0};
    }
    int wait = -1;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      wait = static_cast<int>(std::max<long long>(left, 0));
    }
    pollfd ready[2] = {{STDIN_FILENO, POLLIN, 0},
                       {platformState.wakeRead, POLLIN, 0}};
    const nfds_t watched = wakeOnEvents && platformState.wakeRead >= 0 ? 2 : 1;
    const int result = ::poll(ready, watched, wait);
    if (result < 0) {
      if (errno == EINTR) {
        continue;
      }
      return {ReadStatus::Ended, 0};
    }
    if (result == 0) {
      return {ReadStatus::TimedOut, 0};
    }
    if ((ready[1].revents & POLLIN) != 0) {
      drainWakePipe();
      continue;
    }
    const long count = systemCalls().read(STDIN_FILENO, buffer, size);
    if (count > 0) {
      return {ReadStatus::Bytes, static_cast<std::size_t>(count)};
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    return {ReadStatus::Ended, 0};
  }
}

void discardTypedInput() {
  ::tcflush(STDIN_FILENO, TCIFLUSH);
}

int writeOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    const long written =
        systemCalls().write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{STDOUT_FILENO, POLLOUT, 0};
      if (::poll(&ready, 1, -1) < 0 && errno != EINTR) {
        return errno;
      }
      if ((ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        return EIO;
      }
      continue;
    }
    // A write that takes nothing and reports nothing would be retried for
    // ever: take it as the failure it is.
    return written < 0 ? errno : EIO;
  }
  return 0;
}

void writeError(std::string_view line) {
  writeAsFarAsItGoes(STDERR_FILENO, line.data(), line.size());
}

std::string_view errorText(int error) {
  return std::strerror(error);
}

void sleepMilliseconds(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

int knownCursorRow(bool /*atStart*/) {
  return 0;
}

bool presentCells(const Console& /*model*/, int /*areaTop*/, bool /*whole*/) {
  return false;
}

bool eventsPending() {
  return platformState.interrupted != 0 || platformState.resized != 0 ||
         platformState.continued != 0;
}

Events takeEvents() {
  Platform& state = platformState;
  const SignalHold hold;
  Events events;
  events.interrupted = state.interrupted != 0;
  events.resized = state.resized != 0;
  events.continued = state.continued != 0;
  state.interrupted = 0;
  state.resized = 0;
  state.continued = 0;
  return events;
}

SystemCalls& systemCalls() {
  static SystemCalls calls{systemRead, systemWrite};
  return calls;
}

}  // namespace kalvoren::platform
