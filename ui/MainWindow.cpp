// The main window's construction, status bar, folder tree, file list, file
// commands and help. Connecting and the client's events are in
// MainWindowSession.cpp, the document tabs in MainWindowDocuments.cpp.
#include "ui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QEventLoop>
#include <QTimer>
#include <exception>

#include "protocol/QtLog.h"
#include "protocol/QtTransport.h"
#include "testsuite/MainWindowSuite.h"
#include "testsuite/console/TestConsole.h"
#include "ui/AddNoteForm.h"
#include "ui/BodyProgress.h"
#include "ui/ChatForm.h"
#include "ui/editor/CodeEditor.h"
#include "ui/ConnectForm.h"
#include "ui/DocFiles.h"
#include "ui/FileTypeIcons.h"
#include "ui/FolderImages.h"
#include "ui/SyncFileForm.h"
#include "ui/TextBytes.h"

namespace merovix {

namespace {

// Item data: the id of the folder or document a node or list item shows.
constexpr int kIdRole = Qt::UserRole + 1;

// Tree nodes and list items sort by their text as people read it: letter
// case aside, digits by value.
class TSortedItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // Compares the text in the tree's sort column, falling back to column 0 for an item not yet in a
  // tree. Both texts are case-folded, so "apple" sorts before "Banana" even though 'B' comes
  // before 'a' in code order. Sorting the folder tree and the file list relies on this.
  bool operator<(const QTreeWidgetItem& other) const override {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    return QString::localeAwareCompare(text(column).toCaseFolded(), other.text(column).toCaseFolded()) < 0;
  }
};

// Builds one status bar panel: a sunken, framed label whose accessible description names what the
// panel reports, since the panel's text alone does not.
QLabel* StatusPanel(const QString& text, const QString& description) {
  auto* panel = new QLabel(text);
  panel->setAccessibleDescription(description);
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  return panel;
}

// The text stored under kIdRole on nodes and items. SelectedDocument and FolderTreeDblClick turn
// it back into an id with StringToGUID.
QString IdText(const TGUID& id) { return FromBytes(GUIDToString(id)); }

// Key first, then the platform's other keys for the same command.
QList<QKeySequence> Keys(const QKeySequence& key, QKeySequence::StandardKey standard) {
  // The given key goes first, so it is the one the menu shows as the shortcut. Platform bindings
  // already in the list are skipped: if the platform's Save keys are just Ctrl+S, the list keeps a
  // single entry.
  QList<QKeySequence> keys{key};
  for (const QKeySequence& other : QKeySequence::keyBindings(standard))
    if (!keys.contains(other)) keys.append(other);
  return keys;
}

// Keys that act on one widget (and what it holds) only, not the whole window.
void SetLocalKeys(QAction* action, const QList<QKeySequence>& keys, Qt::ShortcutContext context) {
  // With Qt::WidgetShortcut the keys fire only while the widget holding the action has the focus.
  // With Qt::WidgetWithChildrenShortcut they also fire while any child of that widget has it.
  action->setShortcuts(keys);
  action->setShortcutContext(context);
}

}  // namespace

// The transport is settled first because FormCreate builds the client on transport_. A transport
// passed in is only borrowed; one made here is owned through ownTransport_.
TMerovixMain::TMerovixMain(const std::string& DataFolder, TTransport* Transport, QWidget* Parent)
    : QMainWindow(Parent), dataFolder_(DataFolder) {
  if (!Transport) {
    ownTransport_ = CreateQtTransport();
    Transport = ownTransport_.get();
  }
  transport_ = Transport;
  serverSink_ = std::make_unique<TQtLogSink>(ServerLogCategory());
  clientSink_ = std::make_unique<TQtLogSink>(ClientLogCategory());
  serverLog_.Sink = serverSink_.get();
  setObjectName(QStringLiteral("MerovixMain"));
  setWindowTitle(QStringLiteral("Orrindale - Merovix LE"));
  highlighters_ = new THighlighterSet(this);
  // Falls back to a README.md path beside the executable even when no such file exists;
  // MerovixHome1Click then reports that the page could not be opened.
  const QString readme = FindDocFile(QStringLiteral("README.md"));
  HomePage = QUrl::fromLocalFile(readme.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/README.md")
                                                  : readme);

  // BuildActions must come before the menus that add its actions. BuildPopupMenus must come before
  // BuildPages, which copies FileMenu's actions onto the file list and the page. FormCreate comes
  // last because it uses pc_Pages and ts_Folders.
  BuildActions();
  BuildPopupMenus();
  BuildMenus();
  BuildPages();
  BuildStatusBar();
  // The starting size, in pixels.
  resize(609, 472);
  FormCreate();

  // The program's other windows, in the order the program makes them.
  chatForm_ = new TChatForm(this);
  // The connection dialog gets the same data folder as share mode.
  connectForm_ = new TConnectForm(dataFolder_, this);
  addNoteForm_ = new TAddNoteForm(this);
  syncFileForm_ = new TSyncFileForm(this);

  // Registers the window's test suite under testOwner_, named "MerovixMain".
  TestSuite1 = CreateMainWindowSuite(testOwner_);
}

