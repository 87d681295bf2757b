// The platform of the Windows console, the twin of platform_posix.cpp and
// platform_web.cpp. The 80 x 25 model is drawn as the console's own cells
// with their attributes (a PC colour byte is a console attribute as it
// stands, blink bit and all), the cursor placed and sized through the
// console; key events become the bytes a terminal would send for them, so
// that the line editor's decoder reads them as it reads a terminal's. Ctrl+C
// and Ctrl+Break come through the console's control handler and are taken
// in with the keys as the break, where a terminal in raw mode sends Ctrl+C.
//
// Redirected input and output are read and written as they are: no CR LF
// translation, and byte 1Ah is a byte like any other.
#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "screen/console.h"
#include "screen/cp437.h"
#include "terminal/platform.h"

namespace kalvoren::platform {
namespace {

// The cursor's height in percent of the cell: the PC's two scan lines of
// eight in overwrite mode, the lower half of the cell in insert mode.
constexpr DWORD kUnderlineCursor = 25;
constexpr DWORD kHalfCellCursor = 50;
constexpr char kBreakByte = '\x03';  // Ctrl+C, as a terminal sends it
constexpr auto kAreaCells = static_cast<std::size_t>(kScreenColumns) *
                            static_cast<std::size_t>(kScreenRows);

// What the console showed before the game changed it, put back at the end.
struct SavedConsole {
  DWORD inputMode = 0;
  DWORD outputMode = 0;
  UINT inputCodePage = 0;
  UINT outputCodePage = 0;
  WORD attributes = 0;
  CONSOLE_CURSOR_INFO cursor{};
  bool saved = false;
};

// What the console's cells show of the area, as far as the game knows.
struct ShownCells {
  std::array<CHAR_INFO, kAreaCells> cells{};
  std::array<bool, kAreaCells> known{};
  std::uint64_t scrollCount = 0;
  SHORT bufferTop = -1;  // the buffer row of the window's top at start
  bool drawn = false;    // the area has been drawn: the end puts the cursor
  SHORT endRow = 0;      // buffer row for the cursor at the end
  CONSOLE_CURSOR_INFO cursor{};
  COORD cursorAt{-1, -1};
};

struct WindowsPlatform {
  HANDLE input = INVALID_HANDLE_VALUE;
  HANDLE output = INVALID_HANDLE_VALUE;
  HANDLE wake = nullptr;  // set by the control handler: a break came
  SavedConsole saved;
  ShownCells shown;
  std::string restoreBytes;
  std::atomic<bool> interrupted = false;
  // Ctrl+C or Ctrl+Break at the console: taken in with the keys, after
  // those typed before it, as a terminal sends Ctrl+C in raw mode.
  std::atomic<bool> breakTyped = false;
  std::atomic<bool> resized = false;
  std::atomic<bool> restored = true;
  std::atomic<bool> rawActive = false;  // read by the control handler's thread
  bool handlersInstalled = false;
  std::string pendingKeys;  // bytes of key events not yet handed out
};

WindowsPlatform& windowsPlatform() {
  static WindowsPlatform state;
  if (state.input == INVALID_HANDLE_VALUE) {
    state.input = GetStdHandle(STD_INPUT_HANDLE);
    state.output = GetStdHandle(STD_OUTPUT_HANDLE);
  }
  return state;
}

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetConsoleMode(handle, &mode) != 0;
}

HANDLE handleFor(int fd) {
  switch (fd) {
    case 0: return GetStdHandle(STD_INPUT_HANDLE);
    case 1: return GetStdHandle(STD_OUTPUT_HANDLE);
    case 2: return GetStdHandle(STD_ERROR_HANDLE);
    default: return INVALID_HANDLE_VALUE;
  }
}

// The C library's error number for the system's error code.
int errorNumberFor(DWORD error) {
  switch (error) {
    // The reader of a pipe has gone.
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED: return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_INVALID_HANDLE: return EBADF;
    default: return EIO;
  }
}

long systemRead(int fd, void* buffer, std::size_t size) {
  DWORD count = 0;
  const DWORD wanted =
      static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (ReadFile(handleFor(fd), buffer, wanted, &count, nullptr) == 0) {
    const DWORD error = GetLastError();
    // A pipe whose writer has gone has come to its end.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
      return 0;
    }
    errno = errorNumberFor(error);
    return -1;
  }
  return static_cast<long>(count);
}

