#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "input/line_editor.h"
#include "input/prompt.h"
#include "terminal/keys.h"

// Terminal bytes decoded into keys and fed to the line editor: the line never
// outgrows its limit, the cursor stays inside it, and every finished line
// gives an item or a redo.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::string_view pending(reinterpret_cast<const char*>(data), size);
  kalvoren::LineEditor editor;
  while (!pending.empty()) {
    const kalvoren::DecodedKey decoded = kalvoren::decodeKey(pending, true);
    if (decoded.length == 0 || decoded.length > pending.size()) {
      std::abort();
    }
    pending.remove_prefix(decoded.length);
    const kalvoren::EditOutcome outcome =
        kalvoren::applyKey(editor, decoded.press);
    if (editor.text.size() > kalvoren::kMaxLineLength ||
        editor.position > editor.text.size()) {
      std::abort();
    }
    if (outcome == kalvoren::EditOutcome::Ended) {
      const auto item = kalvoren::extractItem(editor.text);
      if (item && item->size() > editor.text.size()) {
        std::abort();
      }
      editor = {};
    }
  }
  return 0;
}
