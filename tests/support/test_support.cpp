/*
 * Gives tests a captured console, a scratch working directory, and ways to run the built program
 * and load reference files. ConsoleCapture and ScratchDirectory change state of the whole process,
 * the console with its streams and the working directory, and put it back in their destructors.
 * runProgram instead starts a separate process through the shell and passes input and output
 * through two files in the given directory.
 */
#include "support/test_support.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "support/scripted_streams.h"
#include "terminal/stop_report.h"
#include "terminal/terminal.h"

namespace kalvoren::testing {

ConsoleCapture::ConsoleCapture(OutputKind kind, std::string input) {
  resetConsole(kind, 1);
  useScriptedInput(std::move(input));
}

ConsoleCapture::~ConsoleCapture() {
  stopScriptedInput();
  resetConsole(OutputKind::Stream, 1);
}

// A member, not static, so that only a live capture reads the console.
// NOLINTNEXTLINE(readability-convert-member-functions-to-static)
std::string ConsoleCapture::row(int row) const {
  std::string text;
  for (int column = 1; column <= kScreenColumns; ++column) {
    text.push_back(static_cast<char>(cellAt(row, column).glyph));
  }
  // For a row of blanks the search gives npos, and npos + 1 wraps to 0, so the whole text goes.
  // For "ab" and 78 blanks it gives 1, and erasing starts at 2.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// NOLINTNEXTLINE(readability-convert-member-functions-to-static): as row()
std::string ConsoleCapture::output() {
  // Text the console still holds back must reach the capture before it is taken.
  flushOutput();
  return takeCapturedOutput();
}

ScratchDirectory::ScratchDirectory()
    : previous_(std::filesystem::current_path()) {
  std::random_device seed;
  std::mt19937_64 generator(seed());
  path_ = std::filesystem::temp_directory_path() /
          ("kalvoren-test-" + std::to_string(generator()));
  std::filesystem::create_directories(path_);
  std::filesystem::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ignored;
  // The directory is left before it is removed, because some systems refuse to delete a working
  // directory. Errors go to `ignored`, since an exception leaving a destructor would end the test
  // program.
  std::filesystem::current_path(previous_, ignored);
  // A test may have taken write permission away, which would keep remove_all from deleting the
  // entries.
  std::filesystem::permissions(path_,
                               std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add,
                               ignored);
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDirectory::writeFile(const std::string& name,
                                 std::string_view bytes) const {
  std::ofstream file(path_ / name, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ScratchDirectory::readFile(const std::string& name) const {
  std::ifstream file(path_ / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file),
          std::istreambuf_iterator<char>()};
}

std::string endMessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ProgramEnd& end) {
    return end.message;
  }
  return "(no stop)";
}

ProgramRun runProgram(const std::filesystem::path& directory,
                      std::string_view input) {
  const auto inputPath = directory / ".test-input";
  const auto outputPath = directory / ".test-output";
  {
    // The inner scope closes the file, so its bytes are written out before the command reads them.
    std::ofstream file(inputPath, std::ios::binary | std::ios::trunc);
    file.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  const std::string command =
      "cd '" + directory.string() + "' && '" KALVOREN_PROGRAM "' < '" +
      inputPath.string() + "' > '" + outputPath.string() + "' 2>/dev/null";
  const int raw = std::system(command.c_str());
  ProgramRun run;
#ifdef _WIN32
  run.status = raw;  // Windows's C library gives the exit status itself
#else
  // A shell reports a command killed by signal n as 128 + n. The same sum is used when the shell
  // itself was killed, so signal 9 gives 137 either way.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
#endif
  std::ifstream file(outputPath, std::ios::binary);
  run.output.assign(std::istreambuf_iterator<char>(file),
                    std::istreambuf_iterator<char>());
  std::filesystem::remove(inputPath);
  std::filesystem::remove(outputPath);
  return run;
}

std::string defaultScoreFile() {
  std::ifstream file(KALVOREN_SOURCE_DIR "/data/kalvoren.hsc",
                     std::ios::binary);
  if (!file) {
    throw std::runtime_error("the default score file is missing");
  }
  return {std::istreambuf_iterator<char>(file),
          std::istreambuf_iterator<char>()};
}

std::string fixtureLines(const std::string& name, std::size_t first) {
  std::ifstream file(KALVOREN_SOURCE_DIR "/tests/fixtures/" + name,
                     std::ios::binary);
  if (!file) {
    throw std::runtime_error("the fixture " + name + " is missing");
  }
  std::string text;
  std::size_t index = 0;
  for (std::string line; std::getline(file, line); ++index) {
    if (index >= first) {
      text += line + "\r\n";
    }
  }
  return text;
}

}  // namespace kalvoren::testing
