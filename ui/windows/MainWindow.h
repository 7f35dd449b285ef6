#pragma once
// The program's main window ("Orrindale - Merovix LE"), where everything
// meets. It owns the one client connection and the window's parts, each a
// room of its own:
//   TMainMenus        the menus and their commands (MainMenus.h)
//   TSharedFilesPage  the "Shared" page: folder tree, file list, file commands
//   TDocumentTabs     one tab per open document: page, editor, manager, binding
//   TWindowSession    connecting, sharing, the questions on stop, stopping;
//                     it keeps the window's state (WindowState.h)
//   TWindowStatus     the status bar's panels
//   TWindowFeedback   failure boxes and the busy cursor
// The window itself routes the client's events to them and keeps the
// command handlers the window was designed with, each a short forward.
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
//
// The class has more than forty methods: the two dozen handlers named above
// and the accessors the test harness reads, all one-line forwards to the
// rooms, which hold the work.
#include <QMainWindow>
#include <QString>
#include <QUrl>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "collab/ProxyList.h"
#include "core/Guid.h"
#include "core/Log.h"
#include "protocol/LocalShare.h"
#include "protocol/MerovixClient.h"
#include "protocol/Transport.h"
#include "testsuite/TestSuite.h"
#include "ui/windows/ListedDocument.h"
#include "ui/windows/Presence.h"
#include "ui/windows/WindowFeedback.h"

namespace merovix {

class TAddNoteForm;
class TBodyProgress;
class TChatForm;
class TCaretPanel;
class TCodeEditor;
class TConnectForm;
class TEditingCommands;
class TUserNames;
class TDocumentTabs;
class TMainMenus;
class TSharedFilesPage;
class TSyncFileForm;
class TWindowSession;
class TWindowStatus;
class THighlighterSet;

class TMerovixMain : public QMainWindow {
  Q_OBJECT

 public:
  // dataFolder: the account folder of the connection dialog and of share
  // mode. transport: the network the client and a share's server use; not
  // owned; nullptr makes the Qt Network one. Throws EStoreError when the
  // connection dialog cannot open its account store.
  explicit TMerovixMain(const std::string& dataFolder, TTransport* transport = nullptr, QWidget* parent = nullptr);
  ~TMerovixMain() override;

  // What "Merovix Home" opens; by default README.md beside the program.
  QUrl HomePage;

  // ---- Window operations ---------------------------------------------------
  // Panel 1 := text; panel 0 then tells the connection state.
  void SetStatus(const QString& text);
  void SetConnectionStatus(const QString& text);
  // Runs the connection dialog and starts peer or share mode; false when the
  // dialog was closed or the start failed (the failure is shown). Returns
  // without waiting for the connection: connecting and logging in follow
  // through the client's events.
  bool ConnectOrListen();
  // Stops everything (the share after telling its peers) and empties the window.
  void DisconnectAll();
  // A document's first body: a new tab with an editor bound to a new manager.
  void OpenDocumentTab(const TGUID& documentID, const std::string& body);
  void CloseDocumentTab(const TGUID& documentID);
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
  void ReleaseAllMyLines1Click();
  void SaveCopyAs1Click();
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
  TMerovixProxyList& Proxies();
  TMerovixProxy* CurrentProxy() const;
  // The share while this window shares a folder; nullptr otherwise.
  TLocalShare* Share() const;
  // Whether a connection was started and not yet stopped.
  bool Started() const;
  const TGUID& LocalUserID() const;
  const TGUID& GroupID() const;
  const TGUID& CurrentFolderID() const;
  // The editor of an open document, or nullptr.
  TCodeEditor* EditorOf(const TGUID& documentID) const;

  TChatForm& ChatForm() const { return *chatForm_; }
  TConnectForm& ConnectForm() const { return *connectForm_; }
  TAddNoteForm& AddNoteForm() const { return *addNoteForm_; }
  TSyncFileForm& SyncFileForm() const { return *syncFileForm_; }

 protected:
  // Closing the window does what "Exit" does; in share mode with changes not
  // yet committed it may be cancelled.
  void closeEvent(QCloseEvent* event) override;

 private:
  // Runs a handler, or, while the window is starting or stopping, runs it
  // once that is over.
  void RunCommand(void (TMerovixMain::*handler)());
  void AssignClientEvents();
  void ClientError(const std::string& message);
  void ClientFolderListStart();
  void GroupNotice(const std::string& kind, const std::string& text);
  // "Who Is Here", as it opens.
  void FillWhoIsHere();
  // After a stop: the window as it was before the first start.
  void EmptyWindow();
  // Logged in again after a lost connection.
  void Resumed();

  std::unique_ptr<TTransport> ownTransport_;
  TTransport* transport_ = nullptr;
  std::unique_ptr<TLogSink> serverSink_, clientSink_;  // the Qt log of the share and the client
  std::unique_ptr<TMerovixClient> client_;
  TWindowFeedback feedback_{*this};
  THighlighterSet* highlighters_ = nullptr;

  // The window's parts.
  std::unique_ptr<TMainMenus> menus_;
  TSharedFilesPage* filesPage_ = nullptr;  // ts_Folders, owned by the tab widget
  std::unique_ptr<TDocumentTabs> tabs_;
  std::unique_ptr<TWindowStatus> status_;
  TBodyProgress* bodyProgress_ = nullptr;
  std::unique_ptr<TWindowSession> session_;
  // Typing that explains itself, the caret's place, the editing commands.
  std::unique_ptr<TUserNames> names_;
  std::unique_ptr<TCaretPanel> caretPanel_;
  std::unique_ptr<TEditingCommands> editing_;
  void InstallEditingComforts();
  // The listings after logging in again, for documents the share now knows
  // by other ids: the documents and folders they named, the folders asked for.
  bool resumeListing_ = false;
  std::vector<TListedDocument> listedAgain_;
  std::vector<std::pair<TGUID, std::string>> foldersAgain_;
  std::unordered_set<TGUID> foldersAskedAgain_;
  // A listing after logging in again ended: the documents found again, the
  // folders still to look in asked for, the rest given up.
  void ResumeListingEnded();

  // The program's other windows.
  TChatForm* chatForm_ = nullptr;
  TConnectForm* connectForm_ = nullptr;
  TAddNoteForm* addNoteForm_ = nullptr;
  TSyncFileForm* syncFileForm_ = nullptr;
  int unreadChat_ = 0;  // messages that came while the chat window was closed
  TPresence presence_;  // who else is in the session

  // The harness's suite of this window (TestSuite1 with "Messaging").
  TNamedTestOwner testOwner_{"MerovixMain"};
  std::unique_ptr<TTestSuite> TestSuite1;
};

}  // namespace merovix
