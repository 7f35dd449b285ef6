#pragma once
// The code editor's context menu: the binding's menu, opened where the user
// asked for it. Opened from the keyboard (the Menu key, Shift+F10) it opens
// below the caret and the binding hears the pointer to be on the caret's
// line, whose line commands it then offers.
#include <QMenu>
#include <QPointer>

#include "collab/EditorInterface.h"

class QContextMenuEvent;

namespace merovix {

class TEditorMenu {
 public:
  // Viewport: the editor's text area, whose pixels the editor's positions count in.
  TEditorMenu(TEditorInterface& Editor, QWidget& Viewport) : editor_(Editor), viewport_(Viewport) {}

  QMenu* Menu() const { return menu_; }
  void SetMenu(QMenu* Menu) { menu_ = Menu; }
  void Open(QContextMenuEvent& Event);

 private:
  TEditorInterface& editor_;
  QWidget& viewport_;
  QPointer<QMenu> menu_;
};

}  // namespace merovix
