#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kalvoren {

// Shows `prompt`, lets the player type and edit one line and returns the one
// item it holds; asks again after "Redo from start". Bytes in `refused` are
// refused with a beep like keys without a function. The item is part of the
// typed line, which the next prompt reuses.
std::string_view promptLine(std::string_view prompt,
                            std::string_view refused = {});

// The item a typed line holds, or nothing when the line is a redo.
std::optional<std::string> extractItem(std::string_view line);

// "a" to "z" become "A" to "Z"; every other byte stays.
void upperCase(std::string& text);

}  // namespace kalvoren
