#include "terminal/keys.h"

#include <array>
#include <limits>
#include <optional>

#include "screen/cp437.h"

namespace kalvoren {
namespace {

// What each control byte means as a key. Bytes from 32 up, and the control
// bytes that are not listed here, are typed characters; from a file byte 127
// is one too.
struct ControlByte {
  unsigned char byte;
  Key key;
};

// clang-format off
constexpr ControlByte kControlBytes[] = {
    {0x00, Key::Refused},
    {0x02, Key::CtrlLeft},   // Ctrl+B
    {0x03, Key::Break},      // Ctrl+C
    {0x05, Key::CtrlEnd},    // Ctrl+E
    {0x06, Key::CtrlRight},  // Ctrl+F
    {0x07, Key::Refused},    // Ctrl+G
    {0x08, Key::Backspace},  // Ctrl+H
    {0x09, Key::Tab},        // Ctrl+I
    {0x0a, Key::CtrlJ},    // Ctrl+J
    {0x0b, Key::Home},       // Ctrl+K
    {0x0c, Key::Refused},    // Ctrl+L
    {0x0d, Key::Enter},      // Ctrl+M
    {0x0e, Key::End},        // Ctrl+N
    {0x12, Key::Insert},     // Ctrl+R
    {0x14, Key::FunctionKey},     // Ctrl+T: no function-key line is offered
    {0x15, Key::Escape},     // Ctrl+U
    {0x1b, Key::Escape},
    {0x1c, Key::Right},      // Ctrl+Backslash
    {0x1d, Key::Left},       // Ctrl+]
    {0x1e, Key::Refused},
    {0x1f, Key::Refused},
};

// clang-format on

constexpr std::array<KeyPress, 256> makeByteKeys() {
  std::array<KeyPress, 256> keys{};
  for (int byte = 0; byte < 256; ++byte) {
    keys[static_cast<std::size_t>(byte)] = {Key::Character,
                                            static_cast<unsigned char>(byte)};
  }
  for (const ControlByte& entry : kControlBytes) {
    keys[entry.byte] = {entry.key, 0};
  }
  return keys;
}

constexpr std::array<KeyPress, 256> kByteKeys = makeByteKeys();

// The escape sequences of xterm, VT220, rxvt, tmux, screen and the Linux
// console that mean a key of the line editor, or a key that is silent. Every
// other complete sequence (Up, Down, PgUp, PgDn, Ctrl+Home, keys with Shift
// or Alt, function keys with a modifier) is refused with a beep.
struct KeySequence {
  std::string_view bytes;
  Key key;
};

constexpr KeySequence kKeySequences[] = {
    {"\x1b[D", Key::Left},
    {"\x1bOD", Key::Left},
    {"\x1b[C", Key::Right},
    {"\x1bOC", Key::Right},
    {"\x1b[H", Key::Home},
    {"\x1bOH", Key::Home},
    {"\x1b[1~", Key::Home},  // VT220, tmux, screen, Linux console
    {"\x1b[7~", Key::Home},  // rxvt
    {"\x1b[F", Key::End},
    {"\x1bOF", Key::End},
    {"\x1b[4~", Key::End},
    {"\x1b[8~", Key::End},  // rxvt
    {"\x1b[2~", Key::Insert},
    {"\x1b[3~", Key::Delete},
    {"\x1bOM", Key::Enter},  // keypad Enter in application mode
    {"\x1b[1;5D", Key::CtrlLeft},
    {"\x1b[5D", Key::CtrlLeft},  // older xterm and screen
    {"\x1bO5D", Key::CtrlLeft},
    {"\x1bOd", Key::CtrlLeft},  // rxvt
    {"\x1b[1;5C", Key::CtrlRight},
    {"\x1b[5C", Key::CtrlRight},
    {"\x1bO5C", Key::CtrlRight},
    {"\x1bOc", Key::CtrlRight},
    {"\x1b[1;5F", Key::CtrlEnd},
    {"\x1b[5F", Key::CtrlEnd},
    {"\x1bO5F", Key::CtrlEnd},
    {"\x1b[4;5~", Key::CtrlEnd},
    {"\x1b[8;5~", Key::CtrlEnd},
    {"\x1b[4^", Key::CtrlEnd},
    {"\x1b[8^", Key::CtrlEnd},     // rxvt
    {"\x1bOP", Key::FunctionKey},  // F1 to F4
    {"\x1bOQ", Key::FunctionKey},
    {"\x1bOR", Key::FunctionKey},
    {"\x1bOS", Key::FunctionKey},
    {"\x1b[11~", Key::FunctionKey},  // F1 to F4, VT220 and rxvt
    {"\x1b[12~", Key::FunctionKey},
    {"\x1b[13~", Key::FunctionKey},
    {"\x1b[14~", Key::FunctionKey},
    {"\x1b[15~", Key::FunctionKey},  // F5 to F12
    {"\x1b[17~", Key::FunctionKey},
    {"\x1b[18~", Key::FunctionKey},
    {"\x1b[19~", Key::FunctionKey},
    {"\x1b[20~", Key::FunctionKey},
    {"\x1b[21~", Key::FunctionKey},
    {"\x1b[23~", Key::FunctionKey},
    {"\x1b[24~", Key::FunctionKey},
    {"\x1b[[A", Key::FunctionKey},  // F1 to F5 on the Linux console
    {"\x1b[[B", Key::FunctionKey},
    {"\x1b[[C", Key::FunctionKey},
    {"\x1b[[D", Key::FunctionKey},
    {"\x1b[[E", Key::FunctionKey},
};

constexpr DecodedKey kWaitForMore{};

// What most terminals send for the Backspace key (others send Ctrl+H).
constexpr unsigned char kTerminalBackspace = 0x7f;

DecodedKey refused(std::size_t length) {
  return {{Key::Refused, 0}, length};
}

// sequenceLength's answer for a sequence that has reached
// kMaxSequenceLength bytes without its final byte.
constexpr long kOverlong = std::numeric_limits<long>::min();

// Parameters and intermediates come first in a CSI or SS3 sequence; a byte
// from 0x40 to 0x7e ends it, and so does rxvt's "$" (Shift with an editing
// key). Any other byte cannot be in it.
bool endsSequence(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7e) || byte == '$';
}

bool continuesSequence(unsigned char byte) {
  return byte >= 0x20 && byte <= 0x3f;
}

// The length of a complete CSI or SS3 sequence at the start of `pending`
// (from the ESC), 0 when it is not complete yet, or the negated length of
// the part to throw away when a byte that cannot belong to it turns up.
long sequenceLength(std::string_view pending) {
  std::size_t index = 2;
  if (pending[1] == '[' && pending.size() > 2 && pending[2] == '[') {
    // The Linux console's function keys: ESC [ [ and one letter.
    return pending.size() > 3 ? 4 : 0;
  }
  for (; index < pending.size(); ++index) {
    if (index >= kMaxSequenceLength) {
      return kOverlong;
    }
    const auto byte = static_cast<unsigned char>(pending[index]);
    if (endsSequence(byte)) {
      return static_cast<long>(index + 1);
    }
    if (!continuesSequence(byte)) {
      return -static_cast<long>(index);
    }
  }
  return 0;
}

DecodedKey decodeUtf8(std::string_view pending, bool inputPaused);

// Calls itself at most once: for ESC ESC [ or ESC ESC O, on the rest, which
// then starts with the sequence's introducer.
// NOLINTNEXTLINE(misc-no-recursion)
DecodedKey decodeEscape(std::string_view pending, bool inputPaused) {
  if (pending.size() == 1) {
    return inputPaused ? DecodedKey{{Key::Escape, 0}, 1} : kWaitForMore;
  }
  const char second = pending[1];
  if (second == '[' || second == 'O') {
    const long length = sequenceLength(pending);
    if (length == kOverlong) {
      DecodedKey cut = refused(kMaxSequenceLength);
      cut.overlong = true;
      return cut;
    }
    if (length < 0) {
      return refused(static_cast<std::size_t>(-length));
    }
    if (length == 0) {
      return inputPaused ? refused(pending.size()) : kWaitForMore;
    }
    const std::string_view sequence =
        pending.substr(0, static_cast<std::size_t>(length));
    for (const KeySequence& entry : kKeySequences) {
      if (entry.bytes == sequence) {
        return {{entry.key, 0}, sequence.size()};
      }
    }
    return refused(sequence.size());
  }
  if (second == '\x1b') {
    // Esc pressed twice, or Alt with a key that sends a sequence (rxvt).
    if (pending.size() == 2) {
      return inputPaused ? DecodedKey{{Key::Escape, 0}, 1} : kWaitForMore;
    }
    if (pending[2] != '[' && pending[2] != 'O') {
      return {{Key::Escape, 0}, 1};
    }
    const DecodedKey rest = decodeEscape(pending.substr(1), inputPaused);
    if (rest.length == 0) {
      return kWaitForMore;
    }
    DecodedKey whole = refused(rest.length + 1);
    whole.overlong = rest.overlong;
    return whole;
  }
  // Alt with a key: ESC and the key's character.
  if (static_cast<unsigned char>(second) < 0x80) {
    return refused(2);
  }
  const DecodedKey character = decodeUtf8(pending.substr(1), inputPaused);
  return character.length == 0 ? kWaitForMore : refused(character.length + 1);
}

// A typed character in UTF-8 becomes its code page 437 byte; one that code
// page 437 lacks, and bytes that are not UTF-8, are refused with a beep.
DecodedKey decodeUtf8(std::string_view pending, bool inputPaused) {
  const auto lead = static_cast<unsigned char>(pending.front());
  std::size_t length = 0;
  char32_t character = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    character = lead & 0x1fu;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    character = lead & 0x0fu;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    character = lead & 0x07u;
  } else {
    return refused(1);
  }
  for (std::size_t index = 1; index < length; ++index) {
    if (index >= pending.size()) {
      return inputPaused ? refused(index) : kWaitForMore;
    }
    const auto byte = static_cast<unsigned char>(pending[index]);
    if ((byte & 0xc0u) != 0x80) {
      return refused(1);
    }
    character = (character << 6) | (byte & 0x3fu);
  }
  const bool overlong = (length == 3 && character < 0x800) ||
                        (length == 4 && character < 0x10000);
  const bool outOfRange =
      character > 0x10ffff || (character >= 0xd800 && character <= 0xdfff);
  if (overlong || outOfRange) {
    return refused(1);
  }
  const std::optional<unsigned char> code = unicodeToGlyph(character);
  if (!code) {
    return refused(length);
  }
  return {{Key::Character, *code}, length};
}

