#pragma once
// The code editor's find bar and go-to-line bar: made when first asked for,
// shown over the top right corner of the text, and their keys: Ctrl+F finds,
// Ctrl+H replaces, Ctrl+G goes to a line, F3 and Shift+F3 find the next and
// the previous match, Escape in the editor closes an open bar.
#include <QPointer>

#include "ui/editor/FindBar.h"
#include "ui/editor/GoToLineBar.h"

class QAbstractScrollArea;
class QKeyEvent;

namespace merovix {

class TEditorInterface;
class TSciDocument;
class TSciView;

class TSearchBars {
 public:
  TSearchBars(TEditorInterface& Editor, QAbstractScrollArea& EditorWidget, TSciDocument& Document, TSciView& View);

  // Installs the keys on the editor (they also act inside its bars).
  void InstallKeys();
  void OpenFind(bool WithReplace);
  void FindNext(bool Forward);
  void OpenGoToLine();
  // After the editor was resized.
  void Place();
  // A key pressed in the editor itself: true when it closed a bar.
  bool KeyPress(const QKeyEvent& Event);
  // The editor's text changed.
  void TextChanged();

  TFindBar* FindBar() const { return find_; }
  TGoToLineBar* GoToLineBar() const { return goTo_; }

 private:
  TFindBar& Find();
  TGoToLineBar& GoTo();
  void PlaceOne(QWidget* Bar);

  TEditorInterface& editor_;
  QAbstractScrollArea& widget_;
  TSciDocument& document_;
  TSciView& view_;
  QPointer<TFindBar> find_;
  QPointer<TGoToLineBar> goTo_;
};

}  // namespace merovix
