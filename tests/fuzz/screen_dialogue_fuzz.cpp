#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dialogue.h"
#include "screen/console.h"
#include "terminal/stop_report.h"
#include "terminal/terminal.h"

namespace {

// What a terminal gets: escape sequences (ESC [, parameters, one final
// byte), LF for scrolling, BEL, and glyphs in well-formed UTF-8; never
// another raw control byte.
bool isTerminalOutput(std::string_view out) {
  std::size_t index = 0;
  while (index < out.size()) {
    const auto byte = static_cast<unsigned char>(out[index]);
    if (byte == 0x1b) {
      if (index + 1 >= out.size() || out[index + 1] != '[') {
        return false;
      }
      index += 2;
      while (index < out.size() &&
             (static_cast<unsigned char>(out[index]) < 0x40 ||
              out[index] == '\x7f')) {
        if (static_cast<unsigned char>(out[index]) < 0x20) {
          return false;
        }
        ++index;
      }
      if (index >= out.size()) {
        return false;
      }
      ++index;
    } else if (byte == '\n' || byte == '\a' || (byte >= 0x20 && byte < 0x7f)) {
      ++index;
    } else if (byte >= 0xc2 && byte <= 0xf4) {
      const std::size_t length = byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : 4;
      if (index + length > out.size()) {
        return false;
      }
      for (std::size_t next = 1; next < length; ++next) {
        if ((static_cast<unsigned char>(out[index + next]) & 0xc0) != 0x80) {
          return false;
        }
      }
      index += length;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

// The redirected dialogue again, drawn on the 80 x 25 screen model and shown
// through the presenter: the game ends as in dialogue_fuzz, the cursor stays
// inside the text area, and the terminal gets only well-formed output.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  kalvoren::fuzzing::prepareDirectory("kalvoren-screen-fuzz");
  kalvoren::fuzzing::playDialogue(data, size, kalvoren::OutputKind::Screen);
  const kalvoren::Console& model = kalvoren::console();
  if (model.row < 1 || model.row > kalvoren::kTextRows || model.column < 1 ||
      model.column > kalvoren::kScreenColumns + 1) {
    std::abort();
  }
  kalvoren::closeConsole();
  if (!isTerminalOutput(kalvoren::testing::takeCapturedOutput())) {
    std::abort();
  }
  return 0;
}