TMerovixMain::~TMerovixMain() {
  // Undoes a wait cursor still in force. Qt's override cursor belongs to the whole application and
  // would otherwise stay after the window is gone.
  SetWaitCursor(false);
  // Nothing may reach this window any more: the client's events are dropped
  // with it, the share's hooks with the share.
  chatForm_->SetClient(nullptr);
  // The chat window is cut loose from the client first, so it keeps no pointer to the client being
  // destroyed here.
  client_.reset();
  share_.reset();
  // currentProxy_ points into proxies_, so it is cleared before the list is emptied.
  currentProxy_ = nullptr;
  proxies_.Clear();  // the bindings before their editors and managers
  // managers_ is keyed by binding pointers, so it is emptied after the bindings.
  managers_.clear();
}

// ---- Construction ------------------------------------------------------------

QAction* TMerovixMain::Command(const QString& Caption, const char* ObjectName, void (TMerovixMain::*Handler)()) {
  // The action is parented to the window, so Qt deletes it along with the window. The object name
  // lets menus and tests find it.
  auto* action = new QAction(Caption, this);
  action->setObjectName(QString::fromLatin1(ObjectName));
  // The command runs once the trigger has returned: many open a modal box,
  // and assistive technology that triggers a menu item waits for the
  // trigger to return.
  connect(
      action, &QAction::triggered, this, [this, Handler] { RunCommand(Handler); }, Qt::QueuedConnection);
  return action;
}

// Pointer-to-member runner shared by every command made through Command.
void TMerovixMain::RunCommand(void (TMerovixMain::*Handler)()) {
  // Stopping lets the loop run for a while; a command that arrives then
  // (assistive technology's calls are no user input) waits for it to end.
  if (stopping_ || askingToStop_) {
    // Tries again every 50 ms for as long as a stop is under way or its question is open.
    QTimer::singleShot(50, this, [this, Handler] { RunCommand(Handler); });
    return;
  }
  // Runs the handler inside Guarded, so anything it throws is shown in a box instead of reaching
  // the event loop.
  Guarded([&] { (this->*Handler)(); });
}

void TMerovixMain::BuildActions() {
  actConnect = Command(QStringLiteral("Connect/Listen"), "actConnect", &TMerovixMain::actConnectExecute);
  actDisconnect = Command(QStringLiteral("Disconnect"), "actDisconnect", &TMerovixMain::actDisconnectExecute);
  // Hidden at start: with no connection there is nothing to disconnect.
  actDisconnect->setVisible(false);
  Exit1 = Command(QStringLiteral("Exit"), "Exit1", &TMerovixMain::Exit1Click);
  // On platforms with an application menu, QuitRole lets Qt move Exit into that menu.
  Exit1->setMenuRole(QAction::QuitRole);
  Exit1->setShortcuts(QKeySequence::Quit);
  CopyJoinLink1 = Command(QStringLiteral("Copy Join Link"), "CopyJoinLink1", &TMerovixMain::CopyJoinLink1Click);
  // Disabled at start; there is no link to copy before a connection exists.
  CopyJoinLink1->setEnabled(false);
}

