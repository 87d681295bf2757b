#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kalvoren {

// The Unicode character that code page 437 shows for `code`.
char32_t glyphToUnicode(unsigned char code);

// The code page 437 byte whose glyph is `character`, if there is one.
std::optional<unsigned char> unicodeToGlyph(char32_t character);

// The glyph of `code` in UTF-8: one to three bytes.
struct GlyphUtf8 {
  std::array<char, 3> bytes{};
  std::size_t size = 0;

  [[nodiscard]] std::string_view view() const {
    return {bytes.data(), size};
  }
};

GlyphUtf8 glyphUtf8(unsigned char code);

// Appends the glyph of `code` to `out` in UTF-8.
void appendGlyphUtf8(std::string& out, unsigned char code);

// Appends the glyph of every code of `glyphs` to `out` in UTF-8.
void appendGlyphsUtf8(std::string& out, std::string_view glyphs);

}  // namespace kalvoren
