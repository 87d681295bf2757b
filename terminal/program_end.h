#pragma once

#include <string>

namespace kalvoren {

// Thrown by every end of the program (the farewell, the break, a stop report,
// output nobody can read any more) and caught only by main, so that the way
// out unwinds: files close and the terminal is restored.
struct ProgramEnd {
  int status = 0;
  std::string message;  // the stop report's message; empty for a normal end
};

}  // namespace kalvoren
