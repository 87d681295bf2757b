#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "console/console.h"
#include "console/terminal.h"
#include "game/game.h"
#include "game/random.h"

namespace {

float fixedTimeOfDay() {
  return 43200.5f;
}

// The fuzzer plays in a directory of its own with a fresh default table.
void prepareDirectory() {
  static const bool prepared = [] {
    const auto directory = std::filesystem::temp_directory_path() / "kalvoren-dialogue-fuzz";
    std::filesystem::create_directories(directory);
    std::filesystem::current_path(directory);
    return true;
  }();
  (void)prepared;
  std::ofstream file("kalvoren.hsc", std::ios::binary | std::ios::trunc);
  for (int row = 0; row < 10; ++row) {
    file << "Player " << row << "\r\n " << 40 - row << " \r\n";
  }
}

}  // namespace

// A whole redirected dialogue: whatever the bytes, the program ends through
// the farewell, the break or a stop report, never by crashing.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  prepareDirectory();
  kalvoren::resetRandomGenerator();
  kalvoren::randomGenerator().timeOfDay = fixedTimeOfDay;
  kalvoren::useScriptedInput(std::string(reinterpret_cast<const char*>(data), size));
  kalvoren::resetConsole(kalvoren::OutputKind::Stream);
  try {
    kalvoren::GameSession session;
    kalvoren::startSession(session);
    kalvoren::runPromptLoop(session);
  } catch (const kalvoren::ProgramEnd&) {
  }
  kalvoren::takeCapturedOutput();
  kalvoren::console().streamBytes.clear();
  return 0;
}
