/*
 * Asks the binding's key filter whether a drag may hover or drop, treating the drop as Ctrl+V at
 * the point under the cursor.
 */
#include "ui/editor/DropFilter.h"

#include <QDropEvent>
#include <QWidget>

#include "ui/editor/BindingFilter.h"
#include "ui/editor/ScintillaCalls.h"

namespace merovix {

bool TDropFilter::Allowed(const QDropEvent& Event) {
  const bool fromHere = Event.source() == &editor_ || Event.source() == &viewport_;
  // A move out of this editor also cuts the selection, so it must pass Ctrl+X first.
  if (fromHere && Event.dropAction() == Qt::MoveAction && !filter_.KeyPasses('X', ssCtrl)) return false;
  return filter_.EditAllowedAt(view_.PositionAt(Event.position().toPoint()), 'V', ssCtrl);
}

void TDropFilter::Moved(QDragMoveEvent& Event) {
  if (Event.isAccepted() && !Allowed(Event)) Event.ignore();
}

}  // namespace merovix
