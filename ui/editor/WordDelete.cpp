#include "ui/editor/WordDelete.h"

#include "collab/LineEdits.h"

namespace merovix {

void DeleteWordWithinLine(TSciDocument& Document, TSciView& View, bool Back) {
  Document.BeginUndoGroup();
  if (!View.SelectionEmpty()) {
    if (Back)
      View.DeleteBack();  // both delete the selection
    else
      View.DeleteForward();
  } else {
    const long caret = View.Caret();
    const int line = Document.LineOf(caret);
    const long start = Document.LineStart(line), end = Document.LineEnd(line);
    const std::string_view text = Document.Bytes(start, end);
    const size_t column = static_cast<size_t>(caret - start);
    if (Back && caret == start)
      View.DeleteBack();  // joins with the line above, as Backspace
    else if (!Back && caret == end)
      View.DeleteForward();  // joins with the line below, as Delete
    else if (Back)
      Document.DeleteRange(start + static_cast<long>(WordDeleteStart(text, column)), caret);
    else
      Document.DeleteRange(caret, start + static_cast<long>(WordDeleteEnd(text, column)));
  }
  Document.EndUndoGroup();
}

}  // namespace merovix
