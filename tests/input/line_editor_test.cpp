/*
 * Checks the editing rules one key at a time: a case gives the text, cursor and insert mode
 * before, one key, and the state and outcome expected after it. The case tables go through
 * expectEdit, which hands a copy of the first state to applyKey and compares what comes out. No
 * console or key bytes take part, so the cases depend on the editor alone. Positions count from 0,
 * and the cursor may stand one past the last character.
 */
#include "input/line_editor.h"

#include <gtest/gtest.h>

#include <string>

#include "input/prompt.h"

namespace kalvoren {
namespace {

// The cast goes through unsigned char so that a byte above 127 keeps its value: '\xff' becomes
// 255, where a signed char would give -1.
KeyPress typed(char character) {
  return {Key::Character, static_cast<unsigned char>(character)};
}

// Keys that type nothing carry 0 in the character's place.
KeyPress pressed(Key key) {
  return {key, 0};
}

// The editors are filled in the order text, position, insert mode. A case names its outcome when
// that is not Edited; Edited also covers keys that find nothing to do, such as Left at 0.
struct EditCase {
  const char* name = "";
  LineEditor before;
  KeyPress press;
  LineEditor after;
  EditOutcome outcome = EditOutcome::Edited;
};

void expectEdit(const EditCase& testCase) {
  // applyKey changes the editor it is given and the case is const, so the key works on a copy.
  LineEditor editor = testCase.before;
  EXPECT_EQ(applyKey(editor, testCase.press), testCase.outcome)
      << testCase.name;
  EXPECT_EQ(editor.text, testCase.after.text) << testCase.name;
  EXPECT_EQ(editor.position, testCase.after.position) << testCase.name;
  EXPECT_EQ(editor.insertMode, testCase.after.insertMode) << testCase.name;
}

// A typed character moves the cursor on by one in both modes and leaves the mode as it was. At the
// end of the line there is nothing to overwrite, so the text grows there: "ab" at 2 becomes "abc"
// at 3.
TEST(LineEditor, TypedCharactersOverwriteOrInsert) {
  const EditCase kCases[] = {
      {"extend at the end", {"ab", 2, false}, typed('c'), {"abc", 3, false}},
      {"overwrite", {"abc", 1, false}, typed('X'), {"aXc", 2, false}},
      {"insert", {"abc", 1, true}, typed('X'), {"aXbc", 2, true}},
      {"a control glyph is a character",
       {"", 0, false},
       typed('\x01'),
       {"\x01", 1, false}},
      {"byte 255", {"", 0, false}, typed('\xff'), {"\xff", 1, false}},
  };
  for (const EditCase& testCase : kCases) {
    expectEdit(testCase);
  }
}

// Refused does not mean unchanged. Tab at 252 aims for the stop at 256 and needs 4 blanks; 3 fit,
// so they go in, the cursor ends at 255 and the outcome is still Refused. Overwriting in a full
// line succeeds because the length stays 255.
TEST(LineEditor, KeepsTheLineAt255Characters) {
  const std::string full(kMaxLineLength, 'a');
  const std::string almost(kMaxLineLength - 3, 'a');
  const EditCase kCases[] = {
      {"256th character",
       {full, 255, false},
       typed('b'),
       {full, 255, false},
       EditOutcome::Refused},
      {"insert into a full line",
       {full, 3, true},
       typed('b'),
       {full, 3, true},
       EditOutcome::Refused},
      {"overwrite in a full line",
       {full, 0, false},
       typed('b'),
       {"b" + full.substr(1), 1, false}},
      {"Right at the end of a full line",
       {full, 255, true},
       pressed(Key::Right),
       {full, 255, true},
       EditOutcome::Refused},
      {"Tab puts in the blanks that fit",
       {almost, 252, false},
       pressed(Key::Tab),
       {almost + "   ", 255, false},
       EditOutcome::Refused},
  };
  for (const EditCase& testCase : kCases) {
    expectEdit(testCase);
  }
}

// Moving the cursor, Ctrl+End, Esc, Ctrl+J and Enter end insert mode, while Backspace, Del and Tab
// keep it. Tab stops lie at multiples of 8, and Tab on a stop goes to the next one: from 3 it
// covers 5 positions, which in overwrite mode blanks out "defgh", and from 8 it covers 8.
TEST(LineEditor, EditingKeysFollowTheKeyTable) {
  const EditCase kCases[] = {
      {"Backspace deletes before the cursor",
       {"abc", 2, true},
       pressed(Key::Backspace),
       {"ac", 1, true}},
      {"Backspace at 0 deletes under the cursor",
       {"abc", 0, false},
       pressed(Key::Backspace),
       {"bc", 0, false}},
      {"Backspace on an empty line",
       {"", 0, false},
       pressed(Key::Backspace),
       {"", 0, false}},
      {"Del deletes under the cursor",
       {"abc", 1, true},
       pressed(Key::Delete),
       {"ac", 1, true}},
      {"Del at the end",
       {"abc", 3, false},
       pressed(Key::Delete),
       {"abc", 3, false}},
      {"Left", {"abc", 2, true}, pressed(Key::Left), {"abc", 1, false}},
      {"Left at 0", {"abc", 0, false}, pressed(Key::Left), {"abc", 0, false}},
      {"Right", {"abc", 1, true}, pressed(Key::Right), {"abc", 2, false}},
      {"Right at the end puts a blank",
       {"abc", 3, false},
       pressed(Key::Right),
       {"abc ", 4, false}},
      {"Home", {"abc", 2, true}, pressed(Key::Home), {"abc", 0, false}},
      {"End", {"abc", 1, true}, pressed(Key::End), {"abc", 3, false}},
      {"Ctrl+End deletes to the end",
       {"abcdef", 2, true},
       pressed(Key::CtrlEnd),
       {"ab", 2, false}},
      {"Esc erases the line",
       {"abc", 2, true},
       pressed(Key::Escape),
       {"", 0, false}},
      {"Tab from 0", {"", 0, false}, pressed(Key::Tab), {"        ", 8, false}},
      {"Tab from 3 inserts",
       {"abcdef", 3, true},
       pressed(Key::Tab),
       {"abc     def", 8, true}},
      {"Tab from 3 overwrites",
       {"abcdefghijk", 3, false},
       pressed(Key::Tab),
       {"abc     ijk", 8, false}},
      {"Tab from 8",
       {"abcdefgh", 8, false},
       pressed(Key::Tab),
       {"abcdefgh        ", 16, false}},
      {"Ins switches insert on",
       {"ab", 1, false},
       pressed(Key::Insert),
       {"ab", 1, true}},
      {"Ins switches insert off",
       {"ab", 1, true},
       pressed(Key::Insert),
       {"ab", 1, false}},
      {"Ctrl+J only ends insert mode",
       {"ab", 1, true},
       pressed(Key::CtrlJ),
       {"ab", 1, false}},
      {"silent key",
       {"ab", 1, true},
       pressed(Key::FunctionKey),
       {"ab", 1, true}},
      {"refused key",
       {"ab", 1, true},
       pressed(Key::Refused),
       {"ab", 1, true},
       EditOutcome::Refused},
      {"Enter ends the line anywhere",
       {"ab", 1, true},
       pressed(Key::Enter),
       {"ab", 1, false},
       EditOutcome::Ended},
      {"Break",
       {"ab", 1, false},
       pressed(Key::Break),
       {"ab", 1, false},
       EditOutcome::Break},
  };
  for (const EditCase& testCase : kCases) {
    expectEdit(testCase);
  }
}

TEST(LineEditor, WordMovesTreatOnlyLettersAndDigitsAsWords) {
  // "ab, cd9  " is positions 0 to 8, the accented letter 9, "x -- ef" 10 to 16.
  const std::string line = "ab, cd9  \xe9x -- ef";
  // Ctrl+Left goes to the start of a word: from 5 to 4 inside "cd9", then from 4 over the blank
  // and the comma to 0. Ctrl+Right goes to the start of the next word, or to the end of the line
  // when there is none, as from 15 to 17. From 7 it passes the accented letter at 9 and stops at
  // the x, 10.
  const EditCase kCases[] = {
      {"Ctrl+Left inside a word",
       {line, 5, true},
       pressed(Key::CtrlLeft),
       {line, 4, false}},
      {"Ctrl+Left over separators",
       {line, 4, false},
       pressed(Key::CtrlLeft),
       {line, 0, false}},
      {"Ctrl+Left from the end",
       {line, 17, false},
       pressed(Key::CtrlLeft),
       {line, 15, false}},
      {"Ctrl+Left: an accented letter separates",
       {line, 11, false},
       pressed(Key::CtrlLeft),
       {line, 10, false}},
      {"Ctrl+Left at 0",
       {line, 0, false},
       pressed(Key::CtrlLeft),
       {line, 0, false}},
      {"Ctrl+Right to the next word",
       {line, 0, true},
       pressed(Key::CtrlRight),
       {line, 4, false}},
      {"Ctrl+Right from a separator",
       {line, 7, false},
       pressed(Key::CtrlRight),
       {line, 10, false}},
      {"Ctrl+Right past the last word",
       {line, 15, false},
       pressed(Key::CtrlRight),
       {line, 17, false}},
      {"Ctrl+Right with no word after",
       {"ab  ", 1, false},
       pressed(Key::CtrlRight),
       {"ab  ", 4, false}},
  };
  for (const EditCase& testCase : kCases) {
    expectEdit(testCase);
  }
}

}  // namespace
}  // namespace kalvoren
