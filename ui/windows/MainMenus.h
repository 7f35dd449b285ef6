#pragma once
// The main window's commands: the menu bar ("Connections", "Document",
// "Chat", "Help"), the file list's menu (FileMenu) and the editors' menu
// (PopupMenu1), with the object names and keys the window was designed with.
// Each command runs a handler of the window once its trigger has returned;
// what the window shows of them follows its state (idle, started, a document
// tab current).
#include <QString>
#include <functional>
#include <memory>

#include "collab/LineLock.h"
#include "ui/editor/Highlighters.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace merovix {

class TMerovixMain;
class TEditMenu;

class TMainMenus {
 public:
  using THandler = void (TMerovixMain::*)();
  // Runs a handler of the window (as TMerovixMain::RunCommand does).
  using TRunner = std::function<void(THandler)>;

  // Builds the actions (owned by window) and menus into bar.
  TMainMenus(QWidget& window, QMenuBar& bar, TRunner run,
             std::function<void(TEditorHighlighter)> chooseHighlighter);
  ~TMainMenus();

  // What the window offers while a connection is started (shareMode: the
  // join link can be copied), and after it stopped.
  void ShowStarted(bool shareMode);
  void ShowIdle();
  // The "Document" menu and its keys, only while a document tab is the
  // current page (F5 then refreshes the document, not the file list).
  void ShowDocumentMenu(bool show);
  // The editors' menu for a row: the line commands the row's lock allows
  // (none when lock is null: no document, or no line at the row).
  void ShowLineCommands(const TMerovixLockType* lock);
  void CheckHotTracking(bool on);
  // Marks the "Chat" menu with the messages that came while the chat window
  // was closed (none: unmarked).
  void MarkUnreadChat(int count);

  QMenu* FileMenu = nullptr;    // the file list's
  QMenu* PopupMenu1 = nullptr;  // the editors'
  // "Chat" > "Who Is Here": filled by the window each time it opens.
  QMenu* WhoIsHere1 = nullptr;
  std::unique_ptr<TEditMenu> Edit;  // "Edit", in the menu bar and the editors' menu
  QMenu* DocumentMenu() const { return Document1; }

  // A command that runs handler once its trigger has returned.
  QAction* Command(const QString& caption, const char* objectName, THandler handler);

 private:
  void BuildActions();
  void BuildMenuBar(std::function<void(TEditorHighlighter)> chooseHighlighter);
  void BuildFileMenu();
  void BuildPopupMenu();

  QWidget& window_;
  QMenuBar& bar_;
  TRunner run_;

  QAction* actConnect = nullptr;
  QAction* actDisconnect = nullptr;
  QAction* Exit1 = nullptr;
  QAction* CopyJoinLink1 = nullptr;
  QMenu* Document1 = nullptr;
  QMenu* Hightlighter1 = nullptr;
  QMenu* Chat1 = nullptr;
  QAction* ShowChatWindow1 = nullptr;
  QAction* HIghlightLine1 = nullptr;
  QAction* RemoveHighlight1 = nullptr;
  QAction* AddaNote1 = nullptr;
  QAction* RemoveNote1 = nullptr;
  QAction* HotTracking1 = nullptr;
};

}  // namespace merovix
