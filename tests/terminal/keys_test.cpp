#include "terminal/keys.h"

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

namespace kalvoren {
namespace {

struct DecodeCase {
  std::string_view bytes;
  bool paused;
  Key key;
  std::size_t length;  // 0: wait for more bytes
  unsigned char character = 0;
};

std::string shown(std::string_view bytes) {
  std::string text;
  for (char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (value == 0x1b) {
      text += "ESC";
    } else if (value < 0x20 || value >= 0x7f) {
      text += "\\x" + std::to_string(value);
    } else {
      text += byte;
    }
  }
  return text;
}

void expectDecoded(const DecodeCase& testCase) {
  const DecodedKey decoded = decodeKey(testCase.bytes, testCase.paused);
  EXPECT_EQ(decoded.length, testCase.length) << shown(testCase.bytes);
  if (testCase.length > 0) {
    EXPECT_EQ(decoded.press, (KeyPress{testCase.key, testCase.character}))
        << shown(testCase.bytes);
  }
}

TEST(DecodeKey, TakesTheEditingKeysOfTheCommonTerminals) {
  constexpr DecodeCase kCases[] = {
      {"\x1b[D", false, Key::Left, 3},
      {"\x1bOD", false, Key::Left, 3},
      {"\x1b[C", false, Key::Right, 3},
      {"\x1b[H", false, Key::Home, 3},
      {"\x1bOH", false, Key::Home, 3},
      {"\x1b[1~", false, Key::Home, 4},
      {"\x1b[7~", false, Key::Home, 4},
      {"\x1b[F", false, Key::End, 3},
      {"\x1bOF", false, Key::End, 3},
      {"\x1b[4~", false, Key::End, 4},
      {"\x1b[8~", false, Key::End, 4},
      {"\x1b[2~", false, Key::Insert, 4},
      {"\x1b[3~", false, Key::Delete, 4},
      {"\x1b[1;5D", false, Key::CtrlLeft, 6},
      {"\x1bOd", false, Key::CtrlLeft, 3},
      {"\x1b[1;5C", false, Key::CtrlRight, 6},
      {"\x1b[5C", false, Key::CtrlRight, 4},
      {"\x1b[1;5F", false, Key::CtrlEnd, 6},
      {"\x1b[4;5~", false, Key::CtrlEnd, 6},
      {"\x1b[8^", false, Key::CtrlEnd, 4},
      // A sequence ends where it ends: what follows is the next key.
      {"\x1b[Dabc", false, Key::Left, 3},
  };
  for (const DecodeCase& testCase : kCases) {
    expectDecoded(testCase);
  }
}

TEST(DecodeKey, KeepsFunctionKeysSilentAndRefusesKeysWithoutAFunction) {
  constexpr DecodeCase kCases[] = {
      {"\x1bOP", false, Key::FunctionKey, 3},
      {"\x1bOS", false, Key::FunctionKey, 3},
      {"\x1b[15~", false, Key::FunctionKey, 5},
      {"\x1b[24~", false, Key::FunctionKey, 5},
      {"\x1b[[A", false, Key::FunctionKey, 4},
      {"\x1b[[E", false, Key::FunctionKey, 4},
      {"\x1b[A", false, Key::Refused, 3},           // Up
      {"\x1bOB", false, Key::Refused, 3},           // Down
      {"\x1b[5~", false, Key::Refused, 4},          // PgUp
      {"\x1b[1;5H", false, Key::Refused, 6},        // Ctrl+Home
      {"\x1b[6;5~", false, Key::Refused, 6},        // Ctrl+PgDn
      {"\x1b[1;2P", false, Key::Refused, 6},        // Shift+F1
      {"\x1b[15;5~", false, Key::Refused, 7},       // Ctrl+F5
      {"\x1b[3$", false, Key::Refused, 4},          // rxvt Shift+Del
      {"\x1b[?1;2;99zX", false, Key::Refused, 10},  // unknown, taken whole
      {"\x1b"
       "a",
       false,
       Key::Refused,
       2},  // Alt+A
      {"\x1b"
       "5",
       false,
       Key::Refused,
       2},                                       // Alt+5
      {"\x1b\xc3\xa9", false, Key::Refused, 3},  // Alt+é
      {"\x1b\x1b[D", false, Key::Refused, 4},    // rxvt Alt+Left
  };
  for (const DecodeCase& testCase : kCases) {
    expectDecoded(testCase);
  }
}

TEST(DecodeKey, WaitsForTheRestOfASequenceUntilInputPauses) {
  constexpr DecodeCase kCases[] = {
      {"", false, Key::Refused, 0},
      {"\x1b", false, Key::Escape, 0},
      {"\x1b", true, Key::Escape, 1},
      {"\x1b\x1b", true, Key::Escape, 1},
      // Esc and a key in one piece of input: Alt with that key.
      {"\x1b$", true, Key::Refused, 2},
      {"\x1b"
       "x",
       true,
       Key::Refused,
       2},
      {"\x1b[", false, Key::Refused, 0},
      {"\x1b[1;5", false, Key::Refused, 0},
      {"\x1b[1;5", true, Key::Refused, 5},
      {"\x1bO", false, Key::Refused, 0},
      {"\x1b[[", false, Key::Refused, 0},
      {"\xc3", false, Key::Refused, 0},
      {"\xc3", true, Key::Refused, 1},
      {"\xe2\x88", true, Key::Refused, 2},
      // A control byte cannot be inside a sequence: it is the next key.
      {"\x1b[1\x03", false, Key::Refused, 3},
  };
  for (const DecodeCase& testCase : kCases) {
    expectDecoded(testCase);
  }
}

TEST(DecodeKey, TakesTypedCharactersAsCodePage437Bytes) {
  constexpr DecodeCase kCases[] = {
      {"a", false, Key::Character, 1, 'a'},
      {"\x7f", false, Key::Backspace, 1},
      {"\x08", false, Key::Backspace, 1},
      {"\x03", false, Key::Break, 1},
      {"\x0d", false, Key::Enter, 1},
      {"\x14", false, Key::FunctionKey, 1},
      {"\xc3\xa9", false, Key::Character, 2, 130},      // é
      {"\xe2\x88\x9a", false, Key::Character, 3, 251},  // square root
      {"\xe2\x86\x90", false, Key::Character, 3, 27},   // the glyph of ESC
      {"\xe2\x82\xac", false, Key::Refused, 3},         // euro sign
      {"\xf0\x9f\x98\x80", false, Key::Refused, 4},     // an emoji
      {"\xa9", false, Key::Refused, 1},                 // a stray continuation
      {"\xc3"
       "a",
       false,
       Key::Refused,
       1},                                       // a lead without its tail
      {"\xc0\xa0", false, Key::Refused, 1},      // overlong blank
      {"\xe0\x80\xa0", false, Key::Refused, 1},  // overlong blank
      {"\xed\xa0\x80", false, Key::Refused, 1},  // a surrogate
      {"\xff", false, Key::Refused, 1},
  };
  for (const DecodeCase& testCase : kCases) {
    expectDecoded(testCase);
  }
}

// A sequence that never ends costs no more than its first 64 bytes: they
// are one refused key, and the reader drops the rest of it.
TEST(DecodeKey, CutsAnOverLongSequenceAtItsCap) {
  const std::string longest =
      "\x1b[" + std::string(kMaxSequenceLength - 3, '1');
  EXPECT_EQ(decodeKey(longest, false).length, 0u) << "may still end";
  EXPECT_EQ(decodeKey(longest + "~", false).length, kMaxSequenceLength);
  for (const std::string& pending :
       {longest + "1", "\x1b\x1b[" + std::string(100, ';')}) {
    const DecodedKey decoded = decodeKey(pending + "2", false);
    EXPECT_EQ(decoded.press.key, Key::Refused);
    EXPECT_TRUE(decoded.overlong);
    EXPECT_LE(decoded.length, kMaxSequenceLength + 1);
  }
}

// After the cut, the sequence goes on to its final byte, or to a byte that
// cannot be in it, which is the next key.
TEST(SequenceRest, TakesParametersToTheFinalByteAndStopsBeforeAnyOtherKey) {
  struct Case {
    std::string_view pending;
    SequenceRest rest;
  };

  constexpr Case kCases[] = {
      {"", {0, false}},
      {"0123456789;", {11, false}},
      {"12;5m", {5, true}},
      {"12~x", {3, true}},
      {"12$", {3, true}},  // rxvt's final "$"
      {"12\x1b[D", {2, true}},
      {"12\r", {2, true}},
      {"12\xc3\xa9", {2, true}},
      {"\x1b", {0, true}},
  };
  for (const Case& testCase : kCases) {
    const SequenceRest rest = sequenceRest(testCase.pending);
    EXPECT_EQ(rest.length, testCase.rest.length) << shown(testCase.pending);
    EXPECT_EQ(rest.ended, testCase.rest.ended) << shown(testCase.pending);
  }
}

TEST(DecodeReply, FindsTheTerminalsAnswersAndTheirBeginnings) {
  struct Case {
    std::string_view pending;
    TerminalReply reply;
  };

  constexpr Case kCases[] = {
      {"\x1b[12;40R", {ReplyKind::CursorRow, 8, 12}},
      {"\x1b[5;1Rx", {ReplyKind::CursorRow, 6, 5}},
      {"\x1b[5;1", {ReplyKind::Partial, 0, 0}},
      {"\x1b[", {ReplyKind::Partial, 0, 0}},
      {"\x1b", {ReplyKind::Partial, 0, 0}},
      {"\x1b[D", {}},     // Left
      {"\x1b[1;5D", {}},  // Ctrl+Left
      {"\x1b[;1R", {}},
      {"a", {}},
  };
  for (const Case& testCase : kCases) {
    const TerminalReply reply = decodeReply(testCase.pending);
    EXPECT_EQ(reply.kind, testCase.reply.kind) << testCase.pending;
    EXPECT_EQ(reply.length, testCase.reply.length) << testCase.pending;
    EXPECT_EQ(reply.value, testCase.reply.value) << testCase.pending;
  }
}

// A file's bytes are keys one by one, without sequences or UTF-8: only the
// control bytes of the key table do something else than type themselves.
TEST(KeyForByte, TakesRedirectedBytesAsTheKeyTableSays) {
  constexpr std::pair<unsigned char, KeyPress> kCases[] = {
      {'a', {Key::Character, 'a'}},
      {0x7f, {Key::Character, 0x7f}},
      {0x1b, {Key::Escape, 0}},
      {0x08, {Key::Backspace, 0}},
      {0x03, {Key::Break, 0}},
      {0x1a, {Key::Character, 0x1a}},
      {0x07, {Key::Refused, 0}},
      {0xe9, {Key::Character, 0xe9}},
  };
  for (auto [byte, press] : kCases) {
    EXPECT_EQ(keyForByte(byte), press) << int{byte};
  }
}

}  // namespace
}  // namespace kalvoren
