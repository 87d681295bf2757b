#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "game/game.h"
#include "game/random.h"
#include "scores/score_file.h"
#include "screen/console.h"
#include "support/scripted_streams.h"
#include "terminal/stop_report.h"
#include "terminal/terminal.h"

namespace kalvoren::fuzzing {

inline float fixedTimeOfDay() {
  return 43200.5f;
}

// The fuzzer plays in a directory of its own (under TMPDIR, which
// scripts/fuzz.sh points at a scratch directory) with a fresh table.
inline void prepareDirectory(std::string_view name) {
  static const bool prepared = [name] {
    const auto directory =
        std::filesystem::temp_directory_path() /
        (std::string(name) + "-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(directory);
    std::filesystem::current_path(directory);
    return true;
  }();
  static_cast<void>(prepared);
  std::ofstream file(std::string(kScoreFileName),
                     std::ios::binary | std::ios::trunc);
  for (int row = 0; row < 10; ++row) {
    file << "Player " << row << "\r\n " << 40 - row << " \r\n";
  }
}

// Plays the bytes as a whole redirected game on a console of `kind`, with a
// fixed clock. Whatever the bytes, it ends through the farewell or the break
// (status 0) or because the input ran out, never by crashing or through any
// other stop.
inline void playDialogue(const std::uint8_t* data, std::size_t size,
                         OutputKind kind) {
  resetRandomGenerator();
  randomGenerator().timeOfDay = fixedTimeOfDay;
  testing::useScriptedInput(
      std::string(reinterpret_cast<const char*>(data), size));
  resetConsole(kind);
  try {
    GameSession session;
    startSession(session);
    runPromptLoop(session);
  } catch (const ProgramEnd& end) {
    const bool normalEnd = end.status == 0 && end.message.empty();
    const bool inputRanOut =
        end.status == 1 && end.message == "Input past end of file";
    if (!normalEnd && !inputRanOut) {
      std::abort();
    }
  }
}

}  // namespace kalvoren::fuzzing
