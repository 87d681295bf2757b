#include "screens/screens.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "screen/console.h"

namespace kalvoren {

namespace {

constexpr std::string_view kKeysScreen[] = {
    "  Shortcut keys",
    "&exit ----------------------------- Quits",
    "&new --------------------------- New game",
    "$letterletter -------- Sets the piece set",
    "EXAMPLE -> $az - uses letters from a to z",
    "WARNING --------------------- Resets game",
    "#number ------- Sets legnth of the string",
    "EXAMPLE -> #10 ----- sets to legnth of 10",
    "WARNING --------------------- Resets game",
    "!keys ------------- The shortcut key menu",
    "!help --------------------- The help menu",
    "!scores --------------------- high scores",
    "-string ------ how to type in your answer",
    "For example type in --------------- !help",
};

// A piece of a screen line; the line ends after the pieces that say so.
struct ScreenPiece {
  std::string_view text;
  bool lineEnd;
};

// The example feedback line is written in its pieces, glyph by glyph as the
// game writes a reply: one right in place (251), two misplaced (236) and
// seven not matching (249).
constexpr ScreenPiece kHelpScreen[] = {
    {"  How to play", true},
    {"This how to play example uses the defult of legnth of 10 and A-Z", true},
    {"When you are in gameplay you type in '-' then your guess", true},
    {"EXAMPLE -> -FWJCKLWOCA", true},
    {"when this is done you get a reply", true},
    {"EXAMPLE ", false},
    {"\xFB", false},
    {"\xEC", false},
    {"\xEC", false},
    {"\xF9\xF9\xF9\xF9\xF9\xF9\xF9", true},
    {"This means you got one correct character in the correst place, and 2 "
     "correct",
     true},
    {"characters in a wrong place ant the other 7 are completely wrong.", true},
    {"The point of the game is to get the correct characters in the correct "
     "place.",
     true},
    {"For scoreing points a smaller number is better than a large number.",
     true},
};

constexpr char kGlyphFrame = '\xB2';  // code page 437 178, dark shade
constexpr std::size_t kFarewellInnerWidth = 78;

constexpr std::array<char, kFarewellInnerWidth> fillFarewellRow(char glyph) {
  std::array<char, kFarewellInnerWidth> row{};
  row.fill(glyph);
  return row;
}

constexpr std::array kFrameFill = fillFarewellRow(kGlyphFrame);
constexpr std::array kBlankFill = fillFarewellRow(' ');
constexpr std::string_view kFrameRow(kFrameFill.data(), kFrameFill.size());
constexpr std::string_view kBlankRow(kBlankFill.data(), kBlankFill.size());

constexpr std::string_view kFarewellTexts[] = {
    // Each row is one literal split in two to fit the line width.
    // NOLINTNEXTLINE(bugprone-suspicious-missing-comma)
    " Thank you for playing Kalvoren! If you like it, please pass it on to "
    "others. ",
    " A note from the author: neither this program nor any other program of "
    "mine   ",
    " may be passed on for a charge of any kind, whether sold, rented or "
    "bundled.  ",
    " More programs by the same author:                                      "
    "      ",
    "    Tarvinel  - a word-building puzzle played against a falling sand "
    "clock    ",
    "    Quorrimax - steer a slow river barge through a chain of canal locks "
    "      ",
    " Find these and more at https://games.example.org/kalvoren              "
    "      ",
    " Write to the author at author@example.org                              "
    "      ",
};
static_assert(kFarewellTexts[0].size() == kFarewellInnerWidth);
static_assert(kFarewellTexts[1].size() == kFarewellInnerWidth);
static_assert(kFarewellTexts[2].size() == kFarewellInnerWidth);
static_assert(kFarewellTexts[3].size() == kFarewellInnerWidth);
static_assert(kFarewellTexts[4].size() == kFarewellInnerWidth);
static_assert(kFarewellTexts[5].size() == kFarewellInnerWidth);
static_assert(kFarewellTexts[6].size() == kFarewellInnerWidth);
static_assert(kFarewellTexts[7].size() == kFarewellInnerWidth);

// What stands between the two frame glyphs of each of the box's 13 rows.
constexpr std::string_view kFarewellBox[] = {
    kFrameRow,
    kBlankRow,
    kFarewellTexts[0],
    kFarewellTexts[1],
    kFarewellTexts[2],
    kBlankRow,
    kFarewellTexts[3],
    kFarewellTexts[4],
    kFarewellTexts[5],
    kFarewellTexts[6],
    kFarewellTexts[7],
    kBlankRow,
    kFrameRow,
};

}  // namespace

void showKeys() {
  for (std::string_view line : kKeysScreen) {
    printText(line, true);
  }
}

void showHelp() {
  for (const ScreenPiece& piece : kHelpScreen) {
    printText(piece.text, piece.lineEnd);
  }
}

void showFarewell() {
  setColors(kColorLightGrey, kColorBlue);
  constexpr std::size_t kRowCount = std::size(kFarewellBox);
  for (std::size_t index = 0; index < kRowCount; ++index) {
    // Each row is one 80-character item, so it always starts a screen row of
    // its own; the line end after a full row adds no empty row. The last row
    // has none.
    std::string row;
    row.reserve(kFarewellInnerWidth + 2);
    row.push_back(kGlyphFrame);
    row.append(kFarewellBox[index]);
    row.push_back(kGlyphFrame);
    printText(row, index + 1 < kRowCount);
  }
  setColors(kColorLightGrey, kColorBlack);
}

}  // namespace kalvoren
