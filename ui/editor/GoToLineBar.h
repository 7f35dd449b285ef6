#pragma once
// The code editor's go-to-line bar (Ctrl+G): a line number, Enter puts the
// caret at the start of that line and scrolls it into view, Escape closes.
#include "ui/editor/EditorBar.h"

class QLabel;
class QLineEdit;

namespace merovix {

class TSciDocument;
class TSciView;

class TGoToLineBar : public TEditorBar {
  Q_OBJECT

 public:
  // EditorWidget: the bar's parent, given the focus back on closing.
  TGoToLineBar(QWidget& EditorWidget, TSciDocument& Document, TSciView& View);

  void Open();
  void Close();
  // Moves the caret to the start of Line (from 1, clamped into the
  // document) and closes the bar.
  void GoTo(int Line);

  QLineEdit* LineField = nullptr;

 private:
  QWidget& editorWidget_;
  TSciDocument& document_;
  TSciView& view_;
  QLabel* label_ = nullptr;
};

}  // namespace merovix
