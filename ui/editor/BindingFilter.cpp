/*
 * Runs the binding's handlers on a copy of the key; a handler that sets it to zero refuses it, and
 * with no handler set, everything passes.
 */
#include "ui/editor/BindingFilter.h"

namespace merovix {

bool TBindingFilter::KeyPasses(int Key, TShiftState Shift) {
  if (!editor_.OnKeyDown) return true;
  int key = Key;
  editor_.OnKeyDown(key, Shift);
  if (afterKeyDown_) afterKeyDown_();
  return key != 0;
}

bool TBindingFilter::CharacterPasses(int Character) {
  if (!editor_.OnKeyPress) return true;
  int key = Character;
  editor_.OnKeyPress(key);
  return key != 0;
}

bool TBindingFilter::EditAllowedAt(long Position, int Key, TShiftState Shift) {
  if (!editor_.OnKeyDown) return true;
  const TSciSelection saved = view_.Selection();
  // The key filter judges by where the caret is, so the caret is moved here for the question.
  view_.PlaceCaret(Position);
  const bool allowed = KeyPasses(Key, Shift);
  view_.SetSelection(saved);
  return allowed;
}

}  // namespace merovix
