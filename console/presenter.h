#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "console/console.h"

namespace kalvoren {

constexpr int kCellCount = kScreenColumns * kScreenRows;

// What the terminal shows, as far as this program knows.
struct Presenter {
  std::array<Cell, kCellCount> shown{};
  std::array<bool, kCellCount> known{};  // false: the terminal's own content
  std::uint64_t scrollCount = 0;         // console().scrollCount already shown
  int areaTop = 1;                       // terminal row of the area's row 1
  int shownRows = kScreenRows;           // 24 on a terminal of 24 rows
  bool regionSet = false;
  // The area row and column of the terminal's cursor; 0 while unknown.
  int cursorRow = 0;
  int cursorColumn = 0;
  int sgrForeground = -1;  // colours last sent; -1: unknown
  int sgrBackground = -1;
  std::optional<bool> cursorShown;
  std::optional<bool> blockCursor;
};

// The bytes that bring a terminal showing what `presenter` knows to `model`:
// changed cells, scrolling, colours, cursor and the pending bells, which it
// takes from the model. `presenter` then knows the terminal as it will be.
std::string presentScreen(Presenter& presenter, Console& model);

void appendNumber(std::string& out, int value);

// The index in the cell arrays of the area's `row` and `column`.
std::size_t cellIndex(int row, int column);

}  // namespace kalvoren
