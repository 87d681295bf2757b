/*
 * Checks the mapping between code page 437 bytes and Unicode in both directions, and that
 * appendGlyphUtf8 turns a glyph into UTF-8 that a terminal shows and does not act on.
 */
#include "screen/cp437.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

namespace kalvoren {
namespace {

TEST(CodePage437, EveryCodeComesBackFromItsGlyph) {
  for (int code = 1; code < 256; ++code) {
    const auto byte = static_cast<unsigned char>(code);
    EXPECT_EQ(unicodeToGlyph(glyphToUnicode(byte)), byte) << code;
  }
  // 0 shows as a blank too; a typed blank is 32.
  EXPECT_EQ(glyphToUnicode(0), U' ');
  EXPECT_EQ(unicodeToGlyph(U' '), 32);
}

TEST(CodePage437, ShowsTheGlyphsOfThePcScreen) {
  constexpr std::pair<unsigned char, char32_t> kCases[] = {
      {1, U'\u263A'},
      {27, U'\u2190'},
      {65, U'A'},
      {127, U'\u2302'},
      {130, U'\u00E9'},
      {178, U'\u2593'},
      {236, U'\u221E'},
      {249, U'\u2219'},
      {251, U'\u221A'},
      {255, U'\u00A0'},
  };
  for (auto [code, character] : kCases) {
    // The cast makes a failure print the code as a number and not as a character.
    EXPECT_EQ(glyphToUnicode(code), character) << int{code};
  }
}

TEST(CodePage437, RefusesWhatItHasNoGlyphFor) {
  // Codes 27 and 127 do have glyphs, an arrow and a house, but the control characters with those
  // numbers are not these glyphs and must be refused.
  constexpr char32_t kCases[] = {
      U'\0', U'\x1b', U'\x7f', U'\u20AC', U'\u0100', U'\U0001F600'};
  for (char32_t character : kCases) {
    EXPECT_EQ(unicodeToGlyph(character), std::nullopt)
        << std::hex << unsigned{character};
  }
}

TEST(CodePage437, WritesGlyphsAsUtf8) {
  constexpr std::pair<unsigned char, std::string_view> kCases[] = {
      {0, " "},
      {'A', "A"},
      {7, "\xe2\x80\xa2"},
      {27, "\xe2\x86\x90"},
      {130, "\xc3\xa9"},
      {251, "\xe2\x88\x9a"},
  };
  for (auto [code, utf8] : kCases) {
    // Starts with a character already there, to show that the glyph is added behind it.
    std::string out = "x";
    appendGlyphUtf8(out, code);
    EXPECT_EQ(out, "x" + std::string(utf8)) << int{code};
  }
}

TEST(CodePage437, NeverWritesAControlByte) {
  for (int code = 0; code < 256; ++code) {
    std::string out;
    appendGlyphUtf8(out, static_cast<unsigned char>(code));
    for (char byte : out) {
      const auto value = static_cast<unsigned char>(byte);
      // The bytes after the first in a UTF-8 sequence lie from 0x80 to 0xBF, so they pass.
      EXPECT_TRUE(value >= 0x20 && value != 0x7f) << code;
    }
  }
}

}  // namespace
}  // namespace kalvoren
