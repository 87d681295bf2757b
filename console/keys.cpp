#include "console/keys.h"

#include <array>

namespace kalvoren {
namespace {

// What each control byte means as a key. Bytes from 32 up, and the control
// bytes that are not listed here, are typed characters.
struct ControlByte {
  unsigned char byte;
  Key key;
};

constexpr ControlByte kControlBytes[] = {
    {0x00, Key::Refused},
    {0x02, Key::CtrlLeft},   // Ctrl+B
    {0x03, Key::Break},      // Ctrl+C
    {0x05, Key::CtrlEnd},    // Ctrl+E
    {0x06, Key::CtrlRight},  // Ctrl+F
    {0x07, Key::Refused},    // Ctrl+G
    {0x08, Key::Backspace},  // Ctrl+H
    {0x09, Key::Tab},        // Ctrl+I
    {0x0a, Key::Ignored},    // Ctrl+J
    {0x0b, Key::Home},       // Ctrl+K
    {0x0c, Key::Refused},    // Ctrl+L
    {0x0d, Key::Enter},      // Ctrl+M
    {0x0e, Key::End},        // Ctrl+N
    {0x12, Key::Insert},     // Ctrl+R
    {0x14, Key::Silent},     // Ctrl+T: no function-key line is offered
    {0x15, Key::Escape},     // Ctrl+U
    {0x1b, Key::Escape},
    {0x1c, Key::Right},  // Ctrl+Backslash
    {0x1d, Key::Left},   // Ctrl+]
    {0x1e, Key::Refused},
    {0x1f, Key::Refused},
    {0x7f, Key::Backspace},  // what most terminals send for Backspace
};

constexpr std::array<KeyPress, 256> makeByteKeys() {
  std::array<KeyPress, 256> keys{};
  for (int byte = 0; byte < 256; ++byte) {
    keys[static_cast<std::size_t>(byte)] = {Key::Character, static_cast<unsigned char>(byte)};
  }
  for (const ControlByte& entry : kControlBytes) {
    keys[entry.byte] = {entry.key, 0};
  }
  return keys;
}

constexpr std::array<KeyPress, 256> kByteKeys = makeByteKeys();

}  // namespace

KeyPress keyForByte(unsigned char byte) {
  return kByteKeys[byte];
}

DecodedKey decodeKey(std::string_view pending, bool /*inputPaused*/) {
  // Placeholder until the terminal's sequences are decoded: one byte a key.
  if (pending.empty()) {
    return {};
  }
  return {keyForByte(static_cast<unsigned char>(pending.front())), 1};
}

}  // namespace kalvoren
