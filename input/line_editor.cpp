#include "input/line_editor.h"

#include <cstddef>
#include <iterator>
#include <string>

namespace kalvoren {
namespace {

constexpr std::size_t kTabWidth = 8;

bool isWordChar(unsigned char code) {
  return (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') ||
         (code >= '0' && code <= '9');
}

// A typed character: at the end of the line it makes the line longer, up to
// 255 characters; within the line it replaces the one under the cursor in
// overwrite mode and goes before it in insert mode.
EditOutcome putCharacter(LineEditor& editor, unsigned char code) {
  const char character = static_cast<char>(code);
  std::string& text = editor.text;
  if (editor.position < text.size() && !editor.insertMode) {
    text[editor.position++] = character;
    return EditOutcome::Edited;
  }
  if (text.size() >= kMaxLineLength) {
    return EditOutcome::Refused;
  }
  if (editor.position == text.size()) {
    text.push_back(character);
  } else {
    text.insert(editor.position, 1, character);
  }
  ++editor.position;
  return EditOutcome::Edited;
}

EditOutcome endLine(LineEditor&) {
  return EditOutcome::Ended;
}

EditOutcome deleteBefore(LineEditor& editor) {
  if (editor.position > 0) {
    editor.text.erase(--editor.position, 1);
  } else if (!editor.text.empty()) {
    editor.text.erase(0, 1);
  }
  return EditOutcome::Edited;
}

EditOutcome deleteUnder(LineEditor& editor) {
  if (editor.position < editor.text.size()) {
    editor.text.erase(editor.position, 1);
  }
  return EditOutcome::Edited;
}

EditOutcome moveLeft(LineEditor& editor) {
  if (editor.position > 0) {
    --editor.position;
  }
  return EditOutcome::Edited;
}

EditOutcome moveRight(LineEditor& editor) {
  if (editor.position < editor.text.size()) {
    ++editor.position;
    return EditOutcome::Edited;
  }
  return putCharacter(editor, ' ');
}

EditOutcome moveHome(LineEditor& editor) {
  editor.position = 0;
  return EditOutcome::Edited;
}

EditOutcome moveEnd(LineEditor& editor) {
  editor.position = editor.text.size();
  return EditOutcome::Edited;
}

EditOutcome moveWordLeft(LineEditor& editor) {
  const auto wordAt = [&](std::size_t position) {
    return isWordChar(static_cast<unsigned char>(editor.text[position]));
  };
  std::size_t position = editor.position;
  while (position > 0 && !wordAt(position - 1)) {
    --position;
  }
  while (position > 0 && wordAt(position - 1)) {
    --position;
  }
  editor.position = position;
  return EditOutcome::Edited;
}

EditOutcome moveWordRight(LineEditor& editor) {
  const auto wordAt = [&](std::size_t position) {
    return isWordChar(static_cast<unsigned char>(editor.text[position]));
  };
  std::size_t position = editor.position;
  while (position < editor.text.size() && wordAt(position)) {
    ++position;
  }
  while (position < editor.text.size() && !wordAt(position)) {
    ++position;
  }
  editor.position = position;
  return EditOutcome::Edited;
}

EditOutcome deleteToEnd(LineEditor& editor) {
  editor.text.erase(editor.position);
  return EditOutcome::Edited;
}

EditOutcome eraseLine(LineEditor& editor) {
  editor.text.clear();
  editor.position = 0;
  return EditOutcome::Edited;
}

// Blanks up to the next multiple of 8, typed one by one: those that would
// pass the 255 limit are refused and beep, the others stay.
EditOutcome insertTab(LineEditor& editor) {
  const std::size_t blanks = kTabWidth - editor.position % kTabWidth;
  for (std::size_t blank = 0; blank < blanks; ++blank) {
    if (putCharacter(editor, ' ') == EditOutcome::Refused) {
      return EditOutcome::Refused;
    }
  }
  return EditOutcome::Edited;
}

EditOutcome doNothing(LineEditor&) {
  return EditOutcome::Edited;
}

EditOutcome refuseKey(LineEditor&) {
  return EditOutcome::Refused;
}

EditOutcome breakLine(LineEditor&) {
  return EditOutcome::Break;
}

enum class InsertAfter { Unchanged, Off, Toggled };

struct KeyAction {
  Key key;
  EditOutcome (*apply)(LineEditor&);
  InsertAfter insert;
};

// What every key but a typed character does, in the order of Key: a key's
// row is found at its own place.
constexpr KeyAction kKeyActions[] = {
    {Key::Enter, endLine, InsertAfter::Off},
    {Key::Backspace, deleteBefore, InsertAfter::Unchanged},
    {Key::Delete, deleteUnder, InsertAfter::Unchanged},
    {Key::Left, moveLeft, InsertAfter::Off},
    {Key::Right, moveRight, InsertAfter::Off},
    {Key::Home, moveHome, InsertAfter::Off},
    {Key::End, moveEnd, InsertAfter::Off},
    {Key::CtrlLeft, moveWordLeft, InsertAfter::Off},
    {Key::CtrlRight, moveWordRight, InsertAfter::Off},
    {Key::CtrlEnd, deleteToEnd, InsertAfter::Off},
    {Key::Escape, eraseLine, InsertAfter::Off},
    {Key::Tab, insertTab, InsertAfter::Unchanged},
    {Key::Insert, doNothing, InsertAfter::Toggled},
    {Key::CtrlJ, doNothing, InsertAfter::Off},  // Ctrl+J
    {Key::FunctionKey, doNothing, InsertAfter::Unchanged},
    {Key::Refused, refuseKey, InsertAfter::Unchanged},
    {Key::Break, breakLine, InsertAfter::Unchanged},
};

constexpr std::size_t rowOf(Key key) {
  return static_cast<std::size_t>(key) - static_cast<std::size_t>(Key::Enter);
}

constexpr bool rowsInKeyOrder() {
  for (std::size_t row = 0; row < std::size(kKeyActions); ++row) {
    if (rowOf(kKeyActions[row].key) != row) {
      return false;
    }
  }
  return true;
}

static_assert(static_cast<int>(Key::Character) + 1 ==
                  static_cast<int>(Key::Enter) &&
              rowsInKeyOrder());

}  // namespace

EditOutcome applyKey(LineEditor& editor, KeyPress press) {
  // Most keys are typed characters, and insert mode stays as it is.
  if (press.key == Key::Character) {
    return putCharacter(editor, press.character);
  }
  if (rowOf(press.key) >= std::size(kKeyActions)) {
    return EditOutcome::Refused;  // the end of input is the prompt's to handle
  }
  const KeyAction& action = kKeyActions[rowOf(press.key)];
  const EditOutcome outcome = action.apply(editor);
  // A refused key changes nothing, insert mode included.
  if (outcome != EditOutcome::Refused) {
    if (action.insert == InsertAfter::Off) {
      editor.insertMode = false;
    } else if (action.insert == InsertAfter::Toggled) {
      editor.insertMode = !editor.insertMode;
    }
  }
  return outcome;
}

}  // namespace kalvoren