// ESC [ row ; column R; `pending` starts with ESC [.
TerminalReply decodeCursorReport(std::string_view pending) {
  int row = 0;
  int field = 1;
  bool digits = false;
  for (std::size_t index = 2; index < pending.size(); ++index) {
    const char byte = pending[index];
    if (byte >= '0' && byte <= '9' && index < kMaxSequenceLength) {
      if (field == 1 && row < 100000) {
        row = row * 10 + (byte - '0');
      }
      digits = true;
    } else if (byte == ';' && field == 1 && digits) {
      field = 2;
      digits = false;
    } else if (byte == 'R' && field == 2 && digits && row > 0) {
      return {ReplyKind::CursorRow, index + 1, row};
    } else {
      return {};
    }
  }
  return {ReplyKind::Partial, 0, 0};
}

}  // namespace

TerminalReply decodeReply(std::string_view pending) {
  if (pending.empty() || pending[0] != '\x1b') {
    return {};
  }
  if (pending.size() == 1) {
    return {ReplyKind::Partial, 0, 0};
  }
  if (pending[1] == '[') {
    return decodeCursorReport(pending);
  }
  return {};
}

SequenceRest sequenceRest(std::string_view pending) {
  for (std::size_t index = 0; index < pending.size(); ++index) {
    const auto byte = static_cast<unsigned char>(pending[index]);
    if (endsSequence(byte)) {
      return {index + 1, true};
    }
    if (!continuesSequence(byte)) {
      return {index, true};
    }
  }
  return {pending.size(), false};
}

KeyPress keyForByte(unsigned char byte) {
  return kByteKeys[byte];
}

DecodedKey decodeKey(std::string_view pending, bool inputPaused) {
  if (pending.empty()) {
    return {};
  }
  const auto first = static_cast<unsigned char>(pending.front());
  if (first == 0x1b) {
    return decodeEscape(pending, inputPaused);
  }
  if (first == kTerminalBackspace) {
    return {{Key::Backspace, 0}, 1};
  }
  if (first < 0x80) {
    return {keyForByte(first), 1};
  }
  return decodeUtf8(pending, inputPaused);
}

}  // namespace kalvoren
