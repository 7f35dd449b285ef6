// The main window: its parts made and wired, the handlers as forwards to
// them, and help. The client's events are routed in MainWindowEvents.cpp.
#include "ui/windows/MainWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include "protocol/QtLog.h"
#include "protocol/QtTransport.h"
#include "testsuite/MainWindowSuite.h"
#include "testsuite/console/TestConsole.h"
#include "ui/editor/CodeEditor.h"
#include "ui/editor/Highlighters.h"
#include "ui/desktop/DocFiles.h"
#include "ui/dialogs/AddNoteForm.h"
#include "ui/dialogs/ChatForm.h"
#include "ui/dialogs/ConnectForm.h"
#include "ui/dialogs/HelpViewer.h"
#include "ui/dialogs/SyncFileForm.h"
#include "ui/text/TextBytes.h"
#include "ui/windows/BodyProgress.h"
#include "ui/windows/CaretPanel.h"
#include "ui/windows/DocumentTabs.h"
#include "ui/windows/EditingCommands.h"
#include "ui/windows/MainMenus.h"
#include "ui/windows/SharedFilesPage.h"
#include "ui/windows/UserNames.h"
#include "ui/windows/WindowSession.h"
#include "ui/windows/WindowStatus.h"

namespace merovix {

// Construction order matters: the file page needs the menus' FileMenu, the tabs need the file page
// and body progress, and the session needs the forms and the tabs. The lambdas handed to menus_
// and filesPage_ dereference tabs_, which is made only further down, so they must not run before
// the constructor reaches it.
TMerovixMain::TMerovixMain(const std::string& dataFolder, TTransport* transport, QWidget* parent)
    : QMainWindow(parent) {
  // With no transport given, the window makes one and keeps it in ownTransport_, so transport_ is
  // never null for the client and the session made below.
  if (!transport) {
    ownTransport_ = CreateQtTransport();
    transport = ownTransport_.get();
  }
  transport_ = transport;
  serverSink_ = std::make_unique<TQtLogSink>(ServerLogCategory());
  clientSink_ = std::make_unique<TQtLogSink>(ClientLogCategory());
  setObjectName(QStringLiteral("MerovixMain"));
  setWindowTitle(QStringLiteral("Orrindale - Merovix LE"));
  highlighters_ = new THighlighterSet(this);
  // An empty result from FindDocFile falls back to README.md in the executable's folder.
  const QString readme = FindDocFile(QStringLiteral("README.md"));
  HomePage = QUrl::fromLocalFile(
      readme.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/README.md") : readme);
  client_ = std::make_unique<TMerovixClient>(*transport_);
  // clientSink_ is declared before client_, so it is destroyed after it and outlives every log
  // line the client writes.
  client_->Log.Sink = clientSink_.get();

  // Every menu command is sent through RunCommand, so each one waits out a start or stop in
  // progress and runs inside feedback_.Guarded.
  menus_ = std::make_unique<TMainMenus>(
      *this, *menuBar(), [this](TMainMenus::THandler handler) { RunCommand(handler); },
      [this](TEditorHighlighter highlighter) { tabs_->SetHighlighter(highlighter); });
  filesPage_ = new TSharedFilesPage(
      *menus_->FileMenu, *client_, [this](const TGUID& document) { return tabs_->IsOpen(document); },
      [this] { feedback_.Guarded([this] { FolderTreeDblClick(); }); },
      [this] { feedback_.Guarded([this] { ListView1DblClick(); }); });
  // The caret's panels lead the status bar: made before the others, which are added after them.
  caretPanel_ = std::make_unique<TCaretPanel>(*statusBar());
  status_ = std::make_unique<TWindowStatus>(*statusBar());
  bodyProgress_ = new TBodyProgress(statusBar(), [this](const QString& text) { SetStatus(text); });
  tabs_ = std::make_unique<TDocumentTabs>(
      *filesPage_, TDocumentTabs::TParts{*client_, *menus_->PopupMenu1, highlighters_, *bodyProgress_, feedback_,
                                         [this](const QString& text) { SetStatus(text); },
                                         [this](const TMerovixProxy* current) {
                                           // The "Document" menu follows whether a document tab is
                                           // current; the hot-tracking panel is refreshed only
                                           // when one is, so leaving for the file page keeps its
                                           // last value.
                                           menus_->ShowDocumentMenu(current != nullptr);
                                           if (current) status_->ShowHotTracking(current->HotTracking);
                                         }});
  // The client now points into the list owned by tabs_, which is why the destructor resets client_
  // before tabs_.
  client_->Proxies = &tabs_->Proxies();
  // Both menus are filled each time they open, inside Guarded, so a failure while filling them
  // shows a box instead of leaving the event loop.
  connect(menus_->PopupMenu1, &QMenu::aboutToShow, this, [this] { feedback_.Guarded([this] { PopupMenu1Popup(); }); });
  connect(menus_->WhoIsHere1, &QMenu::aboutToShow, this, [this] { feedback_.Guarded([this] { FillWhoIsHere(); }); });
  setCentralWidget(tabs_->Pages());
  resize(609, 472);

  // The program's other windows, in the order the program makes them.
  chatForm_ = new TChatForm(this);
  connectForm_ = new TConnectForm(dataFolder, this);
  addNoteForm_ = new TAddNoteForm(this);
  syncFileForm_ = new TSyncFileForm(this);

  // The session reaches back into the window only through these hooks: it empties the window, sets
  // the menus idle, asks the tabs to confirm discarding changes, and reopens or freezes them
  // around a lost link.
  session_ = std::make_unique<TWindowSession>(
      TWindowSession::TParts{*this, *client_, *transport_, dataFolder, TLog{serverSink_.get()}, feedback_,
                             *bodyProgress_, *connectForm_, *syncFileForm_, *statusBar()},
      TWindowSession::THooks{[this](const QString& text) { SetStatus(text); },
                             [this](const QString& text) { SetConnectionStatus(text); }, [this] { EmptyWindow(); },
                             [this] { menus_->ShowIdle(); },
                             [this](const QString& when) { return tabs_->ConfirmDiscardAll(this, when); },
                             [this] { tabs_->PublishAllTyping(); }, [this] { tabs_->LinkLost(); },
                             [this] { Resumed(); },
                             [this] { tabs_->KeepAllReadOnly(); }});
  // InstallEditingComforts chains onto whatever client_->OnChat holds at that moment, so it must
  // come after the client's events are assigned for a chat handler set there to be kept.
  AssignClientEvents();
  InstallEditingComforts();
  TestSuite1 = CreateMainWindowSuite(testOwner_);
}

TMerovixMain::~TMerovixMain() {
  // The busy cursor is dropped before anything is torn down.
  feedback_.SetBusy(false);
  // Nothing may reach this window any more: the client's events are dropped
  // with it, the share's hooks with the share.
  chatForm_->SetClient(nullptr);
  // Members would be destroyed in reverse declaration order (tabs_ before client_), so the order
  // is set by hand: the chat form first stops using the client, then the client goes, and the
  // session and tabs follow.
  client_.reset();
  session_.reset();
  tabs_.reset();  // the bindings before their editors and managers
}

void TMerovixMain::RunCommand(void (TMerovixMain::*handler)()) {
  // Stopping lets the loop run for a while; a command that arrives then
  // (assistive technology's calls are no user input) waits for it to end.
  if (IsInTransition(session_->State())) {
    // The handler is retried every 50 ms until the session leaves its transition. Because the
    // timer has this window as its context, Qt drops the call if the window is destroyed first.
    QTimer::singleShot(50, this, [this, handler] { RunCommand(handler); });
    return;
  }
  // Guarded keeps any failure of the handler from reaching the event loop.
  feedback_.Guarded([&] { (this->*handler)(); });
}

void TMerovixMain::closeEvent(QCloseEvent* event) {
  // While starting or stopping, the close is refused and asked again every 50 ms until the
  // transition is over.
  if (IsInTransition(session_->State())) {
    // Closing waits until the question is answered or the stop is done.
    event->ignore();
    QTimer::singleShot(50, this, [this] { close(); });
    return;
  }
  if (IsStarted(session_->State())) {
    // stopped starts false, so a StopWork that does not return true, for whatever reason, leaves
    // the window open.
    bool stopped = false;
    feedback_.Guarded([&] { stopped = session_->StopWork(); });
    if (!stopped) {
      event->ignore();
      return;
    }
  }
  // The windows of this one go with it, so that the program ends.
  for (QWidget* window : findChildren<QWidget*>())
    if (window->isWindow() && window->isVisible()) window->close();
  event->accept();
}

// ---- Window operations -------------------------------------------------------------

void TMerovixMain::SetStatus(const QString& text) {
  // The body progress may speak before the session is made.
  status_->Show(session_ ? session_->ConnectionText() : QStringLiteral("Not Listening/Connected."), text);
}

void TMerovixMain::SetConnectionStatus(const QString& text) { status_->ShowConnection(text); }

bool TMerovixMain::ConnectOrListen() {
  // In share mode the file page's current folder is reset to NullGUID before the pages are shown.
  if (!session_->Start()) return false;
  if (session_->Share()) filesPage_->SetCurrentFolderID(NullGUID);
  tabs_->Pages()->show();
  return true;
}

void TMerovixMain::DisconnectAll() { session_->DisconnectAll(); }

// Any unread-chat mark, presence list and title left from the session are cleared here as well as
// the pages, so the next start begins from scratch.
void TMerovixMain::EmptyWindow() {
  unreadChat_ = 0;
  menus_->MarkUnreadChat(0);
  presence_.Clear();
  setWindowTitle(QStringLiteral("Orrindale - Merovix LE"));
  filesPage_->ClearFolderTree();
  filesPage_->ClearFileList();
  filesPage_->ShowBoxes(false);
  tabs_->RetireAll();
  status_->ClearHotTracking();
  // Documents kept read-only stay on view until they are closed.
  if (!tabs_->HasReadOnlyTabs()) tabs_->Pages()->hide();
}

void TMerovixMain::Resumed() {
  // The listing that follows the login fills the page again.
  filesPage_->ClearFolderTree();
  filesPage_->ClearFileList();
  // These four fields collect the listings that follow the new login; ResumeListingEnded then
  // matches the documents found against the tabs reopened here.
  resumeListing_ = true;
  listedAgain_.clear();
  foldersAgain_.clear();
  foldersAskedAgain_.clear();
  tabs_->ReopenAll();
}

void TMerovixMain::OpenDocumentTab(const TGUID& documentID, const std::string& body) {
  tabs_->Open(documentID, body, session_->LocalUserID());
}

void TMerovixMain::CloseDocumentTab(const TGUID& documentID) { tabs_->Close(documentID); }

void TMerovixMain::ConnectSoon() {
  // Once the desktop has shown this window, so that the dialog opens over it.
  auto* wait = new QTimer(this);
  wait->setInterval(20);
  // Polls every 20 ms and gives up waiting after 100 ticks (about 2 seconds), then opens the
  // dialog anyway. A window that is already exposed connects on the first tick.
  connect(wait, &QTimer::timeout, this, [this, wait, tries = 0]() mutable {
    const bool shown = windowHandle() && windowHandle()->isExposed();
    if (!shown && ++tries < 100) return;
    // deleteLater is safe inside the timer's own slot because the deletion waits for the event
    // loop; stop() prevents another tick in the meantime.
    wait->deleteLater();
    wait->stop();
    // Through RunCommand, so the connection dialog also waits out any transition.
    RunCommand(&TMerovixMain::actConnectExecute);
  });
  wait->start();
}

// ---- State ---------------------------------------------------------------------------

TMerovixProxyList& TMerovixMain::Proxies() { return tabs_->Proxies(); }
TMerovixProxy* TMerovixMain::CurrentProxy() const { return tabs_->CurrentProxy(); }
TLocalShare* TMerovixMain::Share() const { return session_->Share(); }
bool TMerovixMain::Started() const { return IsStarted(session_->State()); }
const TGUID& TMerovixMain::LocalUserID() const { return session_->LocalUserID(); }
const TGUID& TMerovixMain::GroupID() const { return session_->GroupID(); }
const TGUID& TMerovixMain::CurrentFolderID() const { return filesPage_->CurrentFolderID(); }
TCodeEditor* TMerovixMain::EditorOf(const TGUID& documentID) const { return tabs_->EditorOf(documentID); }

// ---- Connections -----------------------------------------------------------------------

void TMerovixMain::actConnectExecute() {
  // The join-link command is offered only when the start made this window the sharing side.
  if (ConnectOrListen()) menus_->ShowStarted(Share() != nullptr);
}

void TMerovixMain::actDisconnectExecute() { session_->StopWork(); }

void TMerovixMain::Exit1Click() {
  // close() then passes through closeEvent, which asks StopWork again only if the session still
  // reports started.
  if (!session_->ConfirmStop()) return;
  DisconnectAll();
  close();
}

void TMerovixMain::CopyJoinLink1Click() { session_->CopyJoinLink(); }

// ---- Documents -------------------------------------------------------------------------

void TMerovixMain::CommitDocument1Click() { tabs_->Commit(); }
void TMerovixMain::RefreshDocument1Click() { tabs_->Refresh(); }
void TMerovixMain::CloseDocument1Click() { tabs_->CloseCurrent(); }
void TMerovixMain::LockLine1Click() { tabs_->LockLine(); }

void TMerovixMain::HotTracking1Click() {
  TMerovixProxy* binding = tabs_->CurrentProxy();
  if (!binding) return;
  // Hot tracking is kept per binding, so switching tabs restores each tab's own setting. Without a
  // current tab the command does nothing.
  binding->HotTracking = !binding->HotTracking;
  status_->ShowHotTracking(binding->HotTracking);
}

void TMerovixMain::PopupMenu1Popup() {
  // An empty optional means no document or no line under the pointer; it becomes a null lock, and
  // the menu then shows no line commands.
  const std::optional<TMerovixLockType> lock = tabs_->PointerLineLock();
  if (const TMerovixProxy* binding = tabs_->CurrentProxy()) menus_->CheckHotTracking(binding->HotTracking);
  menus_->ShowLineCommands(lock ? &*lock : nullptr);
}

void TMerovixMain::HighlightLine1Click() {
  // ChangePointerLine chooses the manager and line; the lambda only tells which change to make.
  tabs_->ChangePointerLine(true, [](TMessengingManager& manager, const TGUID& line) { manager.Highlight(line, {}); });
}

void TMerovixMain::AddaNOte1Click() {
  TMerovixProxy* binding = tabs_->ActiveBinding();
  if (!binding) return;
  // The document id is taken before the modal dialog, because the user may switch or close tabs
  // while it is open.
  const TGUID document = binding->Manager->DocumentID;
  const std::string note = addNoteForm_->AskNote();
  // A note that is empty or only whitespace is dropped without a message.
  if (Trim(note).empty()) return;
  // Only to the document it was asked for: its tab may be gone by now.
  tabs_->ChangePointerLine(true, [&](TMessengingManager& manager, const TGUID& line) {
    if (manager.DocumentID == document) manager.Annotate(line, note);
  });
}

void TMerovixMain::RemoveHighlight1Click() {
  tabs_->ChangePointerLine(false,
                           [](TMessengingManager& manager, const TGUID& line) { manager.RemoveHighlight(line); });
}

void TMerovixMain::RemoveNote1Click() {
  tabs_->ChangePointerLine(false,
                           [](TMessengingManager& manager, const TGUID& line) { manager.RemoveNote(line, {}); });
}

// ---- Files -------------------------------------------------------------------------------

void TMerovixMain::FolderTreeDblClick() { filesPage_->OpenSelectedFolder(); }
void TMerovixMain::ListView1DblClick() { filesPage_->OpenSelectedFile(); }
void TMerovixMain::Refresh1Click() { filesPage_->Refresh(); }
void TMerovixMain::NewFile1Click() { filesPage_->NewFile(); }
void TMerovixMain::RenameFile1Click() { filesPage_->RenameSelectedFile(); }
void TMerovixMain::DeleteFile1Click() { filesPage_->DeleteSelectedFile(); }

// ---- Chat, help and the test console -------------------------------------------------------

void TMerovixMain::ShowChatWindow1Click() {
  // Opening the chat window clears the unread count and the menu mark, and hands the client to the
  // form, which the destructor takes back.
  unreadChat_ = 0;
  menus_->MarkUnreadChat(0);
  chatForm_->SetClient(client_.get());
  chatForm_->show();
  chatForm_->raise();
  chatForm_->activateWindow();
}

void TMerovixMain::QuickStartGuide1Click() {
  // Beside the program, or in the installed documentation folder.
  QString path = FindHelpFile();
  // When FindHelpFile finds nothing, the path falls back to kHelpFileName in the executable's
  // folder, whether or not that file exists.
  if (path.isEmpty()) path = QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kHelpFileName));
  // The optional lets reset() end the busy cursor right after openUrl, before any error box or
  // viewer appears.
  std::optional<TBusyCursor> busy(std::in_place);
  const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  busy.reset();
  if (opened) return;
  // No browser took it: the program's own viewer shows it.
  auto* viewer = findChild<THelpViewer*>(QStringLiteral("HelpViewer"));
  if (!viewer) viewer = new THelpViewer(this);
  if (!viewer->Open(path)) {
    feedback_.ShowError(QStringLiteral("The quick start guide could not be opened: ") + QDir::toNativeSeparators(path));
    return;
  }
  viewer->show();
  viewer->raise();
  viewer->activateWindow();
}

void TMerovixMain::MerovixHome1Click() {
  std::optional<TBusyCursor> busy(std::in_place);
  // HomePage may be any URL set after construction; only the fallback chosen in the constructor is
  // a local file.
  const bool opened = QDesktopServices::openUrl(HomePage);
  busy.reset();
  if (!opened)
    feedback_.ShowError(QStringLiteral("The Merovix home page could not be opened: ") + HomePage.toDisplayString());
}

void TMerovixMain::TestConsole1Click() { ShowTestConsole(*this); }

}  // namespace merovix
