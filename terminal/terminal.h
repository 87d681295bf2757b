#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "terminal/keys.h"
#include "terminal/presenter.h"

namespace kalvoren {

// Finds out what standard input and output are, enters raw mode when input is
// a terminal, anchors the 80 x 25 area and resets the console to match.
// Restores everything on destruction; the signal handlers and the atexit
// hook restore the terminal as a net, from the moment before its first change.
class TerminalGuard {
 public:
  TerminalGuard();
  ~TerminalGuard();
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;
  TerminalGuard(TerminalGuard&&) = delete;
  TerminalGuard& operator=(TerminalGuard&&) = delete;
};

// The one record of what the terminal is: size, area, kind of input and
// output, what it can show.
TerminalFacts& terminalFacts();

// Sends what the console has changed since the last flush in one write.
// Output that cannot be written ends the program (ProgramEnd, status 1),
// this time and at every flush after it.
void flushOutput();

// Returns the next key, flushing first whenever it has to wait for one.
// Key::Redraw: the terminal changed size or came back from a stop, and the
// line being typed is to be shown again.
KeyPress readKey();

// What takeTypedCharacters took: the characters, and whether the Enter that
// ended them was taken too.
struct TypedRun {
  std::string_view text;  // valid until the next key is read
  bool ended = false;
};

// Redirected input only (a file, a pipe, or a test's script): takes the
// bytes already at hand that readKey would return as typed characters, up to
// the first that is another key or one of `refused`, at most `limit` of them;
// when that byte is Enter, it is taken as well. Empty on a terminal, where
// every key is read as it comes. A line typed from a file then costs one
// step instead of one per character.
TypedRun takeTypedCharacters(std::size_t limit, std::string_view refused);

// The stop report's wait: a short pause, keys already typed thrown away,
// then one key press that is neither shown nor used.
void waitForAnyKey();

// The error number of a failed write to standard output; 0 while none
// failed. After one, nothing more is written and readKey ends the program.
int outputError();

// Writes `text` to standard output outside the game (the options' answers):
// false, with one line on standard error saying why, when it could not.
bool writeText(std::string_view text);

// Where the 80 x 25 area sits on a terminal of `terminalRows` rows (24 or
// more) whose cursor stands on `cursorRow` (0: the terminal did not answer).
struct AreaAnchor {
  int areaTop = 1;     // terminal row of the area's row 1
  int shownRows = 25;  // 24 on a terminal of 24 rows: no row 25
  int startRow = 1;    // the console's row for the cursor, 25 to scroll once
  int roomLines = 0;   // the whole terminal scrolls this much first
};

// `atStart`: the console starts on the cursor's row; otherwise (coming back
// to a terminal) the area is only placed from the cursor's row down.
AreaAnchor anchorArea(int terminalRows, int cursorRow, bool atStart = true);

// The screen presenter forgets what the terminal shows, as at start-up on a
// terminal whose area begins on row `areaTop` and has `shownRows` rows.
// useScriptedInput does this with row 1 and 25 rows, so that tests read
// what flushOutput would send to a fresh terminal.
void resetPresenter(int areaTop, int shownRows);

// Tests: keys come from `bytes` as from redirected input, and whatever
// flushOutput would write is kept for takeCapturedOutput instead.
void useScriptedInput(std::string bytes);
std::string takeCapturedOutput();

}  // namespace kalvoren