long systemWrite(int fd, const void* bytes, std::size_t size) {
  DWORD count = 0;
  const DWORD wanted =
      static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (WriteFile(handleFor(fd), bytes, wanted, &count, nullptr) == 0) {
    errno = errorNumberFor(GetLastError());
    return -1;
  }
  return static_cast<long>(count);
}

// A PC colour pair as a console attribute: the same byte, colours 16 to 31
// setting the blink bit.
WORD attributeFor(const Cell& cell) {
  const int foreground = cell.foreground & 0x0f;
  const int background = cell.background & 0x07;
  const int blink = cell.foreground >= 16 ? 0x80 : 0;
  return static_cast<WORD>(foreground | (background << 4) | blink);
}

// `plain`: the attribute every cell takes when no colour is to be shown.
CHAR_INFO charInfoFor(const Cell& cell, std::optional<WORD> plain) {
  CHAR_INFO info{};
  const char32_t character = glyphToUnicode(cell.glyph);
  // Byte 0 shows as a blank, as on the PC.
  info.Char.UnicodeChar =
      static_cast<WCHAR>(cell.glyph == 0 ? U' ' : character);
  info.Attributes = plain.value_or(attributeFor(cell));
  return info;
}

bool sameCell(const CHAR_INFO& left, const CHAR_INFO& right) {
  return left.Char.UnicodeChar == right.Char.UnicodeChar &&
         left.Attributes == right.Attributes;
}

SHORT bufferRow(const ShownCells& shown, int areaTop, int row) {
  return static_cast<SHORT>(shown.bufferTop + areaTop - 1 + row - 1);
}

// Writes the cells of `row` from `first` to `last` (columns from 1).
void writeRun(HANDLE output, const ShownCells& shown, int areaTop, int row,
              int first, int last) {
  const auto at = static_cast<std::size_t>((row - 1) * kScreenColumns);
  const COORD size{static_cast<SHORT>(kScreenColumns), 1};
  const COORD from{static_cast<SHORT>(first - 1), 0};
  const SHORT top = bufferRow(shown, areaTop, row);
  SMALL_RECT region{
      static_cast<SHORT>(first - 1), top, static_cast<SHORT>(last - 1), top};
  WriteConsoleOutputW(output, shown.cells.data() + at, size, from, &region);
}

// The console's rows 1 to 24 of the area move up by `count`, as the model's
// did; the rows that come in are unknown until they are drawn.
void scrollShown(HANDLE output, ShownCells& shown, int areaTop, int count) {
  // Rows count + 1 to 24 go to row 1, inside rows 1 to 24 only.
  const SMALL_RECT rows{0,
                        bufferRow(shown, areaTop, 1),
                        static_cast<SHORT>(kScreenColumns - 1),
                        bufferRow(shown, areaTop, kTextRows)};
  SMALL_RECT moved = rows;
  moved.Top = static_cast<SHORT>(rows.Top + count);
  CHAR_INFO fill{};
  fill.Char.UnicodeChar = L' ';
  fill.Attributes = 0x07;
  ScrollConsoleScreenBufferW(output, &moved, &rows, COORD{0, rows.Top}, &fill);
  const auto kept =
      static_cast<std::size_t>((kTextRows - count) * kScreenColumns);
  const auto by = static_cast<std::size_t>(count * kScreenColumns);
  std::copy_n(shown.cells.begin() + static_cast<std::ptrdiff_t>(by),
              kept,
              shown.cells.begin());
  std::copy_n(shown.known.begin() + static_cast<std::ptrdiff_t>(by),
              kept,
              shown.known.begin());
  std::fill_n(
      shown.known.begin() + static_cast<std::ptrdiff_t>(kept), by, false);
}

// The first area row below the game's output, where the console's own
// cursor goes at the end: the cursor's row when it stands at the start of an
// empty one.
int rowAfterOutput(const Console& model) {
  if (model.column == 1) {
    bool empty = true;
    for (int column = 1; column <= kScreenColumns && empty; ++column) {
      empty = model
                  .cells[static_cast<std::size_t>(
                      (model.row - 1) * kScreenColumns + column - 1)]
                  .glyph == ' ';
    }
    if (empty) {
      return model.row;
    }
  }
  return model.row + 1;
}

