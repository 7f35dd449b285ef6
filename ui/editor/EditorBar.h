#pragma once
// A bar laid over the code editor (find, go to line). Its controls are the
// editor's children, so a key one of them passes over would travel up to the
// editor and be typed into the document, over the selected match as often as
// not: Tab and Shift+Tab move among the bar's own controls, and every other
// key the controls leave ends at the bar but Escape, with which the editor
// closes the bar. Shortcuts (F3, Ctrl+Tab) are not key presses and still act.
#include <QWidget>

class QKeyEvent;

namespace merovix {

class TEditorBar : public QWidget {
 public:
  explicit TEditorBar(QWidget& EditorWidget) : QWidget(&EditorWidget) {}

 protected:
  bool focusNextPrevChild(bool Next) override;
  void keyPressEvent(QKeyEvent* Event) override;
};

}  // namespace merovix
