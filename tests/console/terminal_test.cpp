/*
 * Checks the terminal layer in two ways. The first tests run in this process on a ConsoleCapture:
 * they change the console's model, flush it and compare the exact bytes sent, so each expectation
 * covers only what changed since the flush before it and the order of the steps matters. The last
 * ones fork a child onto a pseudo-terminal, where a real TerminalGuard runs while the parent plays
 * the terminal and judges the child by its output and the way it ended.
 */
#include "console/terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "support/test_support.h"

namespace kalvoren {
namespace {

using testing::ConsoleCapture;

// EndOfInput itself is left out of the list, so empty input gives an empty vector.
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
    // The cast keeps bytes above 0x7F positive: 0xFB arrives as 251, not as -5 where char is
    // signed.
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
  // Only an LF right after a CR is dropped. In "\n\r\n\r" the first LF is an Enter, the CR is the
  // second, the next LF belongs to that CR, and the last CR is the third. Escape sequences are not
  // decoded here: the bytes of "\x1b[D" come out as three keys.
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

// What the presenter sends for what changed since the last flush.
std::string sent() {
  flushOutput();
  return takeCapturedOutput();
}

TEST(ScreenPresenter, SendsOnlyWhatChangedInTheFewestBytes) {
  ConsoleCapture capture(OutputKind::Screen);
  EXPECT_EQ(sent(), "\x1b[?25l") << "the cursor starts hidden";
  writeText("-> ");
  // CSI 1H leaves out the column, which defaults to 1. The text fills columns 1 to 3, so the
  // cursor ends on column 4.
  EXPECT_EQ(sent(), "\x1b[1H\x1b[0;37;40m-> ");
  // A line being typed: the cursor shows where the text goes on.
  console().cursorVisible = true;
  EXPECT_EQ(sent(), "\x1b[4 q\x1b[?25h");
  writeText("a");
  EXPECT_EQ(sent(), "a") << "a key typed at the end of the line";
  EXPECT_EQ(sent(), "") << "nothing changed, nothing sent";
  // The "a" went to column 4 and left the cursor on column 5, so this is one step back.
  moveCursor(1, 4);
  EXPECT_EQ(sent(), "\x1b[D");
  writeText("a");
  EXPECT_EQ(sent(), "a")
      << "the cell shows its content already: cheaper than CSI C";
  writeText(" ");
  moveCursor(1, 5);
  EXPECT_EQ(sent(), " \x1b[D") << "Backspace at the end of the line";
  console().insertCursor = true;
  // The insert cursor is a block (shape 2), the ordinary one above an underline (shape 4).
  EXPECT_EQ(sent(), "\x1b[2 q");
  moveCursor(1, 70);
  writeText("b");
  // From column 5 to column 70 is 65 steps to the right.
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
  // Setting a scroll region moves the terminal's cursor home, so it has to be sent to row 24
  // before the line feed: only on the region's last row does a line feed scroll.
  EXPECT_EQ(sent(), "\x1b[1;24r\x1b[24H\n")
      << "a line end on row 24: the region and one line feed, no redraw";
  writeText("y");
  writeLineEnd();
  writeLineEnd();
  // The "y" was written on row 24 and two line ends moved it to row 22. Both scrolls go out first,
  // so it is drawn once, where it ends up, and the cursor then returns to row 24.
  EXPECT_EQ(sent(), "\n\n\x1b[22Hy\x1b[24H")
      << "scrolls first, the region set once";
  // The new rows come in the current colours; row 25 does not scroll.
  setColors(7, 1);
  writeLineEnd();
  writeText("z");
  // The colours go before the line feed because the terminal fills the row that scrolls in with
  // the background set at that moment.
  EXPECT_EQ(sent(), "\x1b[0;37;44m\nz");
  for (int line = 0; line < 30; ++line) {
    writeLineEnd();
  }
  // The "z" left the cursor on column 2, hence the one step back. After 24 scrolls no old row is
  // left in the region, so the other 6 of the 30 would change nothing.
  EXPECT_EQ(sent(), "\x1b[D" + std::string(kTextRows, '\n'))
      << "more scrolls than rows are 24 line feeds";
}

TEST(ScreenPresenter, NeverOverwritesCellsTheProgramDidNotWrite) {
  ConsoleCapture capture(OutputKind::Screen);
  moveCursor(3, 10);
  writeText("hi");
  EXPECT_EQ(sent(), "\x1b[?25l\x1b[3;10H\x1b[0;37;40mhi");
  // Scrolling moves the terminal's own text too; nothing is redrawn.
  moveCursor(kTextRows, 1);
  writeLineEnd();
  EXPECT_EQ(sent(), "\x1b[1;24r\x1b[24H\n");
  // The scroll took "hi" from row 3 to row 2, so this cell holds the "h" that the terminal already
  // shows there.
  cellAt(2, 10).written = true;
  EXPECT_EQ(sent(), "") << "the terminal's copy has moved up with the rows";
  // Code 12 blanks the whole area, and so every cell of it is sent.
  writeCharacter(12);
  const std::string cleared = sent();
  // That is 24 rows of 80 cells, 1920 blanks. Counting spaces works only while the cursor is
  // hidden, since the sequence for its shape, as in "\x1b[4 q", contains a space too.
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

  // The model's colour numbers have blue as 1 and red as 4, the terminal's the other way round, so
  // bits 0 and 2 change places: 6 becomes 33 and 3 becomes 46. Adding 8 gives the bright range
  // from 90, adding 16 gives blink: 30 is 16 + 8 + 6, so 5 and 93.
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
    // Sends the position and the hidden cursor beforehand, so that the bytes compared below hold
    // just the colours and the letter.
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
  // Byte 0x1B is written as the glyph for a left arrow, not passed on as an escape. The two glyphs
  // fill columns 79 and 80, which leaves the model's cursor on column 81.
  writeText("\x1b\xfb");
  EXPECT_EQ(
      sent(),
      "\x1b[5;79H\x1b[0;37;40m\xe2\x86\x90\xe2\x88\x9a\x1b[4 q\x1b[6H\x1b[?25h")
      << "column 81 shows at the start of the next row";
  moveCursor(kTextRows, 81);
  // Below row 24 there is no text row to go on to, so the cursor is shown on column 80 instead.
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
  // Byte 0 moved the model's cursor to column 2 without sending anything, while the terminal's
  // cursor still stood on column 3 after the two blanks: one step back.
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
  // With the area's row 1 on terminal row 10, its row 24 is on row 10 + 24 - 1 = 33. The region
  // ends there, so that row 25 of the area, on terminal row 34, stays put.
  EXPECT_EQ(sent(), "\x1b[?25l\x1b[10;33r\x1b[33H\x1b[0;37;40m\n");
  cellAt(kScreenRows, 1) = {'r', 7, 0, true};
  EXPECT_EQ(sent(), "\x1b[34Hr");
}

TEST(ScreenPresenter, LeavesOutRow25OnATerminalOf24Rows) {
  ConsoleCapture capture(OutputKind::Screen);
  resetPresenter(1, kTextRows);
  cellAt(kScreenRows, 2) = {'s', 7, 0, true};
  // The cell on row 25 is marked as written, yet only the hiding of the cursor goes out.
  EXPECT_EQ(sent(), "\x1b[?25l");
}

TEST(AnchorArea, PutsTheAreaWhereTheCursorStands) {
  struct Case {
    int terminalRows = 0;
    int cursorRow = 0;
    // The numbers in the table are areaTop, shownRows and startRow, in that order; roomLines keeps
    // its default.
    AreaAnchor anchor;
  };

  constexpr Case kCases[] = {
      {25, 1, {1, 25, 1}},
      {25, 25, {1, 25, 25}},
      {25, 0, {1, 25, 25}},   // no answer: as if on row 25
      {24, 24, {1, 24, 24}},  // no row 25
      {24, 0, {1, 24, 25}},
      {50, 10, {1, 25, 10}},
      {50, 25, {1, 25, 25}},
      {50, 40, {26, 25, 15}},  // below the area's reach: at the bottom
      {50, 50, {26, 25, 25}},
      {50, 0, {26, 25, 25}},
  };
  for (const Case& testCase : kCases) {
    const AreaAnchor anchor =
        anchorArea(testCase.terminalRows, testCase.cursorRow);
    EXPECT_EQ(anchor.areaTop, testCase.anchor.areaTop) << testCase.cursorRow;
    EXPECT_EQ(anchor.shownRows, testCase.anchor.shownRows)
        << testCase.cursorRow;
    EXPECT_EQ(anchor.startRow, testCase.anchor.startRow) << testCase.cursorRow;
  }
}

// The terminal layer on a real pseudo-terminal of 80 x 25: the child holds a
// TerminalGuard, writes "hello", reads one key and exits with that key's
// number; the parent plays the terminal.
struct PtyRun {
  std::string output;  // what the child sent to the terminal
  // Stays -1 when the fork failed or a signal ended the child; `signal` is 0 unless a signal did.
  int exitCode = -1;
  int signal = 0;
  bool echoRestored = false;  // the line discipline is as it was before
};

struct PtyScript {
  bool answerCursorReport = true;
  std::string keys;      // typed once "hello" has shown
  int signalToSend = 0;  // sent instead of typing, once "hello" has shown
};

// Reads the child's output until `text` stands anywhere in what has been collected, so text that
// came earlier succeeds at once. It gives up after about 5 seconds or when the read fails, as it
// does once the child's side is closed. With a text that never comes it therefore serves to drain
// the output.
bool waitForText(int master, std::string& output, std::string_view text) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (output.find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, 100) > 0) {
      char block[1024];
      const ssize_t count = ::read(master, block, sizeof block);
      if (count <= 0) {
        return false;
      }
      output.append(block, static_cast<std::size_t>(count));
    }
  }
  return true;
}