void putCursor(WindowsPlatform& state, const Console& model, int areaTop) {
  ShownCells& shown = state.shown;
  CONSOLE_CURSOR_INFO cursor{};
  cursor.bVisible = model.cursorVisible ? TRUE : FALSE;
  cursor.dwSize = model.insertCursor ? kHalfCellCursor : kUnderlineCursor;
  if (model.cursorVisible) {
    // Column 81, the pending wrap of a full row, shows on column 80.
    const COORD at{
        static_cast<SHORT>(std::min(model.column, kScreenColumns) - 1),
        bufferRow(shown, areaTop, model.row)};
    if (at.X != shown.cursorAt.X || at.Y != shown.cursorAt.Y) {
      SetConsoleCursorPosition(state.output, at);
      shown.cursorAt = at;
    }
  }
  if (cursor.bVisible != shown.cursor.bVisible ||
      cursor.dwSize != shown.cursor.dwSize) {
    SetConsoleCursorInfo(state.output, &cursor);
    shown.cursor = cursor;
  }
}

void writeAllTo(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD count = 0;
    if (WriteFile(handle,
                  bytes.data(),
                  static_cast<DWORD>(bytes.size()),
                  &count,
                  nullptr) == 0 ||
        count == 0) {
      return;
    }
    bytes.remove_prefix(count);
  }
}

void restoreConsole() {
  WindowsPlatform& state = windowsPlatform();
  if (state.restored.exchange(true)) {
    return;
  }
  const SavedConsole& saved = state.saved;
  if (state.shown.drawn) {
    SetConsoleTextAttribute(state.output,
                            saved.saved ? saved.attributes : 0x07);
    SetConsoleCursorPosition(state.output, COORD{0, state.shown.endRow});
    state.shown.cursorAt = COORD{-1, -1};
  } else if (!state.restoreBytes.empty()) {
    writeAllTo(state.output, state.restoreBytes);
  }
  if (saved.saved) {
    SetConsoleCursorInfo(state.output, &saved.cursor);
    state.shown.cursor = saved.cursor;
    SetConsoleMode(state.output, saved.outputMode);
    SetConsoleMode(state.input, saved.inputMode);
    SetConsoleCP(saved.inputCodePage);
    SetConsoleOutputCP(saved.outputCodePage);
    state.rawActive = false;
  }
}

BOOL WINAPI handleControl(DWORD event) {
  WindowsPlatform& state = windowsPlatform();
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (state.rawActive) {
        state.breakTyped = true;
      } else {
        state.interrupted = true;
      }
      SetEvent(state.wake);
      return TRUE;
    default:
      // Close, logoff, shutdown: the console is put back before the
      // system ends the program.
      restoreConsole();
      return FALSE;
  }
}

LONG WINAPI restoreOnCrash(EXCEPTION_POINTERS*) {
  restoreConsole();
  return EXCEPTION_CONTINUE_SEARCH;
}

extern "C" void restoreAtExit() {
  restoreConsole();
}

void restoreOnTerminate() {
  restoreConsole();
  std::abort();
}

