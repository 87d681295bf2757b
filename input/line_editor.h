#pragma once

#include <cstddef>
#include <string>

#include "terminal/keys.h"

namespace kalvoren {

constexpr std::size_t kMaxLineLength = 255;

// The line being typed: at most kMaxLineLength characters, the cursor between
// characters (position 0 is before the first), and the insert-mode flag.
struct LineEditor {
  std::string text;
  std::size_t position = 0;
  bool insertMode = false;
};

enum class EditOutcome {
  Edited,   // the line or its cursor may have changed; go on typing
  Refused,  // nothing changed; a beep
  Ended,    // Enter: the line is complete
  Break,    // Ctrl+C or Ctrl+Break: the program stops
};

// What one key does to the line.
EditOutcome applyKey(LineEditor& editor, KeyPress press);

}  // namespace kalvoren
