// The Windows platform against a real console: the model's cells as console
// cells and attributes, the cursor's place and size, the console put back,
// and key events as the bytes the line editor decodes. Runs in a console of
// its own (wine under a pseudo-terminal); the drawing goes to a screen
// buffer that is never shown.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "screen/console.h"
#include "screen/cp437.h"
#include "terminal/platform.h"

namespace kalvoren {
namespace {

class ConsoleCells : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    buffer = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                       0,
                                       nullptr,
                                       CONSOLE_TEXTMODE_BUFFER,
                                       nullptr);
    ASSERT_NE(buffer, INVALID_HANDLE_VALUE) << "no console here";
    // Before the platform's first call: it takes the handles then.
    SetStdHandle(STD_OUTPUT_HANDLE, buffer);
    CONSOLE_CURSOR_INFO cursor{100, TRUE};
    SetConsoleCursorInfo(buffer, &cursor);
    SetConsoleTextAttribute(buffer, 0x1e);
    ASSERT_TRUE(platform::enterRawMode());
  }

  // Each test starts from a blank area the platform knows it has drawn,
  // then the console's own content over it, which cells the game never
  // writes must keep.
  void SetUp() override {
    resetConsole(OutputKind::Screen, 1);
    present(true);
    fill(L'Q', 0x0c);
  }

  static void fill(wchar_t character, WORD attributes) {
    DWORD written = 0;
    for (SHORT row = 0; row < kScreenRows; ++row) {
      FillConsoleOutputCharacterW(
          buffer, character, kScreenColumns, COORD{0, row}, &written);
      FillConsoleOutputAttribute(
          buffer, attributes, kScreenColumns, COORD{0, row}, &written);
    }
  }

  static CHAR_INFO cell(int row, int column) {
    CHAR_INFO read{};
    SMALL_RECT region{static_cast<SHORT>(column - 1),
                      static_cast<SHORT>(row - 1),
                      static_cast<SHORT>(column - 1),
                      static_cast<SHORT>(row - 1)};
    ReadConsoleOutputW(buffer, &read, COORD{1, 1}, COORD{0, 0}, &region);
    return read;
  }

  static std::wstring rowText(int row) {
    std::wstring text;
    for (int column = 1; column <= kScreenColumns; ++column) {
      text += cell(row, column).Char.UnicodeChar;
    }
    return text;
  }

  static void present(bool whole = false) {
    ASSERT_TRUE(platform::presentCells(console(), 1, whole));
    console().changedRows = 0;
  }

  static HANDLE buffer;
};

HANDLE ConsoleCells::buffer = INVALID_HANDLE_VALUE;

TEST_F(ConsoleCells, GlyphsAndColoursAreTheConsolesCellsAndAttributes) {
  struct Case {
    unsigned char glyph;
    int foreground;
    int background;
    WORD attributes;  // the PC's attribute byte, blink bit included
  };

  const Case kCases[] = {
      {'A', kColorLightGrey, kColorBlack, 0x07},
      {178, kColorLightGrey, kColorBlue, 0x17},
      {251, 15, 4, 0x4f},
      {236, 16 + 14, 2, 0xae},  // blinking yellow on green
      {249, 3, 8 + 5, 0x53},    // a bright background shows as its dark one
      {0, 7, 1, 0x17},          // byte 0 shows as a blank
  };
  int column = 1;
  for (const Case& testCase : kCases) {
    Cell& target = cellAt(3, column++);
    target = Cell{testCase.glyph,
                  static_cast<unsigned char>(testCase.foreground),
                  static_cast<unsigned char>(testCase.background),
                  true};
  }
  present();
  column = 1;
  for (const Case& testCase : kCases) {
    const CHAR_INFO shown = cell(3, column++);
    const char32_t expected =
        testCase.glyph == 0 ? U' ' : glyphToUnicode(testCase.glyph);
    EXPECT_EQ(static_cast<char32_t>(shown.Char.UnicodeChar), expected)
        << int{testCase.glyph};
    EXPECT_EQ(shown.Attributes, testCase.attributes) << int{testCase.glyph};
  }
  // Cells the game never wrote keep what the console showed.
  EXPECT_EQ(cell(3, 7).Char.UnicodeChar, L'Q');
  EXPECT_EQ(cell(4, 1).Attributes, 0x0c);
}

TEST_F(ConsoleCells, NoColourShowsEveryCellInTheConsolesOwnColours) {
  _putenv_s("NO_COLOR", "1");
  setColors(kColorLightGrey, kColorBlue);
  printText("box", false);
  present();
  _putenv_s("NO_COLOR", "");
  EXPECT_EQ(cell(1, 1).Char.UnicodeChar, L'b');
  EXPECT_EQ(cell(1, 1).Attributes, 0x1e);  // as the console had it
}

TEST_F(ConsoleCells, TheWholeAreaDrawnAfreshBlanksCellsNeverWritten) {
  printText("top", true);
  present(true);
  EXPECT_EQ(rowText(1).substr(0, 4), L"top ");
  EXPECT_EQ(rowText(2), std::wstring(kScreenColumns, L' '));
  EXPECT_EQ(cell(2, 1).Attributes, 0x07);
}

