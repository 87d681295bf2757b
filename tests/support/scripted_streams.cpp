/*
 * Replaces the platform's read and write calls, so that a test supplies the input bytes and
 * collects the output in memory. One shared record holds the script, the queued errors and the
 * captured bytes. useScriptedInput installs the calls and clears that record, so failNextReads and
 * failWrites must come after it; stopScriptedInput puts the real calls and standard input back.
 */
#include "support/scripted_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "terminal/platform.h"
#include "terminal/terminal.h"

namespace kalvoren::testing {
namespace {

struct ScriptedStreams {
  bool installed = false;
  platform::SystemCalls real{};
  int savedInput = -1;
  std::string input;
  std::size_t position = 0;
  std::vector<int> readErrors;  // the first is the next read's
  std::string output;
  int writeError = 0;
};

ScriptedStreams streams;

// Queued errors come first and use up no input. Once the script is used up, count is 0, the usual
// sign of the end of a file: "abcdef" read 4 bytes at a time gives 4, 2, then 0.
long scriptedRead(int, void* buffer, std::size_t size) {
  if (!streams.readErrors.empty()) {
    errno = streams.readErrors.front();
    streams.readErrors.erase(streams.readErrors.begin());
    return -1;
  }
  const std::size_t count =
      std::min(size, streams.input.size() - streams.position);
  std::memcpy(buffer, streams.input.data() + streams.position, count);
  streams.position += count;
  return static_cast<long>(count);
}

long capturedWrite(int, const void* bytes, std::size_t size) {
  if (streams.writeError != 0) {
    errno = streams.writeError;
    return -1;
  }
  streams.output.append(static_cast<const char*>(bytes), size);
  return static_cast<long>(size);
}

}  // namespace

void useScriptedInput(std::string bytes) {
  // Tests may call this again without stopping; saving twice would record the scripted calls as
  // the real ones.
  if (!streams.installed) {
    streams.real = platform::systemCalls();
    // The platform waits until standard input is ready before it reads;
    // /dev/null always is, so every read comes to the script.
    streams.savedInput = ::dup(STDIN_FILENO);
    const int ready = ::open("/dev/null", O_RDONLY);
    ::dup2(ready, STDIN_FILENO);
    ::close(ready);
    platform::systemCalls() = {scriptedRead, capturedWrite};
    streams.installed = true;
  }
  streams.input = std::move(bytes);
  streams.position = 0;
  streams.readErrors.clear();
  streams.output.clear();
  streams.writeError = 0;
  resetTerminal();
}

void failNextReads(std::vector<int> errors) {
  streams.readErrors = std::move(errors);
}

void failWrites(int error) {
  streams.writeError = error;
}

std::string takeCapturedOutput() {
  return std::exchange(streams.output, {});
}

void stopScriptedInput() {
  if (!streams.installed) {
    return;
  }
  platform::systemCalls() = streams.real;
  ::dup2(streams.savedInput, STDIN_FILENO);
  ::close(streams.savedInput);
  streams = ScriptedStreams{};
  resetTerminal();
}

}  // namespace kalvoren::testing
