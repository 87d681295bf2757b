#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kalvoren {

// What a key press means to the line editor. Character keys carry their code
// page 437 byte in KeyPress::character. A key press is two bytes, handed on
// with every key.
enum class Key : std::uint8_t {
  Character,
  Enter,
  Backspace,
  Delete,
  Left,
  Right,
  Home,
  End,
  CtrlLeft,
  CtrlRight,
  CtrlEnd,
  Escape,
  Tab,
  Insert,
  CtrlJ,        // a line feed typed at the terminal
  FunctionKey,  // F1 to F12, and Ctrl+T: no function-key line is offered
  Refused,      // a key with no function here: a beep
  Break,        // Ctrl+C, Ctrl+Break, SIGINT
  EndOfInput,   // redirected input has no more bytes
  Redraw,       // the terminal changed size or came back: show the line again
};

struct KeyPress {
  Key key = Key::Refused;
  unsigned char character = 0;

  bool operator==(const KeyPress&) const = default;
};

// An escape sequence longer than this is refused as one unknown key; the
// rest of it (see sequenceRest) is dropped without a further beep.
constexpr std::size_t kMaxSequenceLength = 64;

struct DecodedKey {
  KeyPress press;
  std::size_t length = 0;  // bytes of `pending` taken; 0 means wait for more
  bool overlong = false;   // a sequence cut at kMaxSequenceLength goes on
};

// Decodes the first key of bytes read from a terminal: UTF-8 characters,
// control bytes and escape sequences. With `inputPaused` set no further
// bytes are coming soon, or the input said that its last piece ends here,
// so a lone Esc is the Esc key and an unfinished sequence is refused.
DecodedKey decodeKey(std::string_view pending, bool inputPaused);

// What follows the first kMaxSequenceLength bytes of a sequence that was
// cut: `length` bytes at the start of `pending` still belong to it. With
// `ended` the sequence ends there, after its final byte or before a byte
// that cannot be in it (the next ESC among them); otherwise all of
// `pending` was the sequence's and more of it may come.
struct SequenceRest {
  std::size_t length = 0;
  bool ended = false;
};

SequenceRest sequenceRest(std::string_view pending);

// What a terminal sends back when asked: the cursor-position report
// (ESC [ row ; column R), the one question the game asks.
enum class ReplyKind {
  None,       // `pending` does not start with a reply
  Partial,    // it starts with what may become one
  CursorRow,  // `value` is the row
};

struct TerminalReply {
  ReplyKind kind = ReplyKind::None;
  std::size_t length = 0;
  int value = 0;
};

// The terminal's reply at the start of `pending`, if there is one.
TerminalReply decodeReply(std::string_view pending);

// A byte of redirected input taken as a typed key.
KeyPress keyForByte(unsigned char byte);

}  // namespace kalvoren
