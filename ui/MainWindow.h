#pragma once
// The program's main window ("Orrindale - Merovix LE"), where everything
// meets: it owns the one client connection and, while the user shares a
// folder, the share itself (account store, folder store and server, see
// TLocalShare). It shows the shared folders as a tree and the documents of a
// folder as a list, opens each document in a tab of its own with a code
// editor bound to the document's manager, and carries the menus for
// connecting, documents, files, chat and help.
//
// The window reacts to the client's events and to the two document hooks of
// its own server, and calls the client for everything the user asks; the
// protocol itself stays in the client and the server.
//
// The other windows of the program are the window's own and are made right
// after it, in this order: the chat window, the connection dialog (whose
// account store creates the data folder), the add-note dialog, the sync
// notice. Nothing escapes a handler into the event loop: a failure is shown
// in a modal box titled with the application's name ("Merovix"), the
// server's error lines included.
//
// Controls and actions carry the object names the window was designed with
// ("FolderTree", "ListView1", "pc_Pages", "StatusBar", "actConnect",
// "CommitDocument1", "PopupMenu1", ...), and every one has an accessible name.
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "collab/MessagingManager.h"
#include "collab/ProxyList.h"
#include "core/Guid.h"
#include "core/Log.h"
#include "protocol/LocalShare.h"
#include "protocol/MerovixClient.h"
#include "protocol/Transport.h"
#include "testsuite/TestSuite.h"
#include "ui/editor/GutterImages.h"
#include "ui/editor/Highlighters.h"

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace merovix {

class TAddNoteForm;
class TBodyProgress;
class TChatForm;
class TCodeEditor;
class TConnectForm;
class TSyncFileForm;

class TMerovixMain : public QMainWindow {
  Q_OBJECT

 public:
  // DataFolder: the account folder of the connection dialog and of share
  // mode. Transport: the network the client and a share's server use; not
  // owned; nullptr makes the Qt Network one. Throws EStoreError when the
  // connection dialog cannot open its account store.
  explicit TMerovixMain(const std::string& DataFolder, TTransport* Transport = nullptr, QWidget* Parent = nullptr);
  ~TMerovixMain() override;

  // What "Merovix Home" opens; by default README.md beside the program.
  QUrl HomePage;

  // ---- Window operations ---------------------------------------------------
  // Panel 1 := Text; panel 0 then tells the connection state.
  void SetStatus(const QString& Text);
  void SetConnectionStatus(const QString& Text);
  // Runs the connection dialog and starts peer or share mode; false when the
  // dialog was closed or the start failed (the failure is shown). Returns
  // without waiting for the connection: connecting and logging in follow
  // through the client's events.
  bool ConnectOrListen();
  // Stops everything (the share after telling its peers) and empties the window.
  void DisconnectAll();
  // A document's first body: a new tab with an editor bound to a new manager.
  void OpenDocumentTab(const TGUID& DocumentID, const std::string& Body);
  void CloseDocumentTab(const TGUID& DocumentID);
  // Opens the connection dialog as "Connect/Listen" does, once control is
  // back in the event loop (for a start from the command line, after the
  // dialog was filled in).
  void ConnectSoon();

  // ---- Command handlers, as the menus and controls run them ---------------
  void actConnectExecute();
  void actDisconnectExecute();
  void Exit1Click();
  void CommitDocument1Click();
  void RefreshDocument1Click();
  void CloseDocument1Click();
  void LockLine1Click();
  void CopyJoinLink1Click();
  void HotTracking1Click();
  void PopupMenu1Popup();
  void HighlightLine1Click();
  void RemoveHighlight1Click();
  void AddaNOte1Click();
  void RemoveNote1Click();
  void ShowChatWindow1Click();
  void FolderTreeDblClick();
  void ListView1DblClick();
  void Refresh1Click();
  void NewFile1Click();
  void RenameFile1Click();
  void DeleteFile1Click();
  void QuickStartGuide1Click();
  void MerovixHome1Click();
  void TestConsole1Click();

  // ---- State -----------------------------------------------------------------
  TMerovixClient& Client() { return *client_; }
  TMerovixProxyList& Proxies() { return proxies_; }
  TMerovixProxy* CurrentProxy() const { return currentProxy_; }
  // The share while this window shares a folder; nullptr otherwise.
  TLocalShare* Share() const { return share_.get(); }
  // Whether a connection was started and not yet stopped.
  bool Started() const { return started_; }
  const TGUID& LocalUserID() const { return localUserID_; }
  const TGUID& GroupID() const { return groupID_; }
  const TGUID& CurrentFolderID() const { return currentFolderID_; }
  // The editor of an open document, or nullptr.
  TCodeEditor* EditorOf(const TGUID& DocumentID) const;

  TChatForm& ChatForm() const { return *chatForm_; }
  TConnectForm& ConnectForm() const { return *connectForm_; }
  TAddNoteForm& AddNoteForm() const { return *addNoteForm_; }
  TSyncFileForm& SyncFileForm() const { return *syncFileForm_; }

 protected:
  // Closing the window does what "Exit" does; in share mode with changes not
  // yet committed it may be cancelled.
  void closeEvent(QCloseEvent* Event) override;

 private:
  class TRetiredDocument;

  // Construction.
  void BuildActions();
  void BuildMenus();
  void BuildPages();
  void BuildStatusBar();
  void BuildPopupMenus();
  void FormCreate();
  void AssignClientEvents();
  QAction* Command(const QString& Caption, const char* ObjectName, void (TMerovixMain::*Handler)());
  void RunCommand(void (TMerovixMain::*Handler)());

  // Client events and server hooks (MainWindowSession.cpp, documents in
  // MainWindowDocuments.cpp).
  void ClientError(const std::string& Message);
  void ClientLogin(const TGUID& UserID, const TGUID& GroupID);
  void ClientChat(const TGUID& GroupID, const std::string& Sender, const std::string& Text);
  void ClientGroupNotice(const std::string& Kind, const std::string& Name);
  void ClientDocumentData(const TGUID& DocumentID, const std::string& Body);
  void ClientDocumentProgress(const TGUID& DocumentID, size_t Bytes);
  void ClientDocument(const TGUID& DocumentID);
  void ClientFolder(const TGUID& ParentID, const TGUID& FolderID);
  void ClientFolderListStart();
  void ClientFolderListEnd();
  void ClientShutdown();
  void ClientConnectFailed(const std::string& Reason);
  void ClientConnectionLost();
  void BeforeDocumentSend(const TGUID& UserID, const std::string& DocumentName, const std::string& UserName);
  void AfterDocumentSend(const TGUID& UserID);

  // Starting and stopping.
  bool StartPeer(int Port);
  bool StartShare(int Port);
  // In share mode with changed documents: asks whether to commit them first
  // and does so; false when the user cancelled or a commit failed.
  bool ConfirmStopSharing();
  // The idle state of the actions and menus, after DisconnectAll.
  void ShowIdleActions();
  // The "Document" menu and its shortcuts, only while a document tab is
  // the current page (F5 then refreshes the document, not the file list).
  void ShowDocumentMenu(bool Show);
  // Stops a started connection as "Disconnect" does, asking first in share mode.
  bool StopWork();

  // Folder tree and file list.
  void ClearFolderTree();
  void ClearFileList();
  void UpdateFolderImage(QTreeWidgetItem* Node);
  // The document of the selected file-list item, or nullptr.
  TDOCUMENTINFO* SelectedDocument() const;

  // Document tabs.
  void RetireDocument(TMerovixProxy* Binding);
  void pc_PagesChange();
  void ShowHotTracking(const TMerovixProxy& Binding);
  // The active tab's binding (also CurrentProxy from now on), or nullptr.
  TMerovixProxy* ActiveBinding();
  // The binding's manager holds the line under the pointer: its id, else null.
  TGUID PointerLine(TMerovixProxy& Binding, bool RequireCount);
  // A line command: Change on the line under the pointer of the active tab
  // (RequireCount: only when the document reaches that row), then its row
  // repainted.
  void ChangePointerLine(bool RequireCount, const std::function<void(TMessengingManager&, const TGUID&)>& Change);
  void SetHighlighter(TEditorHighlighter Highlighter);

  // Failures and waiting.
  void ShowError(const QString& Text);
  // Shows the box once the current handler is done (for client events).
  void PostError(const QString& Text);
  // Runs Step; what it throws is shown, not passed on.
  void Guarded(const std::function<void()>& step);
  void SetWaitCursor(bool On);
  // Lets the events that are pending run (user input excluded), for Ms
  // milliseconds when Ms > 0.
  void RunPendingEvents(int Ms = 0);
  QString HostText() const;

  std::string dataFolder_;
  std::unique_ptr<TTransport> ownTransport_;
  std::unique_ptr<TLogSink> serverSink_, clientSink_;  // the Qt log of the share and the client
  TLog serverLog_;
  TTransport* transport_ = nullptr;

  // Owned objects (released in the destructor in reverse order).
  TMerovixProxyList proxies_;
  std::map<const TMerovixProxy*, std::unique_ptr<TMessengingManager>> managers_;
  std::unique_ptr<TMerovixClient> client_;
  std::unique_ptr<TLocalShare> share_;
  THighlighterSet* highlighters_ = nullptr;
  TGutterImageList gutterImages_;  // imglGutterGlyphs
  TMerovixProxy* currentProxy_ = nullptr;

  TGUID localUserID_;
  TGUID groupID_;
  TGUID currentFolderID_;
  bool started_ = false;
  bool stopping_ = false;        // inside DisconnectAll
  bool askingToStop_ = false;    // the question about uncommitted changes is open
  bool shutdownNoticed_ = false; // the server said it stops: the loss that follows is no news
  bool exiting_ = false;
  bool waitCursor_ = false;

  // The program's other windows.
  TChatForm* chatForm_ = nullptr;
  TConnectForm* connectForm_ = nullptr;
  TAddNoteForm* addNoteForm_ = nullptr;
  TSyncFileForm* syncFileForm_ = nullptr;

  // Controls.
  QTabWidget* pc_Pages = nullptr;
  QWidget* ts_Folders = nullptr;
  QGroupBox* Folderbox = nullptr;
  QGroupBox* FileBox = nullptr;
  QTreeWidget* FolderTree = nullptr;
  QTreeWidget* ListView1 = nullptr;
  QLabel* statusPanels_[3] = {};
  TBodyProgress* bodyProgress_ = nullptr;

  // Actions and menus.
  QAction* actConnect = nullptr;
  QAction* actDisconnect = nullptr;
  QAction* Exit1 = nullptr;
  QAction* CopyJoinLink1 = nullptr;
  QMenu* Document1 = nullptr;
  QMenu* Hightlighter1 = nullptr;
  QMenu* Chat1 = nullptr;
  QMenu* FileMenu = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QAction* HIghlightLine1 = nullptr;
  QAction* RemoveHighlight1 = nullptr;
  QAction* AddaNote1 = nullptr;
  QAction* RemoveNote1 = nullptr;
  QAction* HotTracking1 = nullptr;

  // The harness's suite of this window (TestSuite1 with "Messaging").
  TNamedTestOwner testOwner_{"MerovixMain"};
  std::unique_ptr<TTestSuite> TestSuite1;
};

}  // namespace merovix