void appendUtf8(std::string& out, char32_t character) {
  if (character < 0x80) {
    out += static_cast<char>(character);
  } else if (character < 0x800) {
    out += static_cast<char>(0xc0 | (character >> 6));
    out += static_cast<char>(0x80 | (character & 0x3f));
  } else {
    out += static_cast<char>(0xe0 | (character >> 12));
    out += static_cast<char>(0x80 | ((character >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (character & 0x3f));
  }
}

// The keys a terminal sends as CSI sequences: the final byte, or for the
// keys of the ~ form their number.
struct SequenceKey {
  WORD virtualKey;
  char final;
  int number;
};

constexpr SequenceKey kSequenceKeys[] = {
    {VK_UP, 'A', 0},     {VK_DOWN, 'B', 0},   {VK_RIGHT, 'C', 0},
    {VK_LEFT, 'D', 0},   {VK_HOME, 'H', 0},   {VK_END, 'F', 0},
    {VK_INSERT, '~', 2}, {VK_DELETE, '~', 3}, {VK_PRIOR, '~', 5},
    {VK_NEXT, '~', 6},   {VK_F1, 'P', 0},     {VK_F2, 'Q', 0},
    {VK_F3, 'R', 0},     {VK_F4, 'S', 0},     {VK_F5, '~', 15},
    {VK_F6, '~', 17},    {VK_F7, '~', 18},    {VK_F8, '~', 19},
    {VK_F9, '~', 20},    {VK_F10, '~', 21},   {VK_F11, '~', 23},
    {VK_F12, '~', 24},
};

// xterm's modifier parameter: 1, plus 1 for Shift, 2 for Alt, 4 for Ctrl.
int modifierFor(DWORD controls) {
  int modifier = 1;
  if ((controls & SHIFT_PRESSED) != 0) {
    modifier += 1;
  }
  if ((controls & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0) {
    modifier += 2;
  }
  if ((controls & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0) {
    modifier += 4;
  }
  return modifier;
}

// The bytes xterm sends for a key press; empty for keys that send nothing
// (Shift, Ctrl and Alt on their own).
std::string bytesForKey(const KEY_EVENT_RECORD& key) {
  const int modifier = modifierFor(key.dwControlKeyState);
  for (const SequenceKey& entry : kSequenceKeys) {
    if (entry.virtualKey != key.wVirtualKeyCode) {
      continue;
    }
    std::string bytes = "\x1b";
    if (entry.number != 0) {
      bytes += '[' + std::to_string(entry.number);
      if (modifier != 1) {
        bytes += ';' + std::to_string(modifier);
      }
      return bytes + '~';
    }
    const bool function = entry.final >= 'P' && entry.final <= 'S';
    if (modifier != 1) {
      bytes += "[1;" + std::to_string(modifier);
    } else {
      bytes += function ? 'O' : '[';
    }
    return bytes + entry.final;
  }
  switch (key.wVirtualKeyCode) {
    // Esc on its own as Ctrl+U, the same key: an ESC byte would wait for
    // the rest of a sequence and join the next key typed.
    case VK_ESCAPE: return "\x15";
    case VK_RETURN: return "\r";
    case VK_BACK: return "\x7f";
    case VK_TAB:
      return (key.dwControlKeyState & SHIFT_PRESSED) != 0 ? "\x1b[Z" : "\t";
    default: break;
  }
  const auto character = static_cast<char32_t>(key.uChar.UnicodeChar);
  if (character == 0) {
    return {};
  }
  std::string bytes;
  const DWORD alt =
      key.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED);
  const DWORD ctrl =
      key.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED);
  // AltGr comes as Ctrl and Alt together and types a character of its own.
  if (alt != 0 && ctrl == 0) {
    bytes += '\x1b';
  }
  if (character >= 0xd800 && character <= 0xdfff) {
    appendUtf8(bytes, U'\ufffd');  // outside code page 437: refused
  } else {
    appendUtf8(bytes, character);
  }
  return bytes;
}

// Key presses become bytes; a change of the buffer's size is a resize.
void takeRecords(WindowsPlatform& state, const INPUT_RECORD* records,
                 DWORD count) {
  for (DWORD index = 0; index < count; ++index) {
    const INPUT_RECORD& record = records[index];
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      state.resized = true;
    } else if (record.EventType == KEY_EVENT &&
               record.Event.KeyEvent.bKeyDown) {
      const std::string bytes = bytesForKey(record.Event.KeyEvent);
      for (WORD repeat = 0;
           repeat < std::max<WORD>(record.Event.KeyEvent.wRepeatCount, 1);
           ++repeat) {
        state.pendingKeys += bytes;
      }
    }
  }
}

// Takes the console's waiting input events; key presses become bytes.
void takeConsoleEvents(WindowsPlatform& state) {
  std::array<INPUT_RECORD, 64> records{};
  DWORD count = 0;
  DWORD waiting = 0;
  while (GetNumberOfConsoleInputEvents(state.input, &waiting) != 0 &&
         waiting > 0 &&
         ReadConsoleInputW(state.input,
                           records.data(),
                           static_cast<DWORD>(records.size()),
                           &count) != 0) {
    takeRecords(state, records.data(), count);
  }
}

bool eventPending() {
  const WindowsPlatform& state = windowsPlatform();
  return state.interrupted || state.resized;
}

ReadResult readConsoleKeys(WindowsPlatform& state, char* buffer,
                           std::size_t size, int timeoutMs, bool wakeOnEvents) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(std::max(timeoutMs, 0));
  for (;;) {
    if (state.breakTyped.exchange(false)) {
      takeConsoleEvents(state);
      state.pendingKeys += kBreakByte;
    }
    if (!state.pendingKeys.empty()) {
      const std::size_t count = std::min(size, state.pendingKeys.size());
      std::memcpy(buffer, state.pendingKeys.data(), count);
      state.pendingKeys.erase(0, count);
      return {ReadStatus::Bytes, count};
    }
    if (wakeOnEvents && eventPending()) {
      return {ReadStatus::Woken, 0};
    }
    DWORD wait = INFINITE;
    if (timeoutMs >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      wait = static_cast<DWORD>(std::max<long long>(left, 0));
    }
    const HANDLE handles[2] = {state.input, state.wake};
    const DWORD watched = state.wake != nullptr ? 2 : 1;
    const DWORD result = WaitForMultipleObjects(watched, handles, FALSE, wait);
    if (result == WAIT_TIMEOUT) {
      return {ReadStatus::TimedOut, 0};
    }
    if (result == WAIT_OBJECT_0 + 1) {
      ResetEvent(state.wake);
      continue;
    }
    if (result != WAIT_OBJECT_0) {
      return {ReadStatus::Ended, 0};
    }
    takeConsoleEvents(state);
  }
}

}  // namespace

