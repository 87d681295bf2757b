#pragma once

#include <optional>
#include <string>

namespace kalvoren {

// The Unicode character that code page 437 shows for `code`.
char32_t glyphToUnicode(unsigned char code);

// The code page 437 byte whose glyph is `character`, if there is one.
std::optional<unsigned char> unicodeToGlyph(char32_t character);

// Appends the glyph of `code` to `out` in UTF-8.
void appendGlyphUtf8(std::string& out, unsigned char code);

}  // namespace kalvoren
