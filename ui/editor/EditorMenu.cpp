#include "ui/editor/EditorMenu.h"

#include <QContextMenuEvent>
#include <algorithm>

#include "ui/editor/VirtualKeys.h"

namespace merovix {

void TEditorMenu::Open(QContextMenuEvent& Event) {
  Event.accept();
  if (!menu_) return;
  QPoint at = Event.globalPos();
  if (Event.reason() == QContextMenuEvent::Keyboard) {
    // The menu's line commands act on the line under the pointer, which for
    // a keyboard user is the caret's line, not whatever row the mouse last
    // crossed. So the pointer is said to be there, and the menu opens below
    // the caret.
    const TPoint caret = editor_.CaretPixel();
    const int rowHeight = std::max(1, editor_.RowHeight());
    if (editor_.OnMouseMove)
      editor_.OnMouseMove(ShiftStateOf(Event.modifiers(), Qt::NoButton), caret.X, caret.Y + rowHeight / 2);
    at = viewport_.mapToGlobal(QPoint(caret.X, caret.Y + rowHeight));
  }
  menu_->popup(at);
}

}  // namespace merovix
