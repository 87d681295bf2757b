/*
 * Checks the exact bytes the presenter sends to bring a terminal in line with the console model.
 * Most tests build a model and a ShownScreen, the record of what the terminal already shows, and
 * compare the returned text with literal escape sequences. The presenter updates that record as it
 * goes, so a test that calls it twice sees just the difference in the second result. Other tests
 * cover making room, restoring the terminal, and the line-mode text used without a drawn area.
 */
#include "terminal/presenter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "screen/console.h"

namespace kalvoren {
namespace {

// A model with `text` on row `row` from column 1 in the given colours.
Console modelWith(int row, std::string_view text, int foreground,
                  int background) {
  Console model;
  model.kind = OutputKind::Screen;
  int column = 1;
  for (char glyph : text) {
    // Cells lie row after row from index 0: with 80 columns, row 2, column 1 is cell 80.
    model.cells[static_cast<std::size_t>((row - 1) * kScreenColumns + column -
                                         1)] = {
        static_cast<unsigned char>(glyph),
        static_cast<unsigned char>(foreground),
        static_cast<unsigned char>(background),
        true};
    ++column;
  }
  return model;
}

// What the terminal shows after a first update: the cursor hidden, the
// colours unknown.
ShownScreen freshTerminal() {
  ShownScreen shown;
  shown.cursorShown = false;
  return shown;
}

TEST(PresentChanges, ShowsTheDefaultPairInTheTerminalsOwnColours) {
  struct Case {
    int foreground;
    int background;
    bool colors;
    std::string_view bytes;
  };

  // Foregrounds from 16 up blink: 23 is 7 blinking, so a 5 joins the default pair, and 30 without
  // colours leaves the 5 alone. Red and blue swap places between the model's numbers and the
  // terminal's, so background 1 becomes 44.
  constexpr Case kCases[] = {
      {7, 0, true, "\x1b[1H\x1b[0;39;49mA"},
      {7, 8, true, "\x1b[1H\x1b[0;39;49mA"},  // background 8 shows as 0
      {7, 1, true, "\x1b[1H\x1b[0;37;44mA"},
      {15, 0, true, "\x1b[1H\x1b[0;97;40mA"},  // any other pair: explicit
      {0, 7, true, "\x1b[1H\x1b[0;30;47mA"},
      {23, 0, true, "\x1b[1H\x1b[0;5;39;49mA"},  // blinking default pair
      {7, 1, false, "\x1b[1H\x1b[0mA"},          // NO_COLOR
      {30, 4, false, "\x1b[1H\x1b[0;5mA"},
  };
  for (const Case& testCase : kCases) {
    TerminalFacts facts;
    facts.colors = testCase.colors;
    ShownScreen shown = freshTerminal();
    const Console model =
        modelWith(1, "A", testCase.foreground, testCase.background);
    EXPECT_EQ(presentChanges(shown, model, facts), testCase.bytes)
        << testCase.foreground << " on " << testCase.background;
  }
}

TEST(PresentChanges, TellsBlanksApartByTheBackgroundTheTerminalShows) {
  TerminalFacts facts;
  ShownScreen shown = freshTerminal();
  Console model = modelWith(1, " ", 7, 0);
  presentChanges(shown, model, facts);
  // Only the foreground changes, which a blank does not show, but it turns the default pair into
  // an explicit one. The background goes from 49 to 40, so the blank must be sent again. The
  // cursor stands in column 2 after the first blank, hence the step left.
  model = modelWith(1, " ", 14, 0);
  EXPECT_EQ(presentChanges(shown, model, facts), "\x1b[D\x1b[0;93;40m ")
      << "black is not the default background on a light theme";
  model = modelWith(1, " ", 14, 8);
  EXPECT_EQ(presentChanges(shown, model, facts), "") << "the same black blank";
}

TEST(PresentChanges, ComparesOnlyTheRowsMarkedChanged) {
  TerminalFacts facts;
  ShownScreen shown = freshTerminal();
  Console model = modelWith(2, "ab", 7, 0);
  // Bit n - 1 stands for row n, so 1 marks row 1 and 2 marks row 2. Row 2 differs from the
  // terminal in both calls, and the first must leave it alone.
  model.changedRows = 1;  // row 1 only
  EXPECT_EQ(presentChanges(shown, model, facts), "");
  model.changedRows = 2;
  EXPECT_EQ(presentChanges(shown, model, facts), "\x1b[2H\x1b[0;39;49mab");
}

TEST(PresentChanges, FindsOneChangedCellAnywhereInItsRow) {
  TerminalFacts facts;
  for (int column = 1; column <= kScreenColumns; ++column) {
    ShownScreen shown = freshTerminal();
    Console model = modelWith(2, std::string(kScreenColumns, 'x'), 7, 0);
    // This first update fills the record with the row of x, so that the next call finds one
    // difference. Its colours stay in force, which is why no colour sequence is expected before
    // the y.
    presentChanges(shown, model, facts);
    const auto index = static_cast<std::size_t>(kScreenColumns + column - 1);
    model.cells[index].glyph = 'y';
    model.changedRows = 2;
    const std::string move =
        column == 1 ? "\x1b[2H" : "\x1b[2;" + std::to_string(column) + "H";
    EXPECT_EQ(presentChanges(shown, model, facts), move + "y") << column;
    // The same cell in the model, but no longer known to be on the
    // terminal: it is sent again, from the column after it.
    shown.known[index] = false;
    model.changedRows = 2;
    // After a glyph in the last column a terminal holds its cursor at the edge until the next
    // glyph, so a step left from there would miss the cell. Column 80 therefore gets an absolute
    // move.
    EXPECT_EQ(presentChanges(shown, model, facts),
              (column == kScreenColumns ? move : "\x1b[D") + "y")
        << column;
  }
}

TEST(PresentChanges, RingsOnceHoweverManyKeysWereRefused) {
  TerminalFacts facts;
  ShownScreen shown = freshTerminal();
  Console model;
  model.pendingBells = 40;
  EXPECT_EQ(presentChanges(shown, model, facts), "\a");
}

// Every row is erased whole before it is drawn, right of the area too: a
// row erased only from its end would keep its old width on a terminal that
// reflows, which would wrap it into a blank row when it narrows.
TEST(PresentWholeArea, DrawsEveryRowOverTheRowErasedWhole) {
  for (int columns : {80, 100}) {
    TerminalFacts facts;
    facts.columns = columns;
    // Model row r lands on terminal row r + 2 here: row 1 on 3, row 2 on 4 and row 25 on 27.
    facts.areaTop = 3;
    ShownScreen shown;
    Console model = modelWith(2, "-> x", 7, 0);
    // Row 1 ends in a coloured cell on purpose. Many terminals erase with the current background,
    // so the default colours must come back before row 2 is erased, or that row would turn blue.
    model.cells[79] = {'|', 7, 1, true};  // row 1, column 80
    model.row = 2;
    model.column = 5;
    model.cursorVisible = true;
    const std::string bytes = presentWholeArea(shown, model, facts);
    // Comparing up to the move to terminal row 5 covers the first two model rows in full.
    EXPECT_EQ(bytes.substr(0, bytes.find("\x1b[5H")),
              "\x1b[?25l\x1b[3H\x1b[0;39;49m\x1b[2K" + std::string(79, ' ') +
                  "\x1b[0;37;44m|\x1b[4H\x1b[0;39;49m\x1b[2K-> x")
        << columns;
    EXPECT_NE(bytes.find("\x1b[27H\x1b[2K"), std::string::npos) << "row 25 too";
    EXPECT_TRUE(bytes.ends_with("\x1b[4 q\x1b[4;5H\x1b[?25h")) << columns;
    EXPECT_EQ(presentChanges(shown, model, facts), "")
        << "all of it is known now";
  }
}

TEST(PresentWholeArea, ErasesWhatATerminalThatGrewShowsBelowTheArea) {
  struct Case {
    int rows;
    int areaTop;
    std::string_view erase;  // empty: the area reaches the last row
  };

  // The area is 25 rows high, so the first row below it is areaTop + 25: from 10 that is 35. From
  // 16 it would be 41, past the last of 40 rows, and nothing is erased.
  constexpr Case kCases[] = {
      {30, 1, "\x1b[26H\x1b[J"},
      {40, 10, "\x1b[35H\x1b[J"},
      {40, 16, ""},
      {25, 1, ""},
  };
  for (const Case& test : kCases) {
    TerminalFacts facts;
    facts.rows = test.rows;
    facts.areaTop = test.areaTop;
    ShownScreen shown;
    const Console model = modelWith(1, "-> ", 7, 0);
    const std::string bytes = presentWholeArea(shown, model, facts);
    EXPECT_EQ(bytes.find("\x1b[J") != std::string::npos, !test.erase.empty())
        << test.rows << " rows, area from " << test.areaTop;
    if (!test.erase.empty()) {
      EXPECT_NE(bytes.find(test.erase), std::string::npos) << test.rows;
    }
  }
}

TEST(MakeRoom, ScrollsTheWholeTerminalFromItsLastRow) {
  TerminalFacts facts;
  facts.rows = 40;
  ShownScreen shown;
  // A line feed scrolls only when the cursor is on the bottom row, hence the move to row 40 first.
  // The default colours are set before it because many terminals fill new rows with the current
  // background.
  EXPECT_EQ(makeRoom(shown, facts, 15),
            "\x1b[40H\x1b[0;39;49m" + std::string(15, '\n'));
  EXPECT_EQ(makeRoom(shown, facts, 0), "");
}

// Each terminal gets its own sequence for the cursor's shape: the Linux
// console ignores DECSCUSR and has one of its own.
TEST(PresentChanges, ShapesTheCursorInEachTerminalsOwnSequence) {
  struct Case {
    bool linuxConsole;
    bool insertMode;
    std::string_view bytes;
  };

  constexpr Case kCases[] = {
      {false, false, "\x1b[4 q\x1b[?25h"},  // underline
      {false, true, "\x1b[2 q\x1b[?25h"},   // block
      {true, false, "\x1b[?2c\x1b[?25h"},   // underline
      {true, true, "\x1b[?4c\x1b[?25h"},    // lower-half block
  };
  for (const Case& testCase : kCases) {
    TerminalFacts facts;
    facts.linuxConsole = testCase.linuxConsole;
    ShownScreen shown = freshTerminal();
    Console model = modelWith(1, "A", 7, 0);
    presentChanges(shown, model, facts);
    // The first update left the terminal's cursor just after the A, in column 2. Placing the
    // model's cursor there means no move is needed, and the shape and show sequences come alone.
    model.column = 2;
    model.cursorVisible = true;
    model.insertCursor = testCase.insertMode;
    EXPECT_EQ(presentChanges(shown, model, facts), testCase.bytes)
        << testCase.linuxConsole << testCase.insertMode;
  }
}

TEST(RestoreText, LeavesTheShellBelowTheOutputWithTheDefaultCursor) {
  struct Case {
    int areaTop;
    int shownRows;
    bool linuxConsole;
    bool wroteOutput;
    std::string_view text;
  };

  // The shell continues one row below the model's cursor, on row areaTop + 5: 6 from area row 1,
  // and 21 from 16. The move has to follow the scroll region's reset, which itself sends the
  // cursor home.
  constexpr Case kCases[] = {
      {1, 25, false, true, "\x1b[r\x1b[0m\x1b[6H\x1b[?25h\x1b[0 q"},
      {16, 25, true, true, "\x1b[r\x1b[0m\x1b[21H\x1b[?25h\x1b[?0c"},
      // Ended before its first screen output: the shape was never changed.
      {1, 25, false, false, "\x1b[r\x1b[0m\x1b[6H\x1b[?25h"},
      {1, 25, true, false, "\x1b[r\x1b[0m\x1b[6H\x1b[?25h"},
  };
  for (const Case& testCase : kCases) {
    TerminalFacts facts;
    facts.areaTop = testCase.areaTop;
    facts.shownRows = testCase.shownRows;
    facts.linuxConsole = testCase.linuxConsole;
    Console model = modelWith(5, "text", 7, 0);
    model.row = 5;
    model.column = 5;
    model.wroteOutput = testCase.wroteOutput;
    EXPECT_EQ(restoreText(ShownScreen{}, model, facts), testCase.text);
  }
}

TEST(LeaveAreaText, GivesTheTerminalBackForLineMode) {
  for (const bool linuxConsole : {false, true}) {
    TerminalFacts facts;
    facts.linuxConsole = linuxConsole;
    // Resetting the scroll region moves the cursor home, so ESC 7 saves its place and ESC 8 brings
    // it back; the final erase starts from that place. The literals are split because a hex escape
    // takes in the digits after it, and "\x1b7" would be read as one escape.
    EXPECT_EQ(leaveAreaText(facts),
              std::string("\x1b"
                          "7\x1b[r\x1b"
                          "8\x1b[0m\x1b[?25h") +
                  (linuxConsole ? "\x1b[?0c" : "\x1b[0 q") + "\x1b[J");
  }
}

// What the model holds beyond the last update, as line-mode text from the
// start of the terminal cursor's row.
TEST(CarriedOverText, WritesWhatTheTerminalHasNotShownAsLines) {
  struct Case {
    const char* name;
    int startRow;
    std::function<void()> after;  // written after the update
    std::string_view text;
  };

  // The row the cursor stood on is written again from its start, although the terminal shows it
  // already, and new rows follow. With no change nothing is written, and two bells become one
  // without repeating the row.
  const Case kCases[] = {
      {"nothing new", 1, [] {}, ""},
      {"feedback and the next prompt",
       1,
       [] {
         writeLineEnd();
         printText("xyz", true);
         writePlain("-> ");
       },
       "\r-> ABC\r\nxyz\r\n-> "},
      {"a line end only", 1, [] { writeLineEnd(); }, "\r-> ABC\r\n"},
      {"a scroll of row 24", 24, [] { writeLineEnd(); }, "\r-> ABC\r\n"},
      {"bells only",
       1,
       [] {
         ringBell();
         ringBell();
       },
       "\a"},
  };
  for (const Case& testCase : kCases) {
    resetConsole(OutputKind::Screen, testCase.startRow);
    writePlain("-> ABC");
    ShownScreen shown = freshTerminal();
    const TerminalFacts facts;
    presentChanges(shown, console(), facts);
    // presentChanges leaves the marks in the model, so the caller clears them. From here on,
    // changed rows are those that `after` writes.
    console().changedRows = 0;
    testCase.after();
    EXPECT_EQ(carriedOverText(shown, console()), testCase.text)
        << testCase.name;
  }
  // The console is shared by the whole test program, so the next test must not find it in screen
  // mode.
  resetConsole(OutputKind::Stream);
}

TEST(LineModeRow, DrawsTheTypedLineWithOrWithoutCursorControl) {
  struct Case {
    bool cursorControl;
    std::string_view text;
    std::size_t cursorColumn;
    std::size_t shownWidth;
    std::string_view bytes;
  };

  // Cursor columns count from 0 and include the prompt, so the end of "-> ab" is 5. Without cursor
  // control the way back is by backspaces: from 5 to 3 takes two. For "a" the row is 4 wide where
  // 6 were shown, so two blanks cover the rest and two backspaces return to 4. Column 0 gets no
  // move right, since terminals take a count of 0 as 1. The é is two bytes but one column.
  constexpr Case kCases[] = {
      {true, "ab", 5, 0, "\r-> ab\x1b[K\r\x1b[5C"},
      {true, "", 0, 5, "\r-> \x1b[K\r"},
      {false, "ab", 5, 0, "\r-> ab"},
      {false, "ab", 3, 5, "\r-> ab\b\b"},
      {false, "a", 4, 6, "\r-> a  \b\b"},  // blanks cover what went
      {true, "\x82", 4, 0, "\r-> \xc3\xa9\x1b[K\r\x1b[4C"},
  };
  for (const Case& testCase : kCases) {
    TerminalFacts facts;
    facts.cursorControl = testCase.cursorControl;
    EXPECT_EQ(lineModeRow("-> ",
                          testCase.text,
                          testCase.cursorColumn,
                          testCase.shownWidth,
                          facts),
              testCase.bytes)
        << testCase.text;
  }
}

}  // namespace
}  // namespace kalvoren
