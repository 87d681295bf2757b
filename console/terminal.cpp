// Placeholder platform layer: streams and scripted input only. The real
// terminal (raw mode, the screen area, key sequences) replaces it.
#include "console/terminal.h"

#include <unistd.h>

#include <string>
#include <utility>

#include "console/console.h"

namespace kalvoren {
namespace {

struct Terminal {
  bool scripted = false;
  std::string scriptedInput;
  std::size_t scriptedPosition = 0;
  std::string captured;
};

Terminal& terminal() {
  static Terminal state;
  return state;
}

}  // namespace

TerminalGuard::TerminalGuard() {
  resetConsole(OutputKind::Stream, 1);
}

TerminalGuard::~TerminalGuard() {
  flushOutput();
}

void flushOutput() {
  Console& state = console();
  if (state.streamBytes.empty()) {
    return;
  }
  if (terminal().scripted) {
    terminal().captured += state.streamBytes;
  } else {
    const char* data = state.streamBytes.data();
    std::size_t left = state.streamBytes.size();
    while (left > 0) {
      const ssize_t written = ::write(STDOUT_FILENO, data, left);
      if (written <= 0) {
        break;
      }
      data += written;
      left -= static_cast<std::size_t>(written);
    }
  }
  state.streamBytes.clear();
}

KeyPress readKey() {
  flushOutput();
  Terminal& state = terminal();
  if (state.scripted) {
    if (state.scriptedPosition >= state.scriptedInput.size()) {
      return {Key::EndOfInput, 0};
    }
    return keyForByte(static_cast<unsigned char>(state.scriptedInput[state.scriptedPosition++]));
  }
  unsigned char byte = 0;
  if (::read(STDIN_FILENO, &byte, 1) != 1) {
    return {Key::EndOfInput, 0};
  }
  return keyForByte(byte);
}

void waitForAnyKey() {
  flushOutput();
}

void useScriptedInput(std::string bytes) {
  Terminal& state = terminal();
  state.scripted = true;
  state.scriptedInput = std::move(bytes);
  state.scriptedPosition = 0;
}

std::string takeCapturedOutput() {
  return std::exchange(terminal().captured, {});
}

}  // namespace kalvoren
