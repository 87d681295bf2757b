#pragma once

#include <cstdint>
#include <string_view>

#include "terminal/program_end.h"

namespace kalvoren {

// The stop of a read that ends before what it reads is complete: a typed
// line from redirected input, or a field of the score file.
constexpr std::string_view kInputPastEnd = "Input past end of file";

// Where a failing operation sits, shown in the stop report as "XXXX:XXXX".
struct StopPlace {
  std::uint16_t segment;
  std::uint16_t offset;
};

// Writes the stop report for `message`, then throws ProgramEnd with status 1.
[[noreturn]] void fatalError(std::string_view message, StopPlace place);

// Ends the program normally with status 0 (the farewell and the break).
[[noreturn]] void endProgram();

// The end of a stop when both sides are terminals: a line end, "Hit any key
// to return to system", the wait for a key, a line end. Nothing otherwise.
void waitToReturnToSystem();

// The console's closing steps: row 25 blanked in light grey on black and the
// cursor shown again, when the run wrote to the screen; then the last flush.
void closeConsole();

}  // namespace kalvoren
