#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "dialogue.h"
#include "scores/score_file.h"
#include "screen/console.h"
#include "terminal/stop_report.h"
#include "terminal/terminal.h"

namespace {

std::string readScoreFile() {
  std::ifstream file(std::string(kalvoren::kScoreFileName), std::ios::binary);
  return {std::istreambuf_iterator<char>(file),
          std::istreambuf_iterator<char>()};
}

}  // namespace

// A whole redirected dialogue: whatever the bytes, the program ends through
// the farewell or the break (status 0) or because the input ran out, never
// by crashing or through any other stop; and the score file it leaves
// behind, however the winners were named, reads back as ten entries.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  kalvoren::fuzzing::prepareDirectory("kalvoren-dialogue-fuzz");
  kalvoren::fuzzing::playDialogue(data, size, kalvoren::OutputKind::Stream);
  kalvoren::testing::takeCapturedOutput();
  kalvoren::console().streamBytes.clear();
  try {
    kalvoren::resetConsole(kalvoren::OutputKind::Stream);
    (void)kalvoren::parseScoreFile(readScoreFile());
  } catch (const kalvoren::ProgramEnd&) {
    std::abort();
  }
  kalvoren::console().streamBytes.clear();
  return 0;
}
