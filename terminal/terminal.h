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

// Line mode: bytes that show the line being typed on the terminal's own
// row, sent after what the console has written so far.
void sendLineModeText(std::string_view bytes);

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

// The terminal record afresh, as for redirected input and output with
// nothing read or sent yet: where TerminalGuard starts, and tests too.
void resetTerminal();

// The screen presenter forgets what the terminal shows, as at start-up on a
// terminal whose area begins on row `areaTop` and has `shownRows` rows.
void resetPresenter(int areaTop, int shownRows);

}  // namespace kalvoren
