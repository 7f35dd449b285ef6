#pragma once
// Drag and drop into the code editor, asked of the key filter: a drop as
// Ctrl+V at the drop place and, when it moves text out of this editor, as
// Ctrl+X on the selection. A drop the filter refuses is not even offered.
class QDragMoveEvent;
class QDropEvent;
class QWidget;

namespace merovix {

class TBindingFilter;
class TSciView;

class TDropFilter {
 public:
  // Editor: the editor widget, Viewport: its text area (either may be a drag's source).
  TDropFilter(QWidget& Editor, QWidget& Viewport, TBindingFilter& Filter, TSciView& View)
      : editor_(Editor), viewport_(Viewport), filter_(Filter), view_(View) {}

  // After the widget accepted or refused the move: refuses what the filter would.
  void Moved(QDragMoveEvent& Event);
  // Before the widget drops: whether it may.
  bool Allowed(const QDropEvent& Event);

 private:
  QWidget& editor_;
  QWidget& viewport_;
  TBindingFilter& filter_;
  TSciView& view_;
};

}  // namespace merovix
