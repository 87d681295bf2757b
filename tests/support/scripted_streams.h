#pragma once

#include <string>
#include <vector>

namespace kalvoren::testing {

// The program's standard input and output for a test, through the platform's
// seam: reads hand over `bytes`, then report the end of the file; writes are
// kept for takeCapturedOutput. The terminal starts afresh, as for redirected
// input and output.
void useScriptedInput(std::string bytes);

// Before the script's next bytes, reads fail with these error numbers in
// turn (EINTR, EAGAIN, ...).
void failNextReads(std::vector<int> errors);

// From now on every write fails with `error` (ENOSPC, EPIPE, ...).
void failWrites(int error);

// Bytes written to standard output since the last call.
std::string takeCapturedOutput();

// The real standard input and system calls again.
void stopScriptedInput();

}  // namespace kalvoren::testing