bool inputIsTerminal() {
  return isConsole(windowsPlatform().input);
}

bool outputIsTerminal() {
  return isConsole(windowsPlatform().output);
}

TerminalSize terminalSize() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(windowsPlatform().output, &info) == 0) {
    return {};
  }
  return {info.srWindow.Bottom - info.srWindow.Top + 1,
          info.srWindow.Right - info.srWindow.Left + 1};
}

std::string_view environment(const char* name) {
  // The console needs no TERM: it draws cells, not escape sequences.
  if (std::strcmp(name, "TERM") == 0 && outputIsTerminal()) {
    return "windows-console";
  }
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

void installSignalHandlers() {
  WindowsPlatform& state = windowsPlatform();
  if (state.handlersInstalled) {
    return;
  }
  state.handlersInstalled = true;
  state.wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(handleControl, TRUE);
  SetUnhandledExceptionFilter(restoreOnCrash);
  std::atexit(restoreAtExit);
  std::set_terminate(restoreOnTerminate);
}

void waitForForeground() {}

bool enterRawMode() {
  WindowsPlatform& state = windowsPlatform();
  SavedConsole& saved = state.saved;
  if (!saved.saved) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleMode(state.input, &saved.inputMode) == 0) {
      return false;
    }
    GetConsoleMode(state.output, &saved.outputMode);
    GetConsoleCursorInfo(state.output, &saved.cursor);
    if (GetConsoleScreenBufferInfo(state.output, &info) != 0) {
      saved.attributes = info.wAttributes;
    }
    saved.inputCodePage = GetConsoleCP();
    saved.outputCodePage = GetConsoleOutputCP();
    saved.saved = true;
    state.shown.cursor = saved.cursor;
  }
  state.restored = false;
  // Key by key, nothing echoed; Ctrl+C and Ctrl+Break to the control
  // handler; size changes reported; no selection with the mouse.
  if (SetConsoleMode(state.input,
                     ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT |
                         ENABLE_EXTENDED_FLAGS) == 0) {
    return false;
  }
  // Line mode writes UTF-8 with escape sequences, which a console that
  // knows them interprets.
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleMode(state.output,
                 saved.outputMode | ENABLE_PROCESSED_OUTPUT |
                     ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  state.rawActive = true;
  return true;
}

void leaveRawMode() {
  WindowsPlatform& state = windowsPlatform();
  if (state.rawActive) {
    SetConsoleMode(state.input, state.saved.inputMode);
    state.rawActive = false;
  }
}

void setRestoreBytes(std::string_view bytes) {
  WindowsPlatform& state = windowsPlatform();
  state.restoreBytes = bytes;
  if (!bytes.empty()) {
    state.restored = false;
  }
}

void restoreTerminal() {
  restoreConsole();
  windowsPlatform().restoreBytes.clear();
}

int knownCursorRow(bool atStart) {
  WindowsPlatform& state = windowsPlatform();
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(state.output, &info) == 0) {
    return 0;
  }
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  int row =
      std::clamp(info.dwCursorPosition.Y - info.srWindow.Top + 1, 1, rows);
  // Room below the cursor for the area, as a terminal makes it: the whole
  // console scrolls from its last row. Output never starts on row 25; on a
  // console of 25 rows or fewer the area is the whole window, wherever the
  // cursor stands.
  int room = 0;
  if (rows > kScreenRows) {
    room = std::max(0, row + kScreenRows - 1 - rows);
  } else if (atStart && row == kScreenRows) {
    room = 1;
  }
  if (room > 0) {
    SetConsoleCursorPosition(state.output, COORD{0, info.srWindow.Bottom});
    const std::wstring lines(static_cast<std::size_t>(room), L'\n');
    DWORD written = 0;
    WriteConsoleW(state.output,
                  lines.data(),
                  static_cast<DWORD>(room),
                  &written,
                  nullptr);
    GetConsoleScreenBufferInfo(state.output, &info);
    row -= room;
  }
  state.shown.bufferTop = info.srWindow.Top;
  return row;
}

