#pragma once

#include <string>

#include "console/keys.h"

namespace kalvoren {

// Finds out what standard input and output are, enters raw mode when input is
// a terminal, anchors the 80 x 25 area and resets the console to match.
// Restores everything on destruction; the atexit hook and the handlers of
// SIGTERM, SIGHUP and SIGQUIT restore the saved settings as a net.
class TerminalGuard {
 public:
  TerminalGuard();
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;
};

// Sends what the console has changed since the last flush in one write.
void flushOutput();

// Flushes, then waits for and returns the next key.
KeyPress readKey();

// The stop report's wait: a short pause, keys already typed thrown away,
// then one key press that is neither shown nor used.
void waitForAnyKey();

// Tests: keys come from `bytes` as from redirected input, and whatever
// flushOutput would write is kept for takeCapturedOutput instead.
void useScriptedInput(std::string bytes);
std::string takeCapturedOutput();

}  // namespace kalvoren