void TMerovixMain::BuildMenus() {
  QMenu* connections = menuBar()->addMenu(QStringLiteral("&Connections"));
  connections->setObjectName(QStringLiteral("Connections1"));
  connections->addAction(actConnect);
  connections->addAction(actDisconnect);
  connections->addAction(CopyJoinLink1);
  connections->addSeparator();
  connections->addAction(Exit1);

  Document1 = menuBar()->addMenu(QStringLiteral("&Document"));
  Document1->setObjectName(QStringLiteral("Document1"));
  // Window-wide keys, live only while the menu is (see ShowDocumentMenu).
  QAction* commit = Command(QStringLiteral("Commit Changes"), "CommitDocument1", &TMerovixMain::CommitDocument1Click);
  // Ctrl+S, followed by the platform's other Save keys.
  commit->setShortcuts(Keys(QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence::Save));
  Document1->addAction(commit);
  QAction* lock = Command(QStringLiteral("Lock/Unlock Line"), "LockLine1", &TMerovixMain::LockLine1Click);
  lock->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
  Document1->addAction(lock);
  Document1->addSeparator();
  QAction* refresh =
      Command(QStringLiteral("Refresh Document"), "RefreshDocument1", &TMerovixMain::RefreshDocument1Click);
  refresh->setShortcut(QKeySequence(Qt::Key_F5));
  Document1->addAction(refresh);
  QAction* closeDocument =
      Command(QStringLiteral("Close Document"), "CloseDocument2", &TMerovixMain::CloseDocument1Click);
  closeDocument->setShortcuts(Keys(QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence::Close));
  Document1->addAction(closeDocument);
  Document1->addSeparator();
  // The choices connect directly, not through Command: a choice runs at once, not queued, and
  // outside Guarded. Each lambda captures its own copy of the highlighter value.
  Hightlighter1 = Document1->addMenu(QStringLiteral("Highlighter"));
  Hightlighter1->setObjectName(QStringLiteral("Hightlighter1"));
  for (const THighlighterMenuItem& item : HighlighterMenu()) {
    QAction* choice = Hightlighter1->addAction(QString::fromLatin1(item.Caption));
    const TEditorHighlighter highlighter = item.Highlighter;
    connect(choice, &QAction::triggered, this, [this, highlighter] { SetHighlighter(highlighter); });
  }
  // Hidden at start, since no document tab is open yet.
  ShowDocumentMenu(false);

  Chat1 = menuBar()->addMenu(QStringLiteral("C&hat"));
  Chat1->setObjectName(QStringLiteral("Chat1"));
  Chat1->addAction(
      Command(QStringLiteral("Show Chat Window"), "ShowChatWindow1", &TMerovixMain::ShowChatWindow1Click));
  // The chat menu starts hidden.
  Chat1->menuAction()->setVisible(false);

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("Help1"));
  QAction* guide =
      Command(QStringLiteral("Quick Start Guide"), "QuickStartGuide1", &TMerovixMain::QuickStartGuide1Click);
  guide->setShortcuts(QKeySequence::HelpContents);
  help->addAction(guide);
  help->addAction(Command(QStringLiteral("Merovix Home"), "MerovixHome1", &TMerovixMain::MerovixHome1Click));
  help->addSeparator();
  help->addAction(Command(QStringLiteral("Test Console"), "TestConsole1", &TMerovixMain::TestConsole1Click));
}

