#pragma once
// The code editor's mouse: presses, releases and moves reach the binding
// (OnMouseDown, OnMouseUp, OnMouseMove); a left press and release both in
// the gutter make a gutter click on the row released on, both in the text a
// click. The middle button's paste is asked of the key filter as
// Shift+Insert at the clicked place, and a press inside the selection starts
// dragging it only when the user may cut it (Ctrl+X).
#include <QMouseEvent>

#include "collab/EditorInterface.h"

namespace merovix {

class TBindingFilter;
class TGutter;
class TSciView;

class TMouseInput {
 public:
  TMouseInput(TEditorInterface& Editor, TBindingFilter& Filter, TGutter& Gutter, TSciView& View)
      : editor_(Editor), filter_(Filter), gutter_(Gutter), view_(View) {}

  // Before the widget sees the event: true when the widget must not act on it.
  bool Press(QMouseEvent& Event);
  bool DoubleClick(QMouseEvent& Event);
  void Move(QMouseEvent& Event);
  // After the widget acted on the release.
  void Released(QMouseEvent& Event);

 private:
  struct TPress {
    Qt::MouseButton Button = Qt::NoButton;
    bool InGutter = false;
  };

  void ReportPress(QMouseEvent& Event, TShiftState Extra);

  TEditorInterface& editor_;
  TBindingFilter& filter_;
  TGutter& gutter_;
  TSciView& view_;
  TPress press_;
};

}  // namespace merovix
