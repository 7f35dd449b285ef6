#pragma once
// The "Edit" commands of the main window, on the current document's editor:
// Undo, Redo, Cut, Copy, Paste, Select All, Find, Replace and Go to Line,
// each showing its standard key and enabled only when it can act (checked
// each time a menu that holds them opens). The keys themselves belong to the
// editor, which takes them whenever it or one of its bars has the focus; in
// a menu they act only while that menu is open.
#include <QKeySequence>
#include <QString>
#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace merovix {

class TCodeEditor;

class TEditMenu {
 public:
  // Owner: owns the actions; CurrentEditor: the editor the commands act on,
  // nullptr without a document tab.
  TEditMenu(QWidget& Owner, std::function<TCodeEditor*()> CurrentEditor);

  // Adds the commands to a menu, and has it check them whenever it opens.
  void AddTo(QMenu& Menu);
  // Enables each command after what the current editor can do.
  void Update();

  QAction* Undo = nullptr;
  QAction* Redo = nullptr;
  QAction* Cut = nullptr;
  QAction* Copy = nullptr;
  QAction* Paste = nullptr;
  QAction* SelectAll = nullptr;
  QAction* Find = nullptr;
  QAction* Replace = nullptr;
  QAction* GoToLine = nullptr;

 private:
  QAction* Command(const QString& Caption, const char* ObjectName, const QKeySequence& Key,
                   std::function<void(TCodeEditor&)> Run);

  QWidget& owner_;
  std::function<TCodeEditor*()> currentEditor_;
};

}  // namespace merovix