// Refresh must stay the first action added to FileMenu: BuildPages takes actions().constFirst() to
// bind F5 for the whole page.
void TMerovixMain::BuildPopupMenus() {
  // The file list's menu. "Refresh" answers F5 anywhere on the "Shared"
  // page; the other keys only while the list has the focus, so that Delete
  // in an editor never reaches a file.
  FileMenu = new QMenu(this);
  FileMenu->setObjectName(QStringLiteral("FileMenu"));
  QAction* refresh = Command(QStringLiteral("Refresh"), "Refresh1", &TMerovixMain::Refresh1Click);
  // Once this action is added to ts_Folders in BuildPages, F5 works wherever the focus is on the
  // page.
  SetLocalKeys(refresh, {QKeySequence(Qt::Key_F5)}, Qt::WidgetWithChildrenShortcut);
  FileMenu->addAction(refresh);
  QAction* newFile = Command(QStringLiteral("New File"), "NewFile1", &TMerovixMain::NewFile1Click);
  // This and the actions below are bound to ListView1 in BuildPages and fire only while the list
  // itself has the focus.
  SetLocalKeys(newFile, QKeySequence::keyBindings(QKeySequence::New), Qt::WidgetShortcut);
  FileMenu->addAction(newFile);
  FileMenu->addSeparator();
  // Runs the same handler as activating an item in the list.
  QAction* openFile = Command(QStringLiteral("Open File"), "OpenFile1", &TMerovixMain::ListView1DblClick);
  SetLocalKeys(openFile, QKeySequence::keyBindings(QKeySequence::Open), Qt::WidgetShortcut);
  FileMenu->addAction(openFile);
  QAction* renameFile = Command(QStringLiteral("Rename File"), "RenameFile1", &TMerovixMain::RenameFile1Click);
  SetLocalKeys(renameFile, {QKeySequence(Qt::Key_F2)}, Qt::WidgetShortcut);
  FileMenu->addAction(renameFile);
  QAction* deleteFile = Command(QStringLiteral("Delete File"), "DeleteFile1", &TMerovixMain::DeleteFile1Click);
  SetLocalKeys(deleteFile, QKeySequence::keyBindings(QKeySequence::Delete), Qt::WidgetShortcut);
  FileMenu->addAction(deleteFile);

  // The editors' menu, attached by each document's binding.
  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  HIghlightLine1 = Command(QStringLiteral("Highlight Line"), "HIghlightLine1", &TMerovixMain::HighlightLine1Click);
  RemoveHighlight1 =
      Command(QStringLiteral("Remove Highlight"), "RemoveHighlight1", &TMerovixMain::RemoveHighlight1Click);
  AddaNote1 = Command(QStringLiteral("Add a Note"), "AddaNote1", &TMerovixMain::AddaNOte1Click);
  RemoveNote1 = Command(QStringLiteral("Remove Note"), "RemoveNote1", &TMerovixMain::RemoveNote1Click);
  HotTracking1 = Command(QStringLiteral("Hot Tracking"), "HotTracking1", &TMerovixMain::HotTracking1Click);
  // Checkable, so the menu shows whether hot tracking is on.
  HotTracking1->setCheckable(true);
  PopupMenu1->addAction(HIghlightLine1);
  PopupMenu1->addAction(RemoveHighlight1);
  PopupMenu1->addAction(AddaNote1);
  PopupMenu1->addAction(RemoveNote1);
  PopupMenu1->addSeparator();
  // The "Document" menu's keys, shown here too; they act only while this
  // menu is open, so that no key runs its command twice.
  QAction* popupCommit =
      Command(QStringLiteral("Commit Changes"), "CommitDocument2", &TMerovixMain::CommitDocument1Click);
  // Bound to the menu widget itself; the object name CommitDocument2 keeps it apart from the
  // Document menu's CommitDocument1.
  SetLocalKeys(popupCommit, Keys(QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence::Save), Qt::WidgetShortcut);
  PopupMenu1->addAction(popupCommit);
  QAction* popupRefresh =
      Command(QStringLiteral("Refresh Document"), "RefreshDocument2", &TMerovixMain::RefreshDocument1Click);
  SetLocalKeys(popupRefresh, {QKeySequence(Qt::Key_F5)}, Qt::WidgetShortcut);
  PopupMenu1->addAction(popupRefresh);
  PopupMenu1->addSeparator();
  PopupMenu1->addAction(HotTracking1);
  PopupMenu1->addSeparator();
  QAction* popupClose =
      Command(QStringLiteral("Close Document"), "CloseDocument1", &TMerovixMain::CloseDocument1Click);
  SetLocalKeys(popupClose, Keys(QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence::Close), Qt::WidgetShortcut);
  PopupMenu1->addAction(popupClose);
  // aboutToShow fires before the menu appears, so PopupMenu1Popup can set up the items before the
  // user sees them. It runs directly, not queued, but inside Guarded.
  connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { Guarded([this] { PopupMenu1Popup(); }); });
}

