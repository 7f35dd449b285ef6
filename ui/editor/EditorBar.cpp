#include "ui/editor/EditorBar.h"

#include <QKeyEvent>
#include <QList>

namespace merovix {

bool TEditorBar::focusNextPrevChild(bool Next) {
  // The bar's controls that Tab reaches, in the window's focus order.
  QList<QWidget*> stops;
  for (QWidget* widget = nextInFocusChain(); widget && widget != this; widget = widget->nextInFocusChain())
    if (isAncestorOf(widget) && widget->isVisibleTo(this) && widget->isEnabled() &&
        (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
      stops.append(widget);
  if (stops.isEmpty()) return true;
  const qsizetype at = stops.indexOf(focusWidget());
  const qsizetype count = stops.size();
  const qsizetype to = at < 0 ? 0 : (at + (Next ? 1 : count - 1)) % count;
  stops[to]->setFocus(Next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void TEditorBar::keyPressEvent(QKeyEvent* Event) {
  // Escape goes on to the editor, which closes the bar it shows.
  if (Event->key() == Qt::Key_Escape && Event->modifiers() == Qt::NoModifier)
    Event->ignore();
  else
    Event->accept();
}

}  // namespace merovix
