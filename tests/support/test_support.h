#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "screen/console.h"

namespace kalvoren::testing {

// A fresh console of the given kind whose keys come from `input` (bytes as
// from redirected input) and whose flushed output is kept for output().
class ConsoleCapture {
 public:
  explicit ConsoleCapture(OutputKind kind = OutputKind::Stream,
                          std::string input = {});
  ~ConsoleCapture();
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  // The glyphs of screen row `row` (from 1) with the blanks at its end removed.
  std::string row(int row) const;
  // Everything written so far and not yet taken: the stream bytes, or what
  // the terminal layer would have sent.
  std::string output();
};

// A fresh temporary directory that is the working directory while it lives.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const {
    return path_;
  }

  void writeFile(const std::string& name, std::string_view bytes) const;
  std::string readFile(const std::string& name) const;

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;
};

// Runs `action` and returns the message of the stop report that ended it,
// or "(no stop)" when it returned.
std::string endMessageOf(const std::function<void()>& action);

struct ProgramRun {
  std::string output;  // standard output, byte for byte
  int status = -1;     // exit status
};

// Runs the built program in `directory` with `input` as its standard input
// and standard output going to a file.
ProgramRun runProgram(const std::filesystem::path& directory,
                      std::string_view input);

// The shipped default score file's bytes.
std::string defaultScoreFile();

// A fixed screen's text from tests/fixtures, shared with the shell tests:
// its lines from `first` (counted from 0) on, each ended by CR LF as the
// redirected output writes them.
std::string fixtureLines(const std::string& name, std::size_t first = 0);

}  // namespace kalvoren::testing