void TMerovixMain::BuildPages() {
  FolderTree = new QTreeWidget;
  FolderTree->setObjectName(QStringLiteral("FolderTree"));
  FolderTree->setAccessibleName(QStringLiteral("Folders"));
  FolderTree->setHeaderHidden(true);
  // One column. The header stays hidden, but assistive technology still reads
  // its label (Qt's default is the column number).
  FolderTree->setHeaderLabels({QStringLiteral("Folder")});
  // The indentation and icon size are in pixels; the icons are square, kFolderImageSize on each
  // side.
  FolderTree->setIndentation(19);
  FolderTree->setIconSize(QSize(kFolderImageSize, kFolderImageSize));
  // Names cannot be edited in place; a rename goes through the file list's Rename File dialog.
  FolderTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // With sorting on, every insert uses TSortedItem::operator<.
  FolderTree->setSortingEnabled(true);
  FolderTree->sortByColumn(0, Qt::AscendingOrder);
  // Switches the open and closed folder images as a node expands or collapses.
  connect(FolderTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) { UpdateFolderImage(node); });
  connect(FolderTree, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* node) { UpdateFolderImage(node); });
  // Activation is the double-click (or Enter, for the keyboard).
  connect(FolderTree, &QTreeWidget::itemActivated, this, [this] { Guarded([this] { FolderTreeDblClick(); }); });

  ListView1 = new QTreeWidget;
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->setAccessibleName(QStringLiteral("Shared Files"));
  ListView1->setColumnCount(1);
  ListView1->setHeaderLabels({QStringLiteral("Filename")});
  // A flat list: no space is kept for expand markers.
  ListView1->setRootIsDecorated(false);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->setSortingEnabled(true);
  ListView1->sortByColumn(0, Qt::AscendingOrder);
  ListView1->header()->setStretchLastSection(true);
  // The signal gives a point relative to the viewport; mapToGlobal turns it into the screen
  // position popup needs.
  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  ListView1->addActions(FileMenu->actions());  // their keys work while the list has the focus
  connect(ListView1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { FileMenu->popup(ListView1->viewport()->mapToGlobal(at)); });
  connect(ListView1, &QTreeWidget::itemActivated, this, [this] { Guarded([this] { ListView1DblClick(); }); });

  Folderbox = new QGroupBox(QStringLiteral("Folders:"));
  Folderbox->setObjectName(QStringLiteral("Folderbox"));
  (new QVBoxLayout(Folderbox))->addWidget(FolderTree);
  FileBox = new QGroupBox(QStringLiteral("Shared Files:"));
  FileBox->setObjectName(QStringLiteral("FileBox"));
  (new QVBoxLayout(FileBox))->addWidget(ListView1);
  // Both boxes start hidden.
  Folderbox->hide();
  FileBox->hide();

  auto* splitter = new QSplitter;
  splitter->setObjectName(QStringLiteral("Splitter1"));
  // The two panes cannot be dragged shut. Stretch factors 0 and 1 send any extra width to the file
  // list; the starting widths are 185 and 400 pixels.
  splitter->setChildrenCollapsible(false);
  splitter->addWidget(Folderbox);
  splitter->addWidget(FileBox);
  splitter->setStretchFactor(0, 0);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({185, 400});

  ts_Folders = new QWidget;
  ts_Folders->setObjectName(QStringLiteral("ts_Folders"));
  auto* folderPanel = new QVBoxLayout(ts_Folders);  // FolderPanel: no bevel, fills the page
  folderPanel->setContentsMargins(0, 0, 0, 0);
  folderPanel->addWidget(splitter);
  // This depends on the order of BuildPopupMenus. If another action were added first, F5 would be
  // bound to that one instead.
  ts_Folders->addAction(FileMenu->actions().constFirst());  // "Refresh": F5 on the whole page

  pc_Pages = new QTabWidget;
  pc_Pages->setObjectName(QStringLiteral("pc_Pages"));
  pc_Pages->setAccessibleName(QStringLiteral("Pages"));
  pc_Pages->setDocumentMode(true);
  pc_Pages->addTab(ts_Folders, QStringLiteral("Shared"));
  // The pages start hidden. Document mode draws the tabs without a frame around the page.
  pc_Pages->hide();
  connect(pc_Pages, &QTabWidget::currentChanged, this, [this] { Guarded([this] { pc_PagesChange(); }); });
  setCentralWidget(pc_Pages);
}

