/*
 * Ends a run by throwing ProgramEnd, so the cleanup happens while the stack unwinds. A stop first
 * writes its report through the console and waits for a key; a normal end throws at once. The
 * closing step only changes the console's model and leaves the sending to its last flush.
 */
#include "terminal/stop_report.h"

#include <cstdio>

#include "screen/console.h"
#include "terminal/terminal.h"

namespace kalvoren {
namespace {

constexpr std::string_view kModuleName = "KALVOREN";
constexpr std::string_view kHitAnyKey = "Hit any key to return to system";

std::string formatStopPlace(StopPlace place) {
  // Nine characters and the terminator fit: segment 0x1A and offset 0x2F give "001A:002F".
  char text[16];
  std::snprintf(text,
                sizeof text,
                "%04X:%04X",
                unsigned{place.segment},
                unsigned{place.offset});
  return text;
}

}  // namespace

void fatalError(std::string_view message, StopPlace place) {
  Console& state = console();
  const bool wroteBefore = state.wroteOutput;
  writeLineEnd();
  writePlain(message);
  writePlain(" in ");
  writePlain("module ");
  writePlain(kModuleName);
  writePlain(" at address ");
  writePlain(formatStopPlace(place));
  writeLineEnd();
  waitToReturnToSystem();
  // The report must not count as the run's own output, or closeConsole would blank row 25 after a
  // stop that came before any.
  state.wroteOutput = wroteBefore;
  throw ProgramEnd{1, std::string(message)};
}

void waitToReturnToSystem() {
  const TerminalFacts& facts = terminalFacts();
  if (facts.inputIsTerminal && facts.outputIsTerminal) {
    writeLineEnd();
    writePlain(kHitAnyKey);
    waitForAnyKey();
    writeLineEnd();
  }
}

void endProgram() {
  throw ProgramEnd{0, ""};
}

void closeConsole() {
  Console& state = console();
  if (state.wroteOutput && state.kind == OutputKind::Screen) {
    for (int column = 1; column <= kScreenColumns; ++column) {
      cellAt(kScreenRows, column) = {' ', kColorLightGrey, kColorBlack, true};
    }
    state.cursorVisible = true;
    state.insertCursor = false;
  }
  if (state.kind == OutputKind::Line && state.column != 1) {
    // The shell's prompt goes on a line of its own, below the farewell box.
    writeLineEnd();
  }
  flushOutput();
}

}  // namespace kalvoren
