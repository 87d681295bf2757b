#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "input/line_editor.h"
#include "screen/console.h"
#include "support/scripted_streams.h"
#include "terminal/keys.h"
#include "terminal/terminal.h"

namespace {

using kalvoren::OutputKind;

// A feedback-sized item and a line end, over and over: most of it scrolls.
void writeItemsToScreen(benchmark::State& state) {
  kalvoren::resetConsole(OutputKind::Screen);
  const std::string item(10, '\xF9');
  for (auto _ : state) {
    kalvoren::printText(item, true);
  }
  benchmark::DoNotOptimize(kalvoren::console().cells);
}

BENCHMARK(writeItemsToScreen);

// Rows 1 to 24 moving up, the cost every line end on the bottom row pays.
void scrollTextArea(benchmark::State& state) {
  kalvoren::resetConsole(OutputKind::Screen);
  for (auto _ : state) {
    kalvoren::scrollTextArea();
  }
  benchmark::DoNotOptimize(kalvoren::console().cells);
}

BENCHMARK(scrollTextArea);

// The redirected form: the same items as bytes with CR LF.
void writeItemsToStream(benchmark::State& state) {
  kalvoren::resetConsole(OutputKind::Stream);
  const std::string item = "-ABCDEFGHIJ";
  for (auto _ : state) {
    kalvoren::printText(item, true);
    if (kalvoren::console().streamBytes.size() > 1 << 16) {
      kalvoren::console().streamBytes.clear();
    }
  }
}

BENCHMARK(writeItemsToStream);

// One typed character at the end of the line and the flush that shows it:
// the presenter's work per key, and the bytes it would send.
void presentTypedKey(benchmark::State& state) {
  kalvoren::testing::useScriptedInput({});
  kalvoren::resetConsole(OutputKind::Screen);
  kalvoren::writePlain("-> ");
  kalvoren::console().cursorVisible = true;
  kalvoren::flushOutput();
  kalvoren::testing::takeCapturedOutput();
  std::size_t bytes = 0;
  unsigned char glyph = 'A';
  for (auto _ : state) {
    if (kalvoren::console().column > 70) {
      kalvoren::moveCursor(kalvoren::console().row, 4);
      glyph = glyph == 'Z' ? 'A' : static_cast<unsigned char>(glyph + 1);
    }
    kalvoren::writeCharacter(glyph);
    kalvoren::flushOutput();
    bytes += kalvoren::testing::takeCapturedOutput().size();
  }
  state.counters["bytes_per_key"] = benchmark::Counter(
      static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

BENCHMARK(presentTypedKey);

// A feedback line on the bottom row and the flush that scrolls it into view.
void presentScrolledLine(benchmark::State& state) {
  kalvoren::testing::useScriptedInput({});
  kalvoren::resetConsole(OutputKind::Screen);
  for (int row = 1; row < kalvoren::kTextRows; ++row) {
    kalvoren::writeLineEnd();
  }
  kalvoren::flushOutput();
  kalvoren::testing::takeCapturedOutput();
  const std::string item = "\xFB\xFB\xEC\xF9\xF9\xF9\xF9\xF9\xF9\xF9";
  std::size_t bytes = 0;
  for (auto _ : state) {
    kalvoren::printText(item, true);
    kalvoren::flushOutput();
    bytes += kalvoren::testing::takeCapturedOutput().size();
  }
  state.counters["bytes_per_line"] = benchmark::Counter(
      static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

BENCHMARK(presentScrolledLine);

// Terminal bytes of a typical edit: characters, arrows, Ctrl+arrows, Delete
// and a two-byte UTF-8 character, decoded key by key.
void decodeTypedKeys(benchmark::State& state) {
  constexpr std::string_view kBytes =
      "abc\x1b[D\x1b[1;5C\x7f\x1b[3~xyz\xc3\xa9\x1bOH\r";
  for (auto _ : state) {
    std::string_view pending = kBytes;
    while (!pending.empty()) {
      const kalvoren::DecodedKey decoded = kalvoren::decodeKey(pending, true);
      benchmark::DoNotOptimize(decoded);
      pending.remove_prefix(decoded.length);
    }
  }
}

BENCHMARK(decodeTypedKeys);

// A guess typed into the line editor: eleven characters, two cursor moves,
// a deletion and Enter.
void editGuessLine(benchmark::State& state) {
  using kalvoren::Key;
  using kalvoren::KeyPress;
  const std::string guess = "-FWJCKLWOCA";
  for (auto _ : state) {
    kalvoren::LineEditor editor;
    for (char c : guess) {
      kalvoren::applyKey(
          editor, KeyPress{Key::Character, static_cast<unsigned char>(c)});
    }
    kalvoren::applyKey(editor, KeyPress{Key::Left, 0});
    kalvoren::applyKey(editor, KeyPress{Key::Home, 0});
    kalvoren::applyKey(editor, KeyPress{Key::Delete, 0});
    benchmark::DoNotOptimize(
        kalvoren::applyKey(editor, KeyPress{Key::Enter, 0}));
    benchmark::DoNotOptimize(editor.text);
  }
}

BENCHMARK(editGuessLine);

}  // namespace
