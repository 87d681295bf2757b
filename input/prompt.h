#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kalvoren {

// Shows `prompt`, lets the player type and edit one line and returns the one
// item it holds; asks again after "Redo from start". Bytes in `refused` are
// refused with a beep like keys without a function.
std::string promptLine(std::string_view prompt, std::string_view refused = {});

// promptLine without a copy, for the prompt loop: the item is a view into
// the bytes read when the line came whole from a file, and into `buffer`,
// whose room serves every line, when it was edited. It lasts until the next
// key is read.
std::string_view promptItem(std::string& buffer, std::string_view prompt,
                            std::string_view refused = {});

// The item a typed line holds, or nothing when the line is a redo.
std::optional<std::string> extractItem(std::string_view line);

// "a" to "z" become "A" to "Z"; every other byte stays.
std::string upperCase(std::string_view text);
void upperCaseInPlace(std::string& text);

// upperCase into `buffer`, or `text` itself when it holds no letter from "a"
// to "z": a line typed in capitals, as a file mostly holds, is not copied.
// `text` may lie in `buffer`.
std::string_view upperCased(std::string_view text, std::string& buffer);

}  // namespace kalvoren