// Runs the child to its end and reports how it went. Every wait has a limit, so a child that hangs
// fails its case and does not block the whole test run.
PtyRun runInPty(const PtyScript& script) {
  winsize size{};
  size.ws_row = kScreenRows;
  size.ws_col = kScreenColumns;
  int master = -1;
  char slaveName[256] = {};
  const pid_t child = ::forkpty(&master, slaveName, nullptr, &size);
  if (child == 0) {
    int code = 100;
    {
      // The guard needs a block of its own: _exit runs no destructors, so the terminal has to be
      // restored before it is reached.
      TerminalGuard guard;
      printText("hello", true);
      code = static_cast<int>(readKey().key);
      closeConsole();
    }
    ::_exit(code);
  }
  PtyRun run;
  if (child < 0) {
    return run;
  }
  // The answer may go out only after the request has been seen, when the child is in raw mode and
  // waiting for it. It names row 3, which is why "hello" is expected to start with "\x1b[3H".
  if (script.answerCursorReport && waitForText(master, run.output, "\x1b[6n")) {
    const ssize_t ignored = ::write(master, "\x1b[3;1R", 6);
    static_cast<void>(ignored);
  }
  // Once "hello" shows, the guard is complete: raw mode is on and the signal handlers are
  // installed, so neither keys nor a signal can come too early.
  if (waitForText(master, run.output, "hello")) {
    if (script.signalToSend != 0) {
      ::kill(child, script.signalToSend);
    } else {
      const ssize_t ignored =
          ::write(master, script.keys.data(), script.keys.size());
      static_cast<void>(ignored);
    }
  }
  int status = 0;
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The child is polled, not waited for, because it could block on a full terminal buffer if
  // nobody read its output meanwhile. A child killed at the deadline reports SIGKILL as its
  // signal, which no case expects.
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      break;
    }
    waitForText(master, run.output, "\x01");  // drains output for 100 ms steps
  }
  // The child is gone, but its last bytes, the restoring sequences among them, may still be
  // waiting to be read.
  waitForText(master, run.output, "\x01");
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  termios settings{};
  // The settings belong to the pair, so the master still shows them after the child has ended. Raw
  // mode switches off both echo and line input; finding both on means that they were put back.
  if (::tcgetattr(master, &settings) == 0) {
    run.echoRestored =
        (settings.c_lflag & ECHO) != 0 && (settings.c_lflag & ICANON) != 0;
  }
  ::close(master);
  return run;
}