TEST_F(ConsoleCells, ScrollsMoveTheRowsAboveRow25) {
  for (int line = 1; line <= 24; ++line) {
    printText("line " + std::to_string(line), true);
  }
  present(true);
  printText("after", false);
  present();
  EXPECT_EQ(rowText(1).substr(0, 7), L"line 2 ");
  EXPECT_EQ(rowText(22).substr(0, 8), L"line 23 ");
  EXPECT_EQ(rowText(24).substr(0, 6), L"after ");
  // Row 25 takes no part in the scroll.
  EXPECT_EQ(cell(25, 1).Char.UnicodeChar, L' ');
}

TEST_F(ConsoleCells, TheCursorStandsAtTheModelsCursorInItsShape) {
  struct Case {
    bool visible;
    bool insert;
    DWORD size;
  };

  const Case kCases[] = {
      {true, false, 25},  // overwrite: a thin underline
      {true, true, 50},   // insert: the lower half of the cell
      {false, false, 25},
  };
  for (const Case& testCase : kCases) {
    moveCursor(5, 81);  // the pending wrap of a full row shows on column 80
    console().cursorVisible = testCase.visible;
    console().insertCursor = testCase.insert;
    present();
    CONSOLE_CURSOR_INFO cursor{};
    GetConsoleCursorInfo(buffer, &cursor);
    EXPECT_EQ(cursor.bVisible != FALSE, testCase.visible);
    if (testCase.visible) {
      EXPECT_EQ(cursor.dwSize, testCase.size);
      CONSOLE_SCREEN_BUFFER_INFO info{};
      GetConsoleScreenBufferInfo(buffer, &info);
      EXPECT_EQ(info.dwCursorPosition.X, 79);
      EXPECT_EQ(info.dwCursorPosition.Y, 4);
    }
  }
}

// Key events as a player's keyboard makes them, read back as the bytes of
// the keys the line editor knows.
TEST_F(ConsoleCells, KeyEventsBecomeTheBytesOfTheirKeys) {
  constexpr DWORD kCtrl = LEFT_CTRL_PRESSED;

  struct Case {
    WORD virtualKey;
    wchar_t character;
    DWORD controls;
    WORD repeat;
    std::string bytes;
  };

  const std::vector<Case> kCases = {
      {VK_LEFT, 0, 0, 1, "\x1b[D"},
      {VK_RIGHT, 0, kCtrl, 1, "\x1b[1;5C"},
      {VK_HOME, 0, 0, 1, "\x1b[H"},
      {VK_END, 0, kCtrl, 1, "\x1b[1;5F"},
      {VK_INSERT, 0, 0, 1, "\x1b[2~"},
      {VK_DELETE, 0, 0, 1, "\x1b[3~"},
      {VK_F1, 0, 0, 1, "\x1bOP"},
      {VK_UP, 0, 0, 1, "\x1b[A"},
      {VK_ESCAPE, 0x1b, 0, 1, "\x15"},  // the same key as Ctrl+U
      {VK_RETURN, L'\r', 0, 1, "\r"},
      {VK_BACK, 0x08, 0, 1, "\x7f"},
      {VK_TAB, L'\t', 0, 1, "\t"},
      {'A', L'a', 0, 3, "aaa"},
      {'E', L'\u00e9', 0, 1, "\xc3\xa9"},
      {'B', 0x02, kCtrl, 1, "\x02"},
      {'X', L'x', LEFT_ALT_PRESSED, 1, "\x1bx"},
      {VK_SHIFT, 0, SHIFT_PRESSED, 1, ""},
  };
  for (const Case& testCase : kCases) {
    INPUT_RECORD records[2]{};
    for (INPUT_RECORD& record : records) {
      record.EventType = KEY_EVENT;
      record.Event.KeyEvent.wVirtualKeyCode = testCase.virtualKey;
      record.Event.KeyEvent.uChar.UnicodeChar = testCase.character;
      record.Event.KeyEvent.dwControlKeyState = testCase.controls;
      record.Event.KeyEvent.wRepeatCount = testCase.repeat;
    }
    records[0].Event.KeyEvent.bKeyDown = TRUE;  // the release sends nothing
    DWORD written = 0;
    ASSERT_TRUE(WriteConsoleInputW(
        GetStdHandle(STD_INPUT_HANDLE), records, 2, &written));
    char bytes[64];
    const platform::ReadResult result =
        platform::readInput(bytes, sizeof bytes, 200);
    const std::string got = result.status == platform::ReadStatus::Bytes
                                ? std::string(bytes, result.count)
                                : std::string();
    EXPECT_EQ(got, testCase.bytes) << "virtual key " << testCase.virtualKey;
  }
}

// The last: the console's colours and cursor as they were before.
TEST_F(ConsoleCells, ZRestoringPutsTheConsoleBack) {
  printText("end", true);
  console().cursorVisible = true;
  console().insertCursor = true;
  present();
  platform::restoreTerminal();
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(buffer, &info);
  EXPECT_EQ(info.wAttributes, 0x1e);
  // On the first row after the output.
  EXPECT_EQ(info.dwCursorPosition.X, 0);
  EXPECT_EQ(info.dwCursorPosition.Y, 1);
  CONSOLE_CURSOR_INFO cursor{};
  GetConsoleCursorInfo(buffer, &cursor);
  EXPECT_EQ(cursor.dwSize, 100u);
  EXPECT_TRUE(cursor.bVisible);
}

}  // namespace
}  // namespace kalvoren
