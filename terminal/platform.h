#pragma once

#include <cstddef>
#include <string_view>

// The few things the terminal layer asks of the operating system: whether
// input and output are terminals, the terminal's size, raw mode, key bytes,
// writing bytes, a pause, and what the signals have reported. No type of the
// system's own shows here, so another platform can stand in for this one.
namespace kalvoren {
struct Console;
}

namespace kalvoren::platform {

struct TerminalSize {
  int rows = 0;
  int columns = 0;
};

enum class ReadStatus {
  Bytes,     // `count` bytes arrived
  TimedOut,  // nothing within the time given
  Woken,     // a signal has something to report (takeEvents)
  Ended,     // the end of redirected input, or the terminal hung up
};

struct ReadResult {
  ReadStatus status = ReadStatus::Ended;
  std::size_t count = 0;
  // The bytes end a piece that the input hands over whole, as the page hands
  // over each key press or paste: nothing more of that piece is coming, so
  // its end tells a lone Esc from Esc and a key as a pause would. A
  // terminal's bytes never say so.
  bool endsPiece = false;
};

// What the signal handlers have seen since the last takeEvents.
struct Events {
  bool interrupted = false;  // SIGINT
  bool resized = false;      // SIGWINCH
  bool continued = false;    // SIGCONT: the program was stopped and goes on
};

bool inputIsTerminal();
bool outputIsTerminal();

// The terminal's size, or {0, 0} when standard output has none.
TerminalSize terminalSize();

// The value of an environment variable; empty when unset.
std::string_view environment(const char* name);

// Installs the handlers: the end signals (SIGTERM, SIGHUP, SIGQUIT) and the
// crash signals restore and then take their default action; the stop signals
// restore and stop; SIGINT, SIGWINCH and SIGCONT are reported as events.
void installSignalHandlers();

// Waits while the program is in the background of its terminal; a program
// with no controlling terminal to ask goes on as if in the foreground.
void waitForForeground();

// Raw mode on standard input; the settings from before are saved the first
// time. Leaving it restores them without throwing away typed-ahead keys.
bool enterRawMode();
void leaveRawMode();

// The bytes that put the terminal back as it was (scroll region, colours,
// cursor), written by the handlers and by restoreTerminal.
void setRestoreBytes(std::string_view bytes);

// Writes the restore bytes and leaves raw mode, once.
void restoreTerminal();

// Reads what is at hand on standard input, waiting up to `timeoutMs` (-1:
// as long as it takes); bytes of two pieces never come in one read. With
// `wakeOnEvents` a signal to report ends the wait early (ReadStatus::Woken)
// and is left for takeEvents.
ReadResult readInput(char* buffer, std::size_t size, int timeoutMs,
                     bool wakeOnEvents = true);

// Throws away keys typed but not yet read.
void discardTypedInput();

// Writes all of `bytes` to standard output, retrying interrupted and short
// writes. 0, or the error number of the failure.
int writeOutput(std::string_view bytes);

// Writes one line to standard error, as far as it will take it.
void writeError(std::string_view line);

// The system's words for an error number.
std::string_view errorText(int error);

void sleepMilliseconds(int milliseconds);

// Whether a signal has something to report; no system call.
bool eventsPending();

Events takeEvents();

// A console of character cells (Windows) is drawn by the platform itself:
// the terminal layer then hands it the model instead of the presenter's
// bytes, and takes the cursor's row from it instead of asking the terminal.
// A terminal that takes bytes answers 0 and false.
//
// The row (1 up) of the console's window on which its cursor stands, room
// already made below it for the area (`atStart`: the game's first output
// goes on that row), as a terminal's cursor report would give it; 0 where
// the terminal is to be asked.
int knownCursorRow(bool atStart);

// Brings the console's cells, with the area's row 1 on window row `areaTop`,
// up to the model: the rows marked in model.changedRows (every row with
// `whole`), its scrolls, its bells, the cursor and its shape. False where
// the platform takes the presenter's bytes instead.
bool presentCells(const Console& model, int areaTop, bool whole);

// Tests: the calls through which bytes come and go, so that a test can make
// them fail, stall or come in pieces. Real descriptors are the default.
struct SystemCalls {
  long (*read)(int fd, void* buffer, std::size_t size);
  long (*write)(int fd, const void* bytes, std::size_t size);
};

SystemCalls& systemCalls();

}  // namespace kalvoren::platform