bool presentCells(const Console& model, int areaTop, bool whole) {
  WindowsPlatform& state = windowsPlatform();
  if (!isConsole(state.output)) {
    return false;
  }
  ShownCells& shown = state.shown;
  if (shown.bufferTop < 0 || whole) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(state.output, &info);
    shown.bufferTop = info.srWindow.Top;
  }
  std::uint32_t rows = model.changedRows;
  if (whole) {
    shown.known.fill(false);
    rows = kAllRows;
  } else if (model.scrollCount != shown.scrollCount) {
    const std::uint64_t count = model.scrollCount - shown.scrollCount;
    if (count >= static_cast<std::uint64_t>(kTextRows)) {
      shown.known.fill(false);
    } else {
      scrollShown(state.output, shown, areaTop, static_cast<int>(count));
    }
  }
  shown.scrollCount = model.scrollCount;
  // NO_COLOR set and not empty: every cell in the console's own colours.
  std::optional<WORD> plain;
  if (!environment("NO_COLOR").empty()) {
    plain = state.saved.saved ? state.saved.attributes : WORD{0x07};
  }
  for (int row = 1; row <= kScreenRows; ++row) {
    if ((rows & (std::uint32_t{1} << (row - 1))) == 0) {
      continue;
    }
    int first = 0;  // the first column of a run to write, 0 while none
    for (int column = 1; column <= kScreenColumns + 1; ++column) {
      bool draw = false;
      if (column <= kScreenColumns) {
        const auto at =
            static_cast<std::size_t>((row - 1) * kScreenColumns + column - 1);
        const Cell& cell = model.cells[at];
        // A cell the game never wrote shows the console's own content,
        // except where the whole area is drawn afresh.
        if (cell.written || whole) {
          const CHAR_INFO info =
              charInfoFor(cell.written ? cell : Cell{}, plain);
          draw = !shown.known[at] || !sameCell(shown.cells[at], info);
          shown.cells[at] = info;
          shown.known[at] = true;
        }
      }
      if (draw && first == 0) {
        first = column;
      } else if (!draw && first != 0) {
        writeRun(state.output, shown, areaTop, row, first, column - 1);
        first = 0;
      }
    }
  }
  if (model.pendingBells > 0) {
    MessageBeep(MB_OK);
  }
  putCursor(state, model, areaTop);
  shown.drawn = true;
  shown.endRow =
      bufferRow(shown, areaTop, std::min(rowAfterOutput(model), kScreenRows));
  state.restored = false;
  return true;
}

ReadResult readInput(char* buffer, std::size_t size, int timeoutMs,
                     bool wakeOnEvents) {
  WindowsPlatform& state = windowsPlatform();
  if (isConsole(state.input)) {
    return readConsoleKeys(state, buffer, size, timeoutMs, wakeOnEvents);
  }
  if (wakeOnEvents && eventPending()) {
    return {ReadStatus::Woken, 0};
  }
  for (;;) {
    const long count = systemCalls().read(0, buffer, size);
    if (count > 0) {
      return {ReadStatus::Bytes, static_cast<std::size_t>(count)};
    }
    // An interrupted or not-ready read is tried again; nothing read is the
    // end of the file, and so is any other failure.
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      Sleep(1);
      continue;
    }
    return {ReadStatus::Ended, 0};
  }
}

void discardTypedInput() {
  WindowsPlatform& state = windowsPlatform();
  if (isConsole(state.input)) {
    FlushConsoleInputBuffer(state.input);
  }
  state.pendingKeys.clear();
}

int writeOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    const long written = systemCalls().write(1, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      Sleep(1);
      continue;
    }
    // A write that takes nothing and reports nothing would be retried for
    // ever: take it as the failure it is.
    return written < 0 ? errno : EIO;
  }
  return 0;
}

void writeError(std::string_view line) {
  writeAllTo(GetStdHandle(STD_ERROR_HANDLE), line);
}

std::string_view errorText(int error) {
  return std::strerror(error);
}

void sleepMilliseconds(int milliseconds) {
  Sleep(static_cast<DWORD>(std::max(milliseconds, 0)));
}

bool eventsPending() {
  return eventPending();
}

Events takeEvents() {
  WindowsPlatform& state = windowsPlatform();
  Events events;
  events.interrupted = state.interrupted.exchange(false);
  events.resized = state.resized.exchange(false);
  return events;
}

SystemCalls& systemCalls() {
  static SystemCalls calls{systemRead, systemWrite};
  return calls;
}

}  // namespace kalvoren::platform