// The scroll region is the whole terminal again and the colours are reset.
constexpr std::string_view kRestore = "\x1b[r\x1b[0m";
// The cursor is visible again, in the terminal's default shape.
constexpr std::string_view kDefaultCursor = "\x1b[?25h\x1b[0 q";

TEST(TerminalGuard, PlaysOnARealTerminalAndRestoresIt) {
  struct Case {
    const char* name;
    PtyScript script;
    int exitCode;
    int signal;
    std::string_view shows;  // part of the output
  };

  // The exit code is the number of the kind of key, not of the character, so the two bytes of the
  // UTF-8 case must arrive as one Key::Character. SIGINT becomes a Break key and the child exits
  // normally, while SIGTERM and SIGHUP must still end it as signals, after the terminal has been
  // restored.
  const Case kCases[] = {
      {"an editing key",
       {true, "\x1b[3~", 0},
       static_cast<int>(Key::Delete),
       0,
       "\x1b[3H\x1b[0;37;40mhello"},
      {"a lone Esc after a pause",
       {true, "\x1b", 0},
       static_cast<int>(Key::Escape),
       0,
       "hello"},
      {"a typed character in UTF-8",
       {true, "\xc3\xa9", 0},
       static_cast<int>(Key::Character),
       0,
       "hello"},
      {"Ctrl+C", {true, "\x03", 0}, static_cast<int>(Key::Break), 0, "hello"},
      {"SIGINT from outside",
       {true, "", SIGINT},
       static_cast<int>(Key::Break),
       0,
       "hello"},
      {"no answer to the cursor report",
       {false, "x", 0},
       static_cast<int>(Key::Character),
       0,
       "\x1b[1;24r\x1b[24H\x1b[0;37;40m\n"},
      {"SIGTERM", {true, "", SIGTERM}, -1, SIGTERM, "hello"},
      {"SIGHUP", {true, "", SIGHUP}, -1, SIGHUP, "hello"},
  };
  for (const Case& testCase : kCases) {
    const PtyRun run = runInPty(testCase.script);
    EXPECT_EQ(run.exitCode, testCase.exitCode) << testCase.name;
    EXPECT_EQ(run.signal, testCase.signal) << testCase.name;
    // PrintToString escapes the control bytes, so a failure message does not act on the terminal
    // that shows it.
    EXPECT_NE(run.output.find(testCase.shows), std::string::npos)
        << testCase.name << ": " << ::testing::PrintToString(run.output);
    EXPECT_NE(run.output.find(kRestore), std::string::npos) << testCase.name;
    EXPECT_NE(run.output.find(kDefaultCursor), std::string::npos)
        << testCase.name;
    EXPECT_TRUE(run.echoRestored) << testCase.name;
  }
}

TEST(TerminalGuard, PlaysInLineModeOnATerminalSmallerThanTheScreen) {
  winsize size{};
  // The area needs 24 rows and 80 columns; 15 by 40 falls short in both.
  size.ws_row = 15;
  size.ws_col = 40;
  int master = -1;
  const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
  ASSERT_GE(child, 0);
  if (child == 0) {
    int code = 1;
    {
      TerminalGuard guard;
      // The child checks its own console, which the parent cannot see, and passes the verdict on
      // as its exit code.
      if (console().kind == OutputKind::Line &&
          console().terminalColumns == 40) {
        code = 0;
      }
    }
    ::_exit(code);
  }
  std::string output;
  waitForText(master, output, "\x01");  // drains what the child writes
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "not line mode at the terminal's width";
  // The cursor's row is asked for only to place the area, and line mode has none.
  EXPECT_EQ(output.find("\x1b[6n"), std::string::npos)
      << "line mode asks for no cursor position";
}

}  // namespace
}  // namespace kalvoren