void TMerovixMain::BuildStatusBar() {
  statusBar()->setObjectName(QStringLiteral("StatusBar"));
  statusBar()->setAccessibleName(QStringLiteral("Status"));
  statusBar()->setSizeGripEnabled(true);
  // Panel 0 shows the connection, panel 1 the current activity, panel 2 hot tracking.
  statusPanels_[0] = StatusPanel(QStringLiteral("Not Listening/Connected"), QStringLiteral("Connection"));
  statusPanels_[0]->setAlignment(Qt::AlignCenter);
  statusPanels_[1] = StatusPanel(QStringLiteral("Ready."), QStringLiteral("Activity"));
  statusPanels_[2] = StatusPanel(QString(), QStringLiteral("Hot tracking"));
  // Wide enough for the longest text each panel shows, in the desktop's font.
  const QFontMetrics metrics(statusPanels_[0]->font());
  // Two average character widths of slack. For example, with an average width of 7 and "HotTrack
  // OFF" at 80 pixels, panel 2 gets max(50, 80 + 14) = 94.
  const int padding = 2 * metrics.averageCharWidth();
  statusPanels_[0]->setMinimumWidth(
      std::max(150, metrics.horizontalAdvance(QStringLiteral("Not Listening/Connected.")) + padding));
  statusPanels_[2]->setMinimumWidth(std::max(50, metrics.horizontalAdvance(QStringLiteral("HotTrack OFF")) + padding));
  for (int i = 0; i < 3; ++i) {
    statusPanels_[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    // Permanent, so that the menus' status tips never hide them.
    statusBar()->addPermanentWidget(statusPanels_[i], i == 1 ? 1 : 0);
  }
  // Body progress reports through SetStatus, so the connection panel is refreshed along with it.
  bodyProgress_ = new TBodyProgress(statusBar(), [this](const QString& text) { SetStatus(text); });
}

void TMerovixMain::FormCreate() {
  pc_Pages->setCurrentWidget(ts_Folders);
  // The client shares proxies_ and the client log sink; its events are hooked up only after both
  // are in place.
  client_ = std::make_unique<TMerovixClient>(*transport_);
  client_->Proxies = &proxies_;
  client_->Log.Sink = clientSink_.get();
  AssignClientEvents();
}

void TMerovixMain::closeEvent(QCloseEvent* Event) {
  // While exiting_ is set or nothing was started, the window closes without asking. Otherwise
  // StopWork decides.
  if (!exiting_ && started_) {
    bool stopped = false;
    // If StopWork throws, stopped stays false and the close is ignored.
    Guarded([&] { stopped = StopWork(); });
    if (!stopped) {
      Event->ignore();
      return;
    }
  }
  // The windows of this one go with it, so that the program ends.
  for (QWidget* window : findChildren<QWidget*>())
    if (window->isWindow() && window->isVisible()) window->close();
  Event->accept();
}

// ---- Status --------------------------------------------------------------------

void TMerovixMain::SetStatus(const QString& Text) {
  // Panel 0 is worked out on every call. An active share wins, giving "Listening."; then a
  // started, connected client gives "Connected."; anything else gives "Not Listening/Connected.".
  statusPanels_[1]->setText(Text);
  if (share_ && share_->Server.Active())
    statusPanels_[0]->setText(QStringLiteral("Listening."));
  else if (started_ && client_->Connected())  // a closed connection may not have said so yet
    statusPanels_[0]->setText(QStringLiteral("Connected."));
  else
    statusPanels_[0]->setText(QStringLiteral("Not Listening/Connected."));
  // Painted now, while the work that set it goes on.
  statusPanels_[0]->repaint();
  // repaint draws at once, where update would wait for the event loop.
  statusPanels_[1]->repaint();
}

void TMerovixMain::SetConnectionStatus(const QString& Text) {
  // Overwrites panel 0 directly; the next SetStatus replaces the text with the worked-out state.
  statusPanels_[0]->setText(Text);
  statusPanels_[0]->repaint();
}

// ---- Folder tree and file list ---------------------------------------------------

void TMerovixMain::ClearFolderTree() {
  FolderTree->clear();
  // clear() deletes the nodes, so the folder records' Node pointers are reset. ClientFolder treats
  // any non-null Node as a node that exists.
  for (size_t i = 0; i < client_->Folders.Count(); ++i) client_->Folders[i]->Node = nullptr;
}

void TMerovixMain::ClearFileList() {
  ListView1->clear();
  // The same applies to the documents' Item pointers.
  for (size_t i = 0; i < client_->Documents.Count(); ++i) client_->Documents[i]->Item = nullptr;
}

void TMerovixMain::UpdateFolderImage(QTreeWidgetItem* Node) {
  // The image depends on two things: whether the node has a parent, and whether it is expanded.
  Node->setIcon(0, FolderImage(FolderImageIndex(Node->parent() != nullptr, Node->isExpanded())));
}

void TMerovixMain::ClientFolder(const TGUID& ParentID, const TGUID& FolderID) {
  // Every folder reported directly under the group becomes the current folder, so the last one
  // reported wins.
  if (ParentID == groupID_) currentFolderID_ = FolderID;
  TFOLDERINFO* folder = client_->Folders.FindFolderInfo(FolderID);
  if (!folder || folder->Node) return;  // an existing node stays as it is
  // If the parent is unknown or has no node yet, the folder is placed at the top level.
  const TFOLDERINFO* parent = client_->Folders.FindFolderInfo(ParentID);
  auto* parentNode = parent ? static_cast<QTreeWidgetItem*>(parent->Node) : nullptr;
  auto* node = parentNode ? new TSortedItem(parentNode) : new TSortedItem(FolderTree);
  // The node shows only the last component of the name; the tooltip carries the whole name.
  node->setText(0, FromBytes(LastNameComponent(folder->Name)));
  node->setData(0, kIdRole, IdText(FolderID));
  node->setToolTip(0, FromBytes(folder->Name));
  UpdateFolderImage(node);
  folder->Node = node;
}

void TMerovixMain::ClientDocument(const TGUID& DocumentID) {
  TDOCUMENTINFO* document = client_->Documents.FindDocumentInfo(DocumentID);
  if (!document) return;
  // Adds an item on every call; the record keeps the first item made for it.
  auto* item = new TSortedItem(ListView1);
  item->setText(0, FromBytes(document->Name));
  item->setData(0, kIdRole, IdText(DocumentID));
  item->setIcon(0, FileTypeIcon(item->text(0)));
  if (!document->Item) document->Item = item;
}

TDOCUMENTINFO* TMerovixMain::SelectedDocument() const {
  QTreeWidgetItem* item = ListView1->currentItem();
  // There must be a current item, and it must also be selected.
  if (!item || !item->isSelected()) return nullptr;
  // If the stored text does not parse, or no document has that id, the result is nullptr.
  const std::optional<TGUID> id = StringToGUID(ToBytes(item->data(0, kIdRole).toString()));
  return id ? client_->Documents.FindDocumentInfo(*id) : nullptr;
}

void TMerovixMain::FolderTreeDblClick() {
  QTreeWidgetItem* node = FolderTree->currentItem();
  if (!node || !node->isSelected()) return;
  const std::optional<TGUID> folder = StringToGUID(ToBytes(node->data(0, kIdRole).toString()));
  if (!folder) return;
  // The list is emptied before the request, and the items of the new listing arrive through
  // ClientDocument.
  ClearFileList();
  currentFolderID_ = *folder;
  client_->RequestFolderListing(currentFolderID_);
}

void TMerovixMain::ListView1DblClick() {
  const TDOCUMENTINFO* document = SelectedDocument();
  // An open document is neither asked for again nor brought forward.
  if (!document || proxies_.FindByDocument(document->ID)) return;
  // Only requests the document; the tab opens when its body arrives.
  client_->RequestDocument(document->FolderID, document->ID);
}

void TMerovixMain::Refresh1Click() {
  // Reloads from the group listing, not just the current folder's listing.
  ClearFileList();
  client_->RequestGroupListing();
}

void TMerovixMain::NewFile1Click() {
  bool ok = false;
  const QString answer = QInputDialog::getText(this, QStringLiteral("Create New File"), QStringLiteral("Filename"),
                                               QLineEdit::Normal, QString(), &ok);
  // The name is trimmed. A cancelled dialog, or a name that is blank after trimming, does nothing.
  const std::string name = TrimmedBytes(ToBytes(answer));
  if (!ok || name.empty()) return;
  // The new file goes into currentFolderID_.
  client_->SendCreateDocument(currentFolderID_, name);
  ClearFileList();
  client_->RequestGroupListing();
}

void TMerovixMain::RenameFile1Click() {
  const TDOCUMENTINFO* document = SelectedDocument();
  if (!document) return;
  const TGUID id = document->ID;  // the records may change while the box is open
  bool ok = false;
  const QString answer = QInputDialog::getText(this, QStringLiteral("Rename File"), QStringLiteral("Filename"),
                                               QLineEdit::Normal, FromBytes(document->Name), &ok);
  const std::string name = TrimmedBytes(ToBytes(answer));
  // Skipped while the document is open in a tab. The list below is reloaded even after a cancel.
  if (ok && !name.empty() && !proxies_.FindByDocument(id)) client_->SendRenameDocument(id, name);
  ClearFileList();
  client_->RequestGroupListing();
}

void TMerovixMain::DeleteFile1Click() {
  const TDOCUMENTINFO* document = SelectedDocument();
  // A document open in a tab is never deleted.
  if (!document || proxies_.FindByDocument(document->ID)) return;
  // The id is copied before the modal box, for the same reason as in RenameFile1Click.
  const TGUID id = document->ID;
  const QString question = QStringLiteral("Delete ") + FromBytes(document->Name) +
                           QStringLiteral(" from the shared folder? This cannot be undone.");
  QMessageBox box(QMessageBox::Question, QApplication::applicationDisplayName(), question,
                  QMessageBox::Yes | QMessageBox::No, this);
  // No is the default, so pressing Enter does not delete.
  box.setDefaultButton(QMessageBox::No);
  if (box.exec() != QMessageBox::Yes) return;
  client_->SendDeleteDocument(id);
  ClearFileList();
  client_->RequestGroupListing();
}

// ---- Chat, help and the test console ---------------------------------------------

void TMerovixMain::ShowChatWindow1Click() {
  // The client is handed over on every call, because the destructor hands nullptr to the chat
  // window.
  chatForm_->SetClient(client_.get());
  chatForm_->show();
  chatForm_->raise();
  chatForm_->activateWindow();
}

void TMerovixMain::QuickStartGuide1Click() {
  // Beside the program, or in the installed documentation folder.
  QString path = FindHelpFile();
  if (path.isEmpty()) path = QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kHelpFileName));
  // The wait cursor stays on while the desktop opens the file.
  SetWaitCursor(true);
  const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(path));
  SetWaitCursor(false);
  if (!opened) ShowError(QStringLiteral("The quick start guide could not be opened: ") + QDir::toNativeSeparators(path));
}

