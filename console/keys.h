#pragma once

#include <cstddef>
#include <string_view>

namespace kalvoren {

// What a key press means to the line editor. Character keys carry their code
// page 437 byte in KeyPress::character.
enum class Key {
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
  Ignored,     // Ctrl+J: does nothing, silently
  Silent,      // F1 to F12 and Ctrl+T: nothing, no beep
  Refused,     // a key with no function here: a beep
  Break,       // Ctrl+C, Ctrl+Break, SIGINT
  EndOfInput,  // redirected input has no more bytes
};

struct KeyPress {
  Key key = Key::Refused;
  unsigned char character = 0;

  bool operator==(const KeyPress&) const = default;
};

struct DecodedKey {
  KeyPress press;
  std::size_t length = 0;  // bytes of `pending` taken; 0 means wait for more
};

// Decodes the first key of bytes read from a terminal: UTF-8 characters,
// control bytes and escape sequences. With `inputPaused` set no further
// bytes are coming soon, so a lone Esc is the Esc key and an unfinished
// sequence is refused.
DecodedKey decodeKey(std::string_view pending, bool inputPaused);

// A byte of redirected input taken as a typed key.
KeyPress keyForByte(unsigned char byte);

}  // namespace kalvoren
