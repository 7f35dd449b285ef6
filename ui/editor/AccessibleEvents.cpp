/*
 * Turns editor modifications and view updates into Qt accessibility events. A removal is reported
 * before it happens, while its text can still be read. An insertion is only recorded at that point
 * and is reported by the next AfterChange or ViewUpdated. A caret event is sent only when the
 * caret's UTF-16 offset differs from the last one sent.
 */
#include "ui/editor/AccessibleEvents.h"

#include <QAccessible>

namespace merovix {

void TAccessibleEvents::BeforeChange(TTextChange Change, long Position, long Length) {
  if (!QAccessible::isActive()) return;
  // A pending insertion is reported first, so the events arrive in the order the changes were
  // made.
  AfterChange();
  if (Change == TTextChange::Insert) {
    insert_ = TInsert{document_.Utf16Offset(Position), Position, Length};
  } else {
    QAccessibleTextRemoveEvent event(&source_, document_.Utf16Offset(Position),
                                     document_.TextBetween(Position, Position + Length));
    QAccessible::updateAccessibility(&event);
  }
}

void TAccessibleEvents::AfterChange() {
  if (!insert_) return;
  const TInsert inserted = *insert_;
  insert_.reset();
  QAccessibleTextInsertEvent event(&source_, inserted.Offset,
                                   document_.TextBetween(inserted.Position, inserted.Position + inserted.Length));
  QAccessible::updateAccessibility(&event);
}

void TAccessibleEvents::ViewUpdated() {
  AfterChange();
  if (!QAccessible::isActive()) return;
  const int cursor = document_.Utf16Offset(view_.Caret());
  if (cursor == cursor_) return;
  cursor_ = cursor;
  QAccessibleTextCursorEvent event(&source_, cursor);
  QAccessible::updateAccessibility(&event);
}

}  // namespace merovix