void TMerovixMain::MerovixHome1Click() {
  SetWaitCursor(true);
  const bool opened = QDesktopServices::openUrl(HomePage);
  SetWaitCursor(false);
  if (!opened) ShowError(QStringLiteral("The Merovix home page could not be opened: ") + HomePage.toDisplayString());
}

void TMerovixMain::TestConsole1Click() { ShowTestConsole(*this); }

// ---- Failures and waiting ----------------------------------------------------------

void TMerovixMain::ShowError(const QString& Text) {
  // A modal box; exec returns only once it is closed.
  QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(), Text, QMessageBox::Ok, this);
  box.exec();
}

void TMerovixMain::PostError(const QString& Text) {
  // Queued, so the box opens after the current handler returns. The lambda holds its own copy of
  // Text.
  QMetaObject::invokeMethod(this, [this, Text] { ShowError(Text); }, Qt::QueuedConnection);
}

void TMerovixMain::Guarded(const std::function<void()>& step) {
  try {
    step();
  } catch (const std::exception& error) {
    SetWaitCursor(false);
    ShowError(FromBytes(error.what()));
  }
}

void TMerovixMain::SetWaitCursor(bool On) {
  // The flag keeps at most one override cursor pushed. Qt stacks override cursors, so true, true,
  // false makes one set and one restore.
  if (On == waitCursor_) return;
  waitCursor_ = On;
  if (On)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

void TMerovixMain::RunPendingEvents(int Ms) {
  // Runs what is pending once. For Ms above 0, it then runs a nested loop until the timer quits
  // it; keys and clicks stay queued throughout.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  if (Ms > 0) {
    QEventLoop loop;
    QTimer::singleShot(Ms, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
}

}  // namespace merovix
