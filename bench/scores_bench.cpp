#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "scores/score_file.h"
#include "scores/score_table.h"

namespace {

kalvoren::HighScoreTable sampleTable() {
  kalvoren::HighScoreTable table;
  for (std::size_t row = 0; row < table.size(); ++row) {
    table[row] = {"Player " + std::to_string(row),
                  static_cast<float>(40 - 2 * row)};
  }
  table[3].name = "Lee, Ann";
  return table;
}

// The file's bytes read into the table, as at every start-up.
void parseTenEntries(benchmark::State& state) {
  const std::string bytes = kalvoren::formatScoreFile(sampleTable());
  for (auto _ : state) {
    benchmark::DoNotOptimize(kalvoren::parseScoreFile(bytes));
  }
}

BENCHMARK(parseTenEntries);

void formatTenEntries(benchmark::State& state) {
  const kalvoren::HighScoreTable table = sampleTable();
  for (auto _ : state) {
    benchmark::DoNotOptimize(kalvoren::formatScoreFile(table));
  }
}

BENCHMARK(formatTenEntries);

// The table after a win: the new entry on row 1, sorted into place.
void sortAfterWin(benchmark::State& state) {
  const kalvoren::HighScoreTable table = sampleTable();
  for (auto _ : state) {
    kalvoren::HighScoreTable copy = table;
    copy[0].score = 7.0f;
    kalvoren::sortTable(copy);
    benchmark::DoNotOptimize(copy);
  }
}

BENCHMARK(sortAfterWin);

}  // namespace
