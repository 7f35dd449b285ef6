#pragma once
// The window's editing comforts beyond the line commands: "Lock Lines as I
// Type", "Release All My Lines" and "Save Copy As..." in the "Document" menu,
// a "View" menu whose "Next Tab" and "Previous Tab" switch the pages from
// anywhere (Ctrl+Tab, Ctrl+Shift+Tab, Ctrl+PgDown, Ctrl+PgUp, also inside an
// editor) and whose "Encoding" shows the current document in another
// encoding, close buttons on the document tabs, and tab captions that show a
// "&" as itself.
#include <QString>
#include <functional>
#include <optional>

#include "store/TextLines.h"

class QAction;
class QMenu;
class QMenuBar;
class QTabWidget;
class QWidget;

namespace merovix {

class TCodeEditor;
class TMainMenus;
class TMerovixProxy;

// A document's name as a tab caption: "&" would otherwise mark an access key.
QString TabCaption(const QString& name);

class TEditingCommands {
 public:
  struct THooks {
    std::function<void(const QString&)> SetStatus;
    // The close button of the document tab at this index was pressed.
    std::function<void(int index)> CloseTab;
    // Asks for the file a copy goes to (suggested: the document's name);
    // empty when the user cancelled. By default the desktop's save dialog.
    std::function<QString(const QString& suggested)> AskCopyPath;
    // The current document's editor, or nullptr.
    std::function<TCodeEditor*()> CurrentEditor;
  };

  // Adds the commands to the menus of menus; pages: the window's tab widget,
  // whose first page ("Shared") has no close button.
  TEditingCommands(QWidget& window, QMenuBar& bar, TMainMenus& menus, QTabWidget& pages, THooks hooks);

  // Whether "Lock Lines as I Type" is on (kept in the user's settings).
  bool LockAsYouType() const;

  // The commands, on the current document.
  void ReleaseAllMyLines(TMerovixProxy* binding);
  // style: the document's line ends when the window knows them (its own
  // share); LF with a final break otherwise.
  void SaveCopyAs(TMerovixProxy* binding, const QString& documentName, const std::optional<TLineStyle>& style);
  // Switches to the next (step 1) or previous (step -1) page, round.
  void SwitchTab(int step);

  QAction* LockAsYouTypeAction() const { return lockAsYouType_; }

 private:
  void BuildViewMenu(QMenuBar& bar);
  void BuildEncodingMenu(QMenu& view);
  void InstallTabs();

  QWidget& window_;
  QTabWidget& pages_;
  THooks hooks_;
  QAction* lockAsYouType_ = nullptr;
};

}  // namespace merovix
