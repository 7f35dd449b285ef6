#pragma once
// Asks the binding's key filter (OnKeyDown, OnKeyPress) whether a key or a
// character may do its work. Every way the user changes text is asked as a
// key: a paste at a place as Ctrl+V there, a cut as Ctrl+X.
#include <functional>
#include <utility>

#include "collab/EditorInterface.h"
#include "ui/editor/ScintillaCalls.h"

namespace merovix {

class TBindingFilter {
 public:
  // AfterKeyDown runs after each answer of the key filter, which may have
  // changed the document (given an empty one its first line).
  TBindingFilter(TEditorInterface& Editor, TSciView& View, std::function<void()> AfterKeyDown)
      : editor_(Editor), view_(View), afterKeyDown_(std::move(AfterKeyDown)) {}

  bool KeyPasses(int Key, TShiftState Shift);
  bool CharacterPasses(int Character);
  // Whether Key may change the text at Position, asked with the caret there
  // and nothing selected; the selection is put back.
  bool EditAllowedAt(long Position, int Key, TShiftState Shift);

 private:
  TEditorInterface& editor_;
  TSciView& view_;
  std::function<void()> afterKeyDown_;
};

}  // namespace merovix
