#include <benchmark/benchmark.h>

#include <string>

#include "console/console.h"
#include "console/terminal.h"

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

}  // namespace
