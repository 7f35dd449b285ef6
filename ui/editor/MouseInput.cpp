#include "ui/editor/MouseInput.h"

#include <optional>

#include "collab/EditorInterface.h"
#include "ui/editor/BindingFilter.h"
#include "ui/editor/Gutter.h"
#include "ui/editor/ScintillaCalls.h"
#include "ui/editor/VirtualKeys.h"

namespace merovix {

namespace {

std::optional<TMouseButton> ButtonOf(Qt::MouseButton Button) {
  switch (Button) {
    case Qt::LeftButton:
      return mbLeft;
    case Qt::RightButton:
      return mbRight;
    case Qt::MiddleButton:
      return mbMiddle;
    default:
      return std::nullopt;
  }
}

}  // namespace

void TMouseInput::ReportPress(QMouseEvent& Event, TShiftState Extra) {
  const QPoint point = Event.position().toPoint();
  press_ = {Event.button(), point.x() < gutter_.Width()};
  if (const auto button = ButtonOf(Event.button()); button && editor_.OnMouseDown)
    editor_.OnMouseDown(*button, ShiftStateOf(Event.modifiers(), Event.buttons()) | Extra, point.x(), point.y());
}

bool TMouseInput::Press(QMouseEvent& Event) {
  ReportPress(Event, 0);
  const QPoint point = Event.position().toPoint();
  if (!press_.InGutter && Event.button() == Qt::MiddleButton) {
    // The X11 selection's paste goes where the middle button was pressed.
    if (!filter_.EditAllowedAt(view_.PositionAt(point), vk::Insert, ssShift)) {
      Event.accept();
      return true;
    }
  }
  if (!press_.InGutter && Event.button() == Qt::LeftButton && !view_.SelectionEmpty()) {
    // A press inside the selection may start dragging it away: only text the
    // user may cut is dragged; otherwise the press just places the caret.
    const long position = view_.PositionAt(point);
    if (view_.InsideSelection(position) && !filter_.KeyPasses('X', ssCtrl)) view_.PlaceCaret(position);
  }
  return false;
}

bool TMouseInput::DoubleClick(QMouseEvent& Event) {
  // The second press of a double click, reported as a press of its own.
  ReportPress(Event, ssDouble);
  if (Event.button() != Qt::MiddleButton) return false;
  Event.accept();
  return true;
}

void TMouseInput::Released(QMouseEvent& Event) {
  const QPoint point = Event.position().toPoint();
  const auto button = ButtonOf(Event.button());
  if (button && editor_.OnMouseUp)
    editor_.OnMouseUp(*button, ShiftStateOf(Event.modifiers(), Event.buttons()), point.x(), point.y());
  if (Event.button() != Qt::LeftButton || press_.Button != Qt::LeftButton) return;
  const bool inGutter = point.x() < gutter_.Width();
  if (press_.InGutter && inGutter) {
    const int row = editor_.RowAtPixel(point.x(), point.y());
    if (row >= 1 && row <= editor_.LineCount() && editor_.OnGutterClick) editor_.OnGutterClick(row);
  } else if (!press_.InGutter && !inGutter && editor_.OnClick) {
    editor_.OnClick();
  }
  press_ = {};
}

void TMouseInput::Move(QMouseEvent& Event) {
  const QPoint point = Event.position().toPoint();
  if (editor_.OnMouseMove) editor_.OnMouseMove(ShiftStateOf(Event.modifiers(), Event.buttons()), point.x(), point.y());
}

}  // namespace merovix
