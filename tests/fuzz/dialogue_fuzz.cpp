#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "console/console.h"
#include "console/terminal.h"
#include "game/game.h"
#include "game/random.h"
#include "scores/score_file.h"

namespace {

float fixedTimeOfDay() {
  return 43200.5f;
}

// The fuzzer plays in a directory of its own (under TMPDIR, which
// scripts/fuzz.sh points at a scratch directory) with a fresh table.
void prepareDirectory() {
  static const bool prepared = [] {
    const auto directory =
        std::filesystem::temp_directory_path() /
        ("kalvoren-dialogue-fuzz-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(directory);
    std::filesystem::current_path(directory);
    return true;
  }();
  (void)prepared;
  std::ofstream file(std::string(kalvoren::kScoreFileName),
                     std::ios::binary | std::ios::trunc);
  for (int row = 0; row < 10; ++row) {
    file << "Player " << row << "\r\n " << 40 - row << " \r\n";
  }
}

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
  prepareDirectory();
  kalvoren::resetRandomGenerator();
  kalvoren::randomGenerator().timeOfDay = fixedTimeOfDay;
  kalvoren::useScriptedInput(
      std::string(reinterpret_cast<const char*>(data), size));
  kalvoren::resetConsole(kalvoren::OutputKind::Stream);
  try {
    kalvoren::GameSession session;
    kalvoren::startSession(session);
    kalvoren::runPromptLoop(session);
  } catch (const kalvoren::ProgramEnd& end) {
    const bool normalEnd = end.status == 0 && end.message.empty();
    const bool inputRanOut =
        end.status == 1 && end.message == "Input past end of file";
    if (!normalEnd && !inputRanOut) {
      std::abort();
    }
  }
  kalvoren::takeCapturedOutput();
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
