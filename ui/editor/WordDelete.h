#pragma once
// Ctrl+Backspace (Back) and Ctrl+Delete in the code editor, kept within the
// caret's line: a word is deleted as the widget's own keys would, and at the
// line's start or end the key acts as Backspace or Delete (a join the key
// filter has judged). With a selection, the selection is deleted. One undo
// step.
#include "ui/editor/ScintillaCalls.h"

namespace merovix {

void DeleteWordWithinLine(TSciDocument& Document, TSciView& View, bool Back);

}  // namespace merovix
