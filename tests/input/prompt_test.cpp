/*
 * Feeds typed bytes to promptLine and checks both the item it returns and what the typing leaves
 * on the output. A finished line is reduced to its item by the rules tested on extractItem, and a
 * line they turn down brings the redo message and a new prompt within the same call. A
 * ConsoleCapture supplies the keys and collects the output, so it must exist before promptLine
 * runs. Its kind decides the echo: finished lines on a stream, rows on a screen, redraws with
 * escape sequences on a terminal line. Break and the end of the input leave promptLine through a
 * ProgramEnd exception.
 */
#include "input/prompt.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "screen/console.h"
#include "support/test_support.h"
#include "terminal/stop_report.h"
#include "terminal/terminal.h"

namespace kalvoren {
namespace {

using testing::ConsoleCapture;
using testing::endMessageOf;

// Its width of 3 enters the expected layouts: 77 characters of text fit beside it in a row of 80.
constexpr std::string_view kPrompt = "-> ";

// No value means redo, which is different from an empty item. A comma outside quotes, or anything
// but blanks behind a closing quote, asks for a redo; a quote inside an unquoted item is plain
// text. An unclosed quote takes the rest of the line with its trailing blanks. In the last cases
// the comma is 0x2c, and 0xac, 0x2d, 0x2e and 0x3c each differ from it in a single bit, so a
// search that compares several bytes at once must not take them for it.
TEST(ExtractItem, TakesOneItemOrFindsARedo) {
  const std::pair<std::string_view, std::optional<std::string>> kCases[] = {
      {"", ""},
      {"    ", ""},
      {"  -abc  ", "-abc"},
      {"a b  c ", "a b  c"},
      {"a\"b", "a\"b"},
      {"\"Lee, Ann\"", "Lee, Ann"},
      {"  \" x, \"   ", " x, "},
      {"\"open, to the end  ", "open, to the end  "},
      {"\"", ""},
      {"\"\"", ""},
      {"a,b", std::nullopt},
      {"abc,", std::nullopt},
      {",", std::nullopt},
      {"\"ab\"c", std::nullopt},
      {"\"ab\" ,", std::nullopt},
      // A comma at either end of lines of every reading width, and none in
      // lines full of bytes one bit away from it.
      {",ab", std::nullopt},
      {"-AB,C", std::nullopt},
      {"-ABCDE,", std::nullopt},
      {",ABCDEFG", std::nullopt},
      {"-ABCDEFGHIJ,", std::nullopt},
      {"-ABCDEFG,HIJ", std::nullopt},
      {"\xac-\x2d.", "\xac-\x2d."},
      {"-ABCDEFGHIJ\xac<\xad", "-ABCDEFGHIJ\xac<\xad"},
  };
  for (const auto& [line, item] : kCases) {
    // The brackets make blanks at the ends of a line visible in a failure message.
    EXPECT_EQ(extractItem(line), item) << '[' << line << ']';
  }
}

// The backquote and the opening brace are the neighbours of a and z in ASCII, so they catch a
// range that is off by one.
TEST(UpperCase, ChangesOnlyTheLettersAToZ) {
  constexpr std::pair<std::string_view, std::string_view> kCases[] = {
      {"", ""},
      {"azAZ09", "AZAZ09"},
      {"`{\x82", "`{\x82"},
      {"-fwjckl", "-FWJCKL"},
  };
  for (auto [text, upper] : kCases) {
    // upperCase works in place, so it needs a string of its own to change.
    std::string changed(text);
    upperCase(changed);
    EXPECT_EQ(changed, upper) << text;
  }
  // Every byte.
  std::string text;
  std::string upper;
  // The expected byte is worked out here without upperCase: 'a' is 97 and becomes 65, and codes
  // outside a to z stay. The strings also hold the NUL byte, so they are built by push_back and
  // compared by length, not as C strings.
  for (int code = 0; code < 256; ++code) {
    text.push_back(static_cast<char>(code));
    upper.push_back(static_cast<char>(
        code >= 'a' && code <= 'z' ? code - ('a' - 'A') : code));
  }
  upperCase(text);
  EXPECT_EQ(text, upper);
}

// Redirected keys, each line taken key by key: the items in turn and the
// stream's bytes, the echo of each line as finally edited.
TEST(PromptLine, ReturnsTheItemOfEachTypedLine) {
  // One case is one input shared by several calls: promptLine runs once for each entry of items,
  // and output is what all those calls wrote together. Lines that end in a redo have no entry of
  // their own.
  struct TypedCase {
    std::string keys;
    std::string refused;
    std::vector<std::string> items;
    std::string output;
  };

  // 1 + 254 = 255 characters, the most a line holds, so the ten characters typed after it in its
  // case are dropped.
  const std::string longest = "-" + std::string(254, 'x');
  // In the case marked for Left, X goes in before b, Left returns to X, and Y then replaces it:
  // "aYb", where insert mode still on would give "aYXb". Among the line ends, an LF belongs to the
  // CR directly before it, so "\n\r\n\r" is three empty lines, and "\r\r" is two line ends.
  const TypedCase kCases[] = {
      {"  -abc  \r", "", {"-abc"}, "->   -abc  \r\n"},
      {"\r", "", {""}, "-> \r\n"},
      {"\"Lee, Ann\"\r", "", {"Lee, Ann"}, "-> \"Lee, Ann\"\r\n"},
      {"a\"b\r", "", {"a\"b"}, "-> a\"b\r\n"},
      {"abc\x0b\x08\r", "", {"bc"}, "-> bc\r\n"},
      {"abc\x1c"
       "d\r",
       "",
       {"abc d"},
       "-> abc d\r\n"},
      {"ab\x1d\x12XY\r", "", {"aXYb"}, "-> aXYb\r\n"},
      {"ab\x1d\x12X\x1dY\r", "", {"aYb"}, "-> aYb\r\n"},  // Left ends insert
      {"hello world\x02\x05\r", "", {"hello"}, "-> hello \r\n"},
      {"one two\x0b\x06\x15"
       "x\r",
       "",
       {"x"},
       "-> x\r\n"},
      {"a\tb\r", "", {"a       b"}, "-> a       b\r\n"},
      {"a\x07"
       "b\x14"
       "c\x0c\r",
       "",
       {"abc"},
       "-> abc\r\n"},
      {"a,b\rok\r", "", {"ok"}, "-> a,b\r\n\r\nRedo from start\r\n-> ok\r\n"},
      {"abc,\r\"ab\" c\r\"ab\"  \r",
       "",
       {"ab"},
       "-> abc,\r\n\r\nRedo from start\r\n-> \"ab\" c\r\n\r\nRedo from "
       "start\r\n-> \"ab\"  \r\n"},
      // Every kind of line end a file may hold.
      {"ab\r\ncd\r\n", "", {"ab", "cd"}, "-> ab\r\n-> cd\r\n"},
      {"ab\ncd\n", "", {"ab", "cd"}, "-> ab\r\n-> cd\r\n"},
      {"ab\r\rcd\n\n",
       "",
       {"ab", "", "cd", ""},
       "-> ab\r\n-> \r\n-> cd\r\n-> \r\n"},
      {"\n\r\n\r", "", {"", "", ""}, "-> \r\n-> \r\n-> \r\n"},
      // A control byte with no key of its own is a typed character.
      {"abcdefghij\x01klmnop\r",
       "",
       {"abcdefghij\x01klmnop"},
       "-> abcdefghij\x01klmnop\r\n"},
      // A line longer than 255 characters keeps the first 255.
      {longest + "yyyyyyyyyy\r", "", {longest}, "-> " + longest + "\r\n"},
      {"xaby\r", "ab", {"xy"}, "-> xy\r\n"},
  };
  for (const TypedCase& testCase : kCases) {
    ConsoleCapture capture(OutputKind::Stream, testCase.keys);
    // The calls share one capture, so what one call leaves unread, such as the LF behind a CR, is
    // what the next one meets.
    for (const std::string& item : testCase.items) {
      EXPECT_EQ(promptLine(kPrompt, testCase.refused), item) << testCase.keys;
    }
    EXPECT_EQ(capture.output(), testCase.output) << testCase.keys;
  }
}

// Rows count from 1, and startRow is where the prompt begins. The rows listed are those worth
// checking, not the whole screen.
struct ScreenCase {
  const char* name;
  int startRow;
  std::string keys;
  std::string item;
  std::vector<std::pair<int, std::string>> rows;
  int row;  // the cursor afterwards, always in column 1
};

// The prompt and 77 characters fill the first row, and the other 23 go to the next. Started on row
// 24, the wrap scrolls the prompt to 23, and Enter scrolls once more, which leaves the text on 22
// and 23. When the line is cut to "X" before Enter, the second scroll is not needed and the prompt
// stays on 23. Enter must go below the last row of the text even when the cursor stands at its
// start.
TEST(PromptLine, EchoesTheLineOnTheScreen) {
  const std::string hundred(100, 'a');
  const ScreenCase kCases[] = {
      {"plain line", 1, "abc\r", "abc", {{1, "-> abc"}, {2, ""}}, 2},
      {"gone characters are blanked",
       1,
       "abcdef\x0b\x05xy\r",
       "xy",
       {{1, "-> xy"}},
       2},
      {"Backspace in the middle",
       1,
       "abcd\x1d\x1d\x08\r",
       "acd",
       {{1, "-> acd"}},
       2},
      {"insert shifts the rest",
       1,
       "abcd\x0b\x12XY\r",
       "XYabcd",
       {{1, "-> XYabcd"}},
       2},
      {"redo",
       1,
       "a,b\rok\r",
       "ok",
       {{1, "-> a,b"}, {2, ""}, {3, "Redo from start"}, {4, "-> ok"}},
       5},
      {"a long line wraps and Enter ends below it",
       1,
       hundred + "\x0b\r",
       hundred,
       {{1, "-> " + hundred.substr(0, 77)}, {2, hundred.substr(77)}, {3, ""}},
       3},
      {"a long line on row 24 scrolls; Enter from its start ends below it",
       24,
       hundred + "\x0b\r",
       hundred,
       {{22, "-> " + hundred.substr(0, 77)},
        {23, hundred.substr(77)},
        {24, ""}},
       24},
      {"a scrolled line is edited where it went",
       24,
       hundred + "\x0b"
                 "X\x05\r",
       "X",
       {{22, ""}, {23, "-> X"}, {24, ""}},
       24},
      {"deleting a wrapped line blanks its second row",
       24,
       hundred + "\x1b"
                 "ok\r",
       "ok",
       {{23, "-> ok"}, {24, ""}},
       24},
  };
  for (const ScreenCase& testCase : kCases) {
    ConsoleCapture capture(OutputKind::Screen, testCase.keys);
    moveCursor(testCase.startRow, 1);
    EXPECT_EQ(promptLine(kPrompt), testCase.item) << testCase.name;
    for (const auto& [row, text] : testCase.rows) {
      // A row reads without its trailing blanks, so a blanked row equals the empty string and
      // leftovers of a longer line would show.
      EXPECT_EQ(capture.row(row), text) << testCase.name << ", row " << row;
    }
    EXPECT_EQ(console().row, testCase.row) << testCase.name;
    EXPECT_EQ(console().column, 1) << testCase.name;
    EXPECT_FALSE(console().cursorVisible) << testCase.name;
  }
}

// A prompt of 80 characters leaves no room in its row, so the text begins in row 2. An empty line
// must not skip a row: the cursor ends in row 2 then, and in row 3 after "ab".
TEST(PromptLine, TextStartsOnTheNextRowAfterAFullRowPrompt) {
  const std::string prompt(80, 'p');
  for (const auto& [keys, nextRow] :
       {std::pair{std::string("ab\r"), 3}, {std::string("\r"), 2}}) {
    ConsoleCapture capture(OutputKind::Screen, keys);
    promptLine(prompt);
    EXPECT_EQ(capture.row(1), prompt) << keys;
    EXPECT_EQ(capture.row(2), keys == "\r" ? "" : "ab") << keys;
    EXPECT_EQ(console().row, nextRow) << keys;
  }
}

TEST(PromptLine, RefusesThe256thCharacterWithABeep) {
  ConsoleCapture capture(OutputKind::Screen, std::string(256, 'a') + "\r");
  EXPECT_EQ(promptLine(kPrompt), std::string(255, 'a'));
  // One bell for one refused character; the 255 before it are taken silently.
  EXPECT_EQ(console().pendingBells, 1);
  EXPECT_EQ(capture.row(4), std::string(18, 'a'));  // 3 + 255 = 3 rows and 18
}

// Redirected input reaches a stream in runs of typed characters; the line
// must come out as if each had been typed alone.
TEST(PromptLine, TakesRedirectedCharactersAsSingleKeys) {
  struct RunCase {
    std::string keys;
    std::string_view refused;
    std::string item;
  };

  // Of the 300 characters, 45 find no room; the X then overwrites the first of the 255 kept, which
  // leaves 254 behind it. A refused byte inside a run must drop out alone, without the characters
  // around it, and an editing key must take effect between the runs on its two sides.
  const RunCase kCases[] = {
      {std::string(300, 'a') + "\x0bX\r", "", "X" + std::string(254, 'a')},
      {"an\x1an\x1a\r", "\x1a", "ann"},
      {"ab\x1d\x12XY\x0e"
       "cd\r",
       "",
       "aXYbcd"},
      {"abc\r\ndef\r", "", "abc"},
  };
  for (const RunCase& testCase : kCases) {
    ConsoleCapture capture(OutputKind::Stream, testCase.keys);
    EXPECT_EQ(promptLine(kPrompt, testCase.refused), testCase.item)
        << testCase.keys;
    if (testCase.keys.find("\r\n") != std::string::npos) {
      EXPECT_EQ(promptLine(kPrompt), "def") << "the LF after CR is no line";
    }
  }
}

// Three bytes here add no text but two bells are counted, since a key may also be ignored without
// a beep.
TEST(PromptLine, RefusesTheGivenBytesAndKeysWithoutAFunction) {
  ConsoleCapture capture(OutputKind::Screen,
                         "a\x1a"
                         "b\x07\x14"
                         "c\r");
  EXPECT_EQ(promptLine("What is your name? ", "\x1a"), "abc");
  EXPECT_EQ(console().pendingBells, 2);
  EXPECT_EQ(capture.row(1), "What is your name? abc");
}

TEST(PromptLine, BreakWritesTheMarkAfterTheTypedTextAndEndsWithStatusZero) {
  struct BreakCase {
    OutputKind kind;
    bool terminals;
    std::string keys;
    std::string output;
  };

  // In the first case the cursor has left the end of the text when Break comes, yet the mark
  // follows the whole text. The request for a key appears when both input and output are
  // terminals; redirected output ends right after the mark.
  const BreakCase kCases[] = {
      {OutputKind::Stream, false, "abc\x0b\x03", "-> abc*Break*"},
      {OutputKind::Stream,
       true,
       "ab\x03",
       "-> ab*Break*\r\nHit any key to return to system\r\n"},
  };
  for (const BreakCase& testCase : kCases) {
    ConsoleCapture capture(testCase.kind, testCase.keys);
    terminalFacts().inputIsTerminal = testCase.terminals;
    terminalFacts().outputIsTerminal = testCase.terminals;
    try {
      promptLine(kPrompt);
      // ADD_FAILURE lets the remaining cases run, where FAIL would leave the test.
      ADD_FAILURE() << "promptLine returned";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.status, 0);
      EXPECT_EQ(end.message, "");
    }
    EXPECT_EQ(capture.output(), testCase.output) << testCase.keys;
  }
}

// An empty message still proves that the program ended, because endMessageOf gives "(no stop)"
// when the call returns.
TEST(PromptLine, BreakOnTheScreenGoesToTheEndOfTheText) {
  ConsoleCapture capture(OutputKind::Screen, "abc\x0b\x03");
  EXPECT_EQ(endMessageOf([] { promptLine(kPrompt); }), "");
  EXPECT_EQ(capture.row(1), "-> abc*Break*");
}

// Text without a line end is echoed but never becomes an item. Unlike Break, this end has status 1
// and a message.
TEST(PromptLine, InputEndingBeforeTheLineStopsTheProgram) {
  ConsoleCapture capture(OutputKind::Stream, "ab");
  try {
    promptLine(kPrompt);
    FAIL() << "promptLine returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.message, "Input past end of file");
  }
  EXPECT_EQ(capture.output(),
            "-> ab\r\nInput past end of file in module KALVOREN at address "
            "1F3A:02C6\r\n");
}

TEST(PromptLine, LineKindRedrawsOneTerminalRow) {
  ConsoleCapture capture(OutputKind::Line,
                         "ab\x1d"
                         "X\r");
  terminalFacts().columns = 40;
  EXPECT_EQ(promptLine(kPrompt), "aX");
  // A redraw returns to the start of the row, writes prompt and text, erases the rest with ESC[K,
  // and moves right from the start by 3 plus the cursor position. After Left in "ab" the position
  // is 1, so the move is 4. The last redraw, for Enter, has a line end in place of the move.
  EXPECT_EQ(capture.output(),
            "-> "
            "\r-> \x1b[K\r\x1b[3C"
            "\r-> a\x1b[K\r\x1b[4C"
            "\r-> ab\x1b[K\r\x1b[5C"
            "\r-> ab\x1b[K\r\x1b[4C"
            "\r-> aX\x1b[K\r\x1b[5C"
            "\r-> aX\x1b[K\r\n");
}

// Of 20 columns the prompt takes 3 and the cursor needs 1, which leaves 16. With 31 characters
// typed, the row shows the last 16 and the cursor moves by 3 + 16 = 19; back at the start of the
// line it shows the first 16 and moves by 3. After Enter the whole line is written, wider than the
// row.
TEST(PromptLine, LineKindScrollsALongLineSideways) {
  ConsoleCapture capture(OutputKind::Line, std::string(30, 'a') + "b\x0b\r");
  terminalFacts().columns = 20;
  EXPECT_EQ(promptLine(kPrompt), std::string(30, 'a') + "b");
  const std::string output = capture.output();
  // Room for 16 characters after the prompt; the cursor keeps column 20 free.
  EXPECT_NE(output.find("\r-> " + std::string(15, 'a') + "b\x1b[K\r\x1b[19C"),
            std::string::npos);
  EXPECT_NE(output.find("\r-> " + std::string(16, 'a') + "\x1b[K\r\x1b[3C"),
            std::string::npos);
  EXPECT_TRUE(output.ends_with("\r-> " + std::string(30, 'a') + "b\x1b[K\r\n"));
}

}  // namespace
}  // namespace kalvoren
