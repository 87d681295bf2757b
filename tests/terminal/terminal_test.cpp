#include "terminal/terminal.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "screen/console.h"
#include "support/pseudo_terminal.h"
#include "support/scripted_streams.h"
#include "support/test_support.h"
#include "terminal/stop_report.h"

namespace kalvoren {
namespace {

using testing::ConsoleCapture;

std::vector<KeyPress> readAllKeys() {
  std::vector<KeyPress> keys;
  for (KeyPress press = readKey(); press.key != Key::EndOfInput;
       press = readKey()) {
    keys.push_back(press);
  }
  return keys;
}

void writeText(std::string_view text) {
  for (char code : text) {
    writeCharacter(static_cast<unsigned char>(code));
  }
}

TEST(RedirectedInput, TakesEveryByteAsAKeyAndEndsLinesAtCrOrLoneLf) {
  struct Case {
    std::string input;
    std::vector<KeyPress> keys;
  };

  const KeyPress enter{Key::Enter, 0};
  const KeyPress a{Key::Character, 'a'};
  const Case kCases[] = {
      {"a\r\na\r\n", {a, enter, a, enter}},  // CR LF line ends
      {"a\na\n", {a, enter, a, enter}},      // LF line ends
      {"a\r\ra\n\n", {a, enter, enter, a, enter, enter}},
      {"\n\r\n\r", {enter, enter, enter}},
      {"\r\x1b[D\x7f",
       {enter,
        {Key::Escape, 0},
        {Key::Character, '['},
        {Key::Character, 'D'},
        {Key::Character, 0x7f}}},  // a typed character from a file
      {"\x82\x03", {{Key::Character, 130}, {Key::Break, 0}}},
      {"", {}},
  };
  for (const Case& testCase : kCases) {
    ConsoleCapture capture(OutputKind::Stream, testCase.input);
    EXPECT_EQ(readAllKeys(), testCase.keys) << testCase.input;
    EXPECT_EQ(readKey().key, Key::EndOfInput) << "the end stays the end";
  }
}

// The line-end rule holds where one read of a long file ends and the next
// begins: CR there and LF after it are one line end, a lone LF is its own.
TEST(RedirectedInput, EndsLinesAlikeAcrossTheEdgeOfARead) {
  constexpr std::size_t kRead = std::size_t{64} * 1024;  // one read's bytes

  struct Case {
    std::string input;
    std::size_t enters;
    std::size_t characters;
  };

  const Case kCases[] = {
      {std::string(kRead - 1, 'a') + "\r\nb\n", 2, kRead},      // CR | LF
      {std::string(kRead - 2, 'a') + "\r\n\nb", 2, kRead - 1},  // CR LF | LF
      {std::string(kRead - 1, 'a') + "\n\n", 2, kRead - 1},     // LF | LF
  };
  for (const Case& testCase : kCases) {
    ConsoleCapture capture(OutputKind::Stream, testCase.input);
    const std::vector<KeyPress> keys = readAllKeys();
    const auto enters = static_cast<std::size_t>(
        std::count(keys.begin(), keys.end(), KeyPress{Key::Enter, 0}));
    EXPECT_EQ(enters, testCase.enters) << testCase.input.substr(kRead - 2);
    EXPECT_EQ(keys.size() - enters, testCase.characters)
        << testCase.input.substr(kRead - 2);
  }
}

// Keys arrive however the reads come: interrupted, not ready yet, or a few
// bytes at a time.
TEST(RedirectedInput, KeysSurviveInterruptedReads) {
  ConsoleCapture capture(OutputKind::Stream, "ab\r");
  testing::failNextReads({EINTR, EAGAIN, EINTR});
  EXPECT_EQ(
      readAllKeys(),
      (std::vector<KeyPress>{
          {Key::Character, 'a'}, {Key::Character, 'b'}, {Key::Enter, 0}}));
}

// Nobody reads the output any more: the game ends at the failed write, with
// status 1, before it could wait for a key, and writes nothing further.
TEST(RedirectedOutput, FailedWriteEndsTheGameAtOnce) {
  ConsoleCapture capture(OutputKind::Stream, "ab\r");
  printText("-> ", false);
  testing::failWrites(ENOSPC);
  try {
    flushOutput();
    FAIL() << "flushOutput returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 1);
  }
  EXPECT_EQ(outputError(), ENOSPC);
  EXPECT_EQ(testing::takeCapturedOutput(), "");
}

// What the presenter sends for what changed since the last flush.
std::string sent() {
  flushOutput();
  return testing::takeCapturedOutput();
}

TEST(ScreenPresenter, SendsOnlyWhatChangedInTheFewestBytes) {
  ConsoleCapture capture(OutputKind::Screen);
  EXPECT_EQ(sent(), "\x1b[?25l") << "the cursor starts hidden";
  writeText("-> ");
  EXPECT_EQ(sent(), "\x1b[1H\x1b[0;39;49m-> ");
  // A line being typed: the cursor shows where the text goes on.
  console().cursorVisible = true;
  EXPECT_EQ(sent(), "\x1b[4 q\x1b[?25h");
  writeText("a");
  EXPECT_EQ(sent(), "a") << "a key typed at the end of the line";
  EXPECT_EQ(sent(), "") << "nothing changed, nothing sent";
  moveCursor(1, 4);
  EXPECT_EQ(sent(), "\x1b[D");
  writeText("a");
  EXPECT_EQ(sent(), "a")
      << "the cell shows its content already: cheaper than CSI C";
  writeText(" ");
  moveCursor(1, 5);
  EXPECT_EQ(sent(), " \x1b[D") << "Backspace at the end of the line";
  console().insertCursor = true;
  EXPECT_EQ(sent(), "\x1b[2 q");
  moveCursor(1, 70);
  writeText("b");
  EXPECT_EQ(sent(), "\x1b[65Cb");
  ringBell();
  EXPECT_EQ(sent(), "\a");
  console().cursorVisible = false;
  EXPECT_EQ(sent(), "\x1b[?25l");
}

TEST(ScreenPresenter, ScrollsThroughTheTerminalsScrollRegion) {
  ConsoleCapture capture(OutputKind::Screen);
  console().cursorVisible = true;
  moveCursor(kTextRows, 1);
  writeText("x");
  sent();
  writeLineEnd();
  EXPECT_EQ(sent(), "\x1b[1;24r\x1b[24H\n")
      << "a line end on row 24: the region and one line feed, no redraw";
  writeText("y");
  writeLineEnd();
  writeLineEnd();
  EXPECT_EQ(sent(), "\n\n\x1b[22Hy\x1b[24H")
      << "scrolls first, the region set once";
  for (int line = 0; line < 30; ++line) {
    writeLineEnd();
  }
  EXPECT_EQ(sent(), std::string(kTextRows, '\n'))
      << "more scrolls than rows are 24 line feeds";
  // The terminal erases a new row across its whole width: always in the
  // default background, the row's own colour then painted cell by cell.
  setColors(7, 1);
  writeLineEnd();
  writeText("z");
  EXPECT_EQ(sent(), "\n\x1b[0;37;44mz" + std::string(79, ' ') + "\x1b[24;2H");
}

TEST(ScreenPresenter, NeverOverwritesCellsTheProgramDidNotWrite) {
  ConsoleCapture capture(OutputKind::Screen);
  moveCursor(3, 10);
  writeText("hi");
  EXPECT_EQ(sent(), "\x1b[?25l\x1b[3;10H\x1b[0;39;49mhi");
  // Scrolling moves the terminal's own text too; nothing is redrawn.
  moveCursor(kTextRows, 1);
  writeLineEnd();
  EXPECT_EQ(sent(), "\x1b[1;24r\x1b[24H\n");
  cellAt(2, 10).written = true;
  EXPECT_EQ(sent(), "") << "the terminal's copy has moved up with the rows";
  // Code 12 blanks the whole area, and so every cell of it is sent.
  writeCharacter(12);
  const std::string cleared = sent();
  EXPECT_EQ(std::count(cleared.begin(), cleared.end(), ' '),
            (kScreenRows - 1) * kScreenColumns)
      << "all but the new row 24, which the terminal has blanked already";
}

TEST(ScreenPresenter, WritesColoursExplicitly) {
  struct Case {
    int foreground;
    int background;
    std::string_view bytes;
  };

  constexpr Case kCases[] = {
      {7, 1, "\x1b[0;37;44mA"},
      {0, 7, "\x1b[0;30;47mA"},
      {6, 3, "\x1b[0;33;46mA"},
      {4, 2, "\x1b[0;31;42mA"},
      {15, 0, "\x1b[0;97;40mA"},
      {9, 12, "\x1b[0;94;41mA"},    // background 8 to 15 shows as 0 to 7
      {17, 5, "\x1b[0;5;34;45mA"},  // 16 to 31 blink
      {30, 0, "\x1b[0;5;93;40mA"},
  };
  for (const Case& testCase : kCases) {
    ConsoleCapture capture(OutputKind::Screen);
    moveCursor(1, 1);
    writeText("-");
    sent();
    setColors(testCase.foreground, testCase.background);
    writeText("A");
    EXPECT_EQ(sent(), testCase.bytes)
        << testCase.foreground << " on " << testCase.background;
  }
}

TEST(ScreenPresenter, ShowsGlyphsAndPlacesTheCursorOfAFullRow) {
  ConsoleCapture capture(OutputKind::Screen);
  sent();
  console().cursorVisible = true;
  moveCursor(5, 79);
  writeText("\x1b\xfb");
  EXPECT_EQ(
      sent(),
      "\x1b[5;79H\x1b[0;39;49m\xe2\x86\x90\xe2\x88\x9a\x1b[4 q\x1b[6H\x1b[?25h")
      << "column 81 shows at the start of the next row";
  moveCursor(kTextRows, 81);
  EXPECT_EQ(sent(), "\x1b[24;80H");
}

TEST(ScreenPresenter, SendsByte255AsANoBreakSpaceAndByte0AsNothing) {
  ConsoleCapture capture(OutputKind::Screen);
  moveCursor(2, 1);
  writeText("  ");
  sent();
  moveCursor(2, 1);
  writeCharacter(0);
  EXPECT_EQ(sent(), "") << "0 over a blank: the terminal shows it already";
  writeCharacter(255);
  EXPECT_EQ(sent(), "\x1b[D\xc2\xa0");
  writeLineEnd();
  writeCharacter(255);
  EXPECT_EQ(sent(), "\x1b[3H\xc2\xa0") << "over a cell never written";
}

TEST(ScreenPresenter, KeepsToTheAreaOnTheTerminal) {
  ConsoleCapture capture(OutputKind::Screen);
  resetPresenter(10, kScreenRows);
  moveCursor(kTextRows, 1);
  writeLineEnd();
  EXPECT_EQ(sent(), "\x1b[?25l\x1b[10;33r\x1b[33H\x1b[0;39;49m\n");
  cellAt(kScreenRows, 1) = {'r', 7, 0, true};
  EXPECT_EQ(sent(), "\x1b[34Hr");
}

TEST(ScreenPresenter, LeavesOutRow25OnATerminalOf24Rows) {
  ConsoleCapture capture(OutputKind::Screen);
  resetPresenter(1, kTextRows);
  cellAt(kScreenRows, 2) = {'s', 7, 0, true};
  EXPECT_EQ(sent(), "\x1b[?25l");
}

TEST(AnchorArea, PutsTheAreaWhereTheCursorStands) {
  struct Case {
    int terminalRows = 0;
    int cursorRow = 0;
    AreaAnchor anchor;
  };

  constexpr Case kCases[] = {
      {25, 1, {1, 25, 1, 0}},
      // On row 25 the console scrolls rows 1 to 24 itself: row 25 is kept.
      {25, 25, {1, 25, 25, 0}},
      {25, 0, {1, 25, 25, 0}},   // no answer: as if on row 25
      {24, 24, {1, 24, 24, 0}},  // no row 25
      {24, 0, {1, 24, 25, 0}},
      {50, 10, {10, 25, 1, 0}},  // a taller terminal: the area from the cursor
      {50, 26, {26, 25, 1, 0}},
      {50, 40, {26, 25, 1, 14}},  // room made by scrolling the whole terminal
      {50, 50, {26, 25, 1, 24}},
      {50, 0, {26, 25, 25, 0}},
  };
  for (const Case& testCase : kCases) {
    const AreaAnchor anchor =
        anchorArea(testCase.terminalRows, testCase.cursorRow);
    EXPECT_EQ(anchor.areaTop, testCase.anchor.areaTop) << testCase.cursorRow;
    EXPECT_EQ(anchor.shownRows, testCase.anchor.shownRows)
        << testCase.cursorRow;
    EXPECT_EQ(anchor.startRow, testCase.anchor.startRow) << testCase.cursorRow;
    EXPECT_EQ(anchor.roomLines, testCase.anchor.roomLines)
        << testCase.cursorRow;
  }
}

// The terminal layer on a real pseudo-terminal: the child holds a
// TerminalGuard, writes "hello", reads one key and exits with that key's
// number; the test plays the terminal.
int helloThenOneKey() {
  int code = 100;
  {
    TerminalGuard guard;
    printText("hello", true);
    code = static_cast<int>(readKey().key);
    closeConsole();
  }
  return code;
}

constexpr std::string_view kRestore = "\x1b[r\x1b[0m";
constexpr std::string_view kDefaultCursor = "\x1b[?25h\x1b[0 q";

TEST(TerminalGuard, PlaysOnARealTerminalAndRestoresIt) {
  struct Case {
    const char* name;
    std::string cursorReply;
    std::string keys;      // typed once "hello" has shown
    int signalToSend = 0;  // sent instead of typing, once "hello" has shown
    int exitCode;
    int signal;
    std::string_view shows;  // part of the output
  };

  const Case kCases[] = {
      {"an editing key",
       "\x1b[3;1R",
       "\x1b[3~",
       0,
       static_cast<int>(Key::Delete),
       0,
       "\x1b[3H\x1b[0;39;49mhello"},
      {"a lone Esc after a pause",
       "\x1b[3;1R",
       "\x1b",
       0,
       static_cast<int>(Key::Escape),
       0,
       "hello"},
      {"a typed character in UTF-8",
       "\x1b[3;1R",
       "\xc3\xa9",
       0,
       static_cast<int>(Key::Character),
       0,
       "hello"},
      {"Ctrl+C",
       "\x1b[3;1R",
       "\x03",
       0,
       static_cast<int>(Key::Break),
       0,
       "hello"},
      {"SIGINT from outside",
       "\x1b[3;1R",
       "",
       SIGINT,
       static_cast<int>(Key::Break),
       0,
       "hello"},
      {"no answer to the cursor report: rows 1 to 24 scroll once",
       "",
       "x",
       0,
       static_cast<int>(Key::Character),
       0,
       "\x1b[?25l\x1b[1;24r\x1b[24H\x1b[0;39;49m\n"},
      {"a reply split and late, then a key",
       "",
       "\x1b[5;1R"
       "x",
       0,
       static_cast<int>(Key::Character),
       0,
       "hello"},
      {"SIGTERM", "\x1b[3;1R", "", SIGTERM, -1, SIGTERM, "hello"},
      {"SIGHUP", "\x1b[3;1R", "", SIGHUP, -1, SIGHUP, "hello"},
      {"SIGSEGV", "\x1b[3;1R", "", SIGSEGV, -1, SIGSEGV, "hello"},
  };
  for (const Case& testCase : kCases) {
    testing::PtyOptions options;
    options.cursorReply = testCase.cursorReply;
    testing::PseudoTerminal terminal(options, helloThenOneKey);
    ASSERT_TRUE(terminal.started());
    if (terminal.waitFor("hello")) {
      if (testCase.signalToSend != 0) {
        terminal.signalGame(testCase.signalToSend);
      } else {
        terminal.type(testCase.keys);
      }
    }
    const testing::Ending ending = terminal.finish();
    const std::string& output = terminal.output();
    EXPECT_EQ(ending.exitCode, testCase.exitCode) << testCase.name;
    EXPECT_EQ(ending.signal, testCase.signal) << testCase.name;
    EXPECT_NE(output.find(testCase.shows), std::string::npos)
        << testCase.name << ": " << ::testing::PrintToString(output);
    EXPECT_NE(output.find(kRestore), std::string::npos) << testCase.name;
    EXPECT_NE(output.find(kDefaultCursor), std::string::npos) << testCase.name;
    EXPECT_TRUE(terminal.cooked()) << testCase.name;
  }
}

// Each terminal is asked nothing but where its cursor stands (a request it
// does not know, it might show as text), gets the cursor's shape in its own
// sequence and ends with its default shape.
TEST(TerminalGuard, AsksOnlyTheCursorPositionAndEndsWithTheDefaultShape) {
  struct Case {
    const char* term;
    std::string_view overwriteShape;
    std::string_view ending;
    std::string_view foreign;  // the other kind's overwrite shape
  };

  constexpr Case kCases[] = {
      {"xterm-256color", "\x1b[4 q", "\x1b[?25h\x1b[0 q", "\x1b[?2c"},
      {"linux", "\x1b[?2c", "\x1b[?25h\x1b[?0c", "\x1b[4 q"},
      {"linux-16color", "\x1b[?2c", "\x1b[?25h\x1b[?0c", "\x1b[4 q"},
  };
  for (const Case& testCase : kCases) {
    testing::PseudoTerminal terminal({}, [&] {
      ::setenv("TERM", testCase.term, 1);
      return helloThenOneKey();
    });
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitFor("hello"));
    terminal.type("x");
    EXPECT_EQ(terminal.finish().exitCode, static_cast<int>(Key::Character))
        << testCase.term;
    const std::string& output = terminal.output();
    EXPECT_TRUE(output.starts_with("\x1b[6n")) << testCase.term;
    EXPECT_EQ(output.find("\x1bP"), std::string::npos)
        << testCase.term << ": " << ::testing::PrintToString(output);
    EXPECT_NE(output.find(testCase.overwriteShape), std::string::npos)
        << testCase.term;
    EXPECT_TRUE(output.ends_with(testCase.ending))
        << testCase.term << ": " << ::testing::PrintToString(output);
    EXPECT_EQ(output.find(testCase.foreign), std::string::npos)
        << testCase.term;
  }
}

// SIGTERM at any moment of the start, the wait for the cursor report
// included: the terminal's settings come back every time.
TEST(TerminalGuard, RestoresTheSettingsWhenEndedDuringTheStart) {
  for (int delay = 0; delay < 12; ++delay) {
    testing::PtyOptions options;
    options.cursorReply.clear();
    testing::PseudoTerminal terminal(options, helloThenOneKey);
    ASSERT_TRUE(terminal.started());
    terminal.drain(delay * 20);
    terminal.signalGame(SIGTERM);
    const testing::Ending ending = terminal.finish();
    EXPECT_EQ(ending.signal, SIGTERM) << delay;
    EXPECT_TRUE(terminal.cooked()) << "after " << delay * 20 << " ms";
  }
}

// The terminal changes size under a program that has written output it has
// not flushed yet (keys typed ahead, a slow save): the size is set from the
// program's own side, so that the change is there before its next key.
void resizeOwnTerminal(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ::ioctl(STDOUT_FILENO, TIOCSWINSZ, &size);
}

// Output not yet flushed when the terminal goes from the area to line mode
// or back reaches the terminal once, in the order written, in the form the
// terminal has when it goes out.
TEST(TerminalGuard, ShowsOutputNotYetFlushedAcrossASwitchOfForm) {
  struct Case {
    const char* name;
    int rows;  // at start
    int columns;
    std::vector<std::pair<int, int>> sizes;  // one after each text
    std::vector<std::string_view> texts;     // written, then the next size
  };

  const Case kCases[] = {
      {"the area, then line mode", 25, 80, {{20, 60}}, {"unflushed"}},
      {"line mode, then the area", 20, 60, {{25, 80}}, {"unflushed"}},
      {"the area, line mode and back before a flush",
       25,
       80,
       {{20, 60}, {25, 80}},
       {"unflushed\r\nfeedback", "more"}},
  };
  for (const Case& testCase : kCases) {
    testing::PtyOptions options;
    options.rows = testCase.rows;
    options.columns = testCase.columns;
    testing::PseudoTerminal terminal(options, [&testCase] {
      int redraws = 0;
      {
        TerminalGuard guard;
        printText("shown", true);
        flushOutput();
        for (std::size_t step = 0; step < testCase.texts.size(); ++step) {
          writeText(testCase.texts[step]);
          resizeOwnTerminal(testCase.sizes[step].first,
                            testCase.sizes[step].second);
          redraws += readKey().key == Key::Redraw ? 1 : 0;
        }
        closeConsole();
      }
      return redraws == static_cast<int>(testCase.texts.size()) ? 0 : 1;
    });
    ASSERT_TRUE(terminal.started());
    EXPECT_EQ(terminal.finish().exitCode, 0) << testCase.name;
    std::string output = terminal.output();
    // What follows the return to the area is the area drawn whole.
    if (const std::size_t area = output.rfind(testing::kCursorRequest);
        testCase.sizes.back().second == 80 && area != std::string::npos) {
      output.erase(area);
    }
    std::size_t at = testCase.rows == 25 ? output.find("shown\r") : 0;
    for (const std::string_view text : testCase.texts) {
      const std::string_view last = text.substr(text.rfind('\n') + 1);
      const std::size_t found = output.find(last, at);
      EXPECT_NE(found, std::string::npos)
          << testCase.name << ": " << text << " lost in "
          << ::testing::PrintToString(output);
      EXPECT_EQ(output.find(last, found + 1), std::string::npos)
          << testCase.name << ": " << text << " shown twice in "
          << ::testing::PrintToString(output);
      at = found;
    }
  }
}

TEST(TerminalGuard, PlaysInLineModeOnATerminalSmallerThanTheScreen) {
  testing::PtyOptions options;
  options.rows = 15;
  options.columns = 40;
  testing::PseudoTerminal terminal(options, [] {
    const TerminalGuard guard;
    return console().kind == OutputKind::Line && terminalFacts().columns == 40
               ? 0
               : 1;
  });
  ASSERT_TRUE(terminal.started());
  EXPECT_EQ(terminal.finish().exitCode, 0)
      << "not line mode at the terminal's width";
  EXPECT_EQ(terminal.output().find(testing::kCursorRequest), std::string::npos)
      << "line mode asks for no cursor position";
}

// The keys of an over-long escape sequence go as one refused key, one
// bell, to its final byte, the next ESC or a pause; the key after it is read
// as it should be, even one ("-") that could have been in the sequence.
TEST(TerminalGuard, DropsAnOverLongSequenceAsOneKey) {
  struct Case {
    const char* name;
    std::string_view end;  // typed after the sequence
    int pauseMs;           // then a pause
    std::string_view after;
    KeyPress next;
  };

  constexpr Case kCases[] = {
      {"its final byte", "m", 0, "-", {Key::Character, '-'}},
      {"the next ESC", "\x1b[D", 0, "", {Key::Left, 0}},
      {"a pause", "", 300, "-", {Key::Character, '-'}},
  };
  const std::string sequence = "\x1b[" + std::string(100000, ';');
  for (const Case& testCase : kCases) {
    testing::PseudoTerminal terminal({}, [&] {
      TerminalGuard guard;
      int refused = 0;
      KeyPress press = readKey();
      for (; press.key == Key::Refused; press = readKey()) {
        ++refused;
      }
      const bool ok = refused == 1 && press == testCase.next;
      closeConsole();
      return ok ? 0 : 10 + refused;
    });
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.waitFor(testing::kCursorRequest));
    terminal.type(sequence + std::string(testCase.end));
    terminal.drain(testCase.pauseMs);
    terminal.type(testCase.after);
    EXPECT_EQ(terminal.finish().exitCode, 0) << testCase.name;
  }
}

}  // namespace
}  // namespace kalvoren
