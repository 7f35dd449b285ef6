/*
 * Builds the main window's menu bar, a file-list menu and the editor popup, all from QActions
 * parented to the window. Every command made by Command runs its TMerovixMain handler through run_
 * on a queued call. The Edit commands come from one TEditMenu shared by the Edit menu and the
 * popup, which finds the editor through the window's CurrentProxy. Order matters in the
 * constructor: the Edit menu and the actions exist before the menus that add them, and access keys
 * are assigned last, once all captions are in place. The Show functions, MarkUnreadChat and
 * CheckHotTracking later change visibility, enabling and captions.
 */
#include "ui/windows/MainMenus.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

#include "ui/windows/AccessKeys.h"
#include "ui/editor/CodeEditor.h"
#include "ui/windows/EditMenu.h"
#include "ui/windows/MainWindow.h"

namespace merovix {

namespace {

// Key first, then the platform's other keys for the same command.
QList<QKeySequence> Keys(const QKeySequence& key, QKeySequence::StandardKey standard) {
  // When the platform's list for the standard key also holds the explicit key, contains drops the
  // duplicate. Ctrl+S with QKeySequence::Save thus gives Ctrl+S, then any other Save bindings.
  QList<QKeySequence> keys{key};
  for (const QKeySequence& other : QKeySequence::keyBindings(standard))
    if (!keys.contains(other)) keys.append(other);
  return keys;
}

// Keys that act on one widget (and what it holds) only, not the whole window.
void SetLocalKeys(QAction* action, const QList<QKeySequence>& keys, Qt::ShortcutContext context) {
  action->setShortcuts(keys);
  action->setShortcutContext(context);
}

}  // namespace

TMainMenus::TMainMenus(QWidget& window, QMenuBar& bar, TRunner run,
                       std::function<void(TEditorHighlighter)> chooseHighlighter)
    : window_(window), bar_(bar), run_(std::move(run)) {
  // Made before BuildPopupMenu and BuildMenuBar, which both call Edit->AddTo.
  Edit = std::make_unique<TEditMenu>(window_, [this]() -> TCodeEditor* {
    // The window given to the constructor must be a TMerovixMain. dynamic_cast yields nullptr when
    // the proxy's editor is not a TCodeEditor, which the Edit commands treat as having no
    // document.
    const TMerovixProxy* proxy = static_cast<TMerovixMain&>(window_).CurrentProxy();
    return proxy ? dynamic_cast<TCodeEditor*>(proxy->Editor) : nullptr;
  });
  BuildActions();
  BuildFileMenu();
  BuildPopupMenu();
  BuildMenuBar(std::move(chooseHighlighter));
  // Each menu and each item its own key; the highlighters keep their names.
  AssignAccessKeys(bar_.actions());
  for (QAction* menu : bar_.actions())
    if (menu->menu()) AssignMenuAccessKeys(*menu->menu(), {Hightlighter1});
  // FileMenu and PopupMenu1 are not on the bar, so each gets its access keys separately.
  AssignMenuAccessKeys(*FileMenu);
  AssignMenuAccessKeys(*PopupMenu1);
}

// Defaulted here, where TEditMenu's definition is included, so the Edit member can delete it.
TMainMenus::~TMainMenus() = default;

QAction* TMainMenus::Command(const QString& caption, const char* objectName, THandler handler) {
  auto* action = new QAction(caption, &window_);
  action->setObjectName(QString::fromLatin1(objectName));
  // The command runs once the trigger has returned: many open a modal box,
  // and assistive technology that triggers a menu item waits for the
  // trigger to return.
  QObject::connect(
      action, &QAction::triggered, &window_, [this, handler] { run_(handler); }, Qt::QueuedConnection);
  return action;
}

void TMainMenus::BuildActions() {
  actConnect = Command(QStringLiteral("Connect/Listen"), "actConnect", &TMerovixMain::actConnectExecute);
  actDisconnect = Command(QStringLiteral("Disconnect"), "actDisconnect", &TMerovixMain::actDisconnectExecute);
  // Connect and Disconnect share one place in the menu, and only one is visible at a time;
  // ShowStarted and ShowIdle switch them.
  actDisconnect->setVisible(false);
  Exit1 = Command(QStringLiteral("Exit"), "Exit1", &TMerovixMain::Exit1Click);
  // QuitRole lets the platform move Exit to where it expects the quit command.
  Exit1->setMenuRole(QAction::QuitRole);
  Exit1->setShortcuts(QKeySequence::Quit);
  CopyJoinLink1 = Command(QStringLiteral("Copy Join Link"), "CopyJoinLink1", &TMerovixMain::CopyJoinLink1Click);
  // Enabled only by ShowStarted, and only in share mode.
  CopyJoinLink1->setEnabled(false);
}

void TMainMenus::BuildMenuBar(std::function<void(TEditorHighlighter)> chooseHighlighter) {
  QMenu* connections = bar_.addMenu(QStringLiteral("&Connections"));
  connections->setObjectName(QStringLiteral("Connections1"));
  connections->addAction(actConnect);
  connections->addAction(actDisconnect);
  connections->addAction(CopyJoinLink1);
  connections->addSeparator();
  connections->addAction(Exit1);

  QMenu* edit = bar_.addMenu(QStringLiteral("&Edit"));
  edit->setObjectName(QStringLiteral("Edit1"));
  Edit->AddTo(*edit);

  Document1 = bar_.addMenu(QStringLiteral("&Document"));
  Document1->setObjectName(QStringLiteral("Document1"));
  // Window-wide keys, live only while the menu is (see ShowDocumentMenu).
  QAction* commit = Command(QStringLiteral("Commit Changes"), "CommitDocument1", &TMerovixMain::CommitDocument1Click);
  // Ctrl+S first, so the menu shows it, then the platform's Save keys.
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
  // Ctrl+W first, then the platform's Close keys.
  closeDocument->setShortcuts(Keys(QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence::Close));
  Document1->addAction(closeDocument);
  Document1->addSeparator();
  // The highlighter items do not go through Command: choosing one calls chooseHighlighter at once,
  // with the value captured for that item.
  Hightlighter1 = Document1->addMenu(QStringLiteral("Highlighter"));
  Hightlighter1->setObjectName(QStringLiteral("Hightlighter1"));
  for (const THighlighterMenuItem& item : HighlighterMenu()) {
    QAction* choice = Hightlighter1->addAction(QString::fromLatin1(item.Caption));
    const TEditorHighlighter highlighter = item.Highlighter;
    QObject::connect(choice, &QAction::triggered, &window_,
                     [chooseHighlighter, highlighter] { chooseHighlighter(highlighter); });
  }
  // Starts hidden with every key disabled, until ShowDocumentMenu(true).
  ShowDocumentMenu(false);

  // "&Help" has the H.
  Chat1 = bar_.addMenu(QStringLiteral("Ch&at"));
  Chat1->setObjectName(QStringLiteral("Chat1"));
  ShowChatWindow1 =
      Command(QStringLiteral("&Show Chat Window"), "ShowChatWindow1", &TMerovixMain::ShowChatWindow1Click);
  Chat1->addAction(ShowChatWindow1);
  WhoIsHere1 = Chat1->addMenu(QStringLiteral("Who Is &Here"));
  WhoIsHere1->setObjectName(QStringLiteral("WhoIsHere1"));
  // Hidden until ShowStarted; ShowIdle hides it again.
  Chat1->menuAction()->setVisible(false);

  QMenu* help = bar_.addMenu(QStringLiteral("&Help"));
  help->setObjectName(QStringLiteral("Help1"));
  QAction* guide =
      Command(QStringLiteral("Quick Start Guide"), "QuickStartGuide1", &TMerovixMain::QuickStartGuide1Click);
  guide->setShortcuts(QKeySequence::HelpContents);
  help->addAction(guide);
  help->addAction(Command(QStringLiteral("Merovix Home"), "MerovixHome1", &TMerovixMain::MerovixHome1Click));
  help->addSeparator();
  help->addAction(Command(QStringLiteral("Test Console"), "TestConsole1", &TMerovixMain::TestConsole1Click));
}

void TMainMenus::BuildFileMenu() {
  // "Refresh" answers F5 anywhere on the "Shared" page; the other keys only
  // while the list has the focus, so that Delete in an editor never reaches
  // a file.
  FileMenu = new QMenu(&window_);
  FileMenu->setObjectName(QStringLiteral("FileMenu"));
  QAction* refresh = Command(QStringLiteral("Refresh"), "Refresh1", &TMerovixMain::Refresh1Click);
  // Refresh alone uses WidgetWithChildrenShortcut; the other file keys use WidgetShortcut.
  SetLocalKeys(refresh, {QKeySequence(Qt::Key_F5)}, Qt::WidgetWithChildrenShortcut);
  FileMenu->addAction(refresh);
  QAction* newFile = Command(QStringLiteral("New File"), "NewFile1", &TMerovixMain::NewFile1Click);
  SetLocalKeys(newFile, QKeySequence::keyBindings(QKeySequence::New), Qt::WidgetShortcut);
  FileMenu->addAction(newFile);
  FileMenu->addSeparator();
  QAction* openFile = Command(QStringLiteral("Open File"), "OpenFile1", &TMerovixMain::ListView1DblClick);
  SetLocalKeys(openFile, QKeySequence::keyBindings(QKeySequence::Open), Qt::WidgetShortcut);
  FileMenu->addAction(openFile);
  QAction* renameFile = Command(QStringLiteral("Rename File"), "RenameFile1", &TMerovixMain::RenameFile1Click);
  SetLocalKeys(renameFile, {QKeySequence(Qt::Key_F2)}, Qt::WidgetShortcut);
  FileMenu->addAction(renameFile);
  QAction* deleteFile = Command(QStringLiteral("Delete File"), "DeleteFile1", &TMerovixMain::DeleteFile1Click);
  SetLocalKeys(deleteFile, QKeySequence::keyBindings(QKeySequence::Delete), Qt::WidgetShortcut);
  FileMenu->addAction(deleteFile);
}

void TMainMenus::BuildPopupMenu() {
  // Attached to each editor by its document's binding.
  PopupMenu1 = new QMenu(&window_);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  // The same action objects as the Edit menu, so opening either menu refreshes their state for
  // both.
  Edit->AddTo(*PopupMenu1);
  PopupMenu1->addSeparator();
  HIghlightLine1 = Command(QStringLiteral("Highlight Line"), "HIghlightLine1", &TMerovixMain::HighlightLine1Click);
  RemoveHighlight1 =
      Command(QStringLiteral("Remove Highlight"), "RemoveHighlight1", &TMerovixMain::RemoveHighlight1Click);
  AddaNote1 = Command(QStringLiteral("Add a Note"), "AddaNote1", &TMerovixMain::AddaNOte1Click);
  RemoveNote1 = Command(QStringLiteral("Remove Note"), "RemoveNote1", &TMerovixMain::RemoveNote1Click);
  HotTracking1 = Command(QStringLiteral("Hot Tracking"), "HotTracking1", &TMerovixMain::HotTracking1Click);
  // Checkable, so its check mark shows the state; CheckHotTracking sets it from outside.
  HotTracking1->setCheckable(true);
  PopupMenu1->addAction(HIghlightLine1);
  PopupMenu1->addAction(RemoveHighlight1);
  PopupMenu1->addAction(AddaNote1);
  PopupMenu1->addAction(RemoveNote1);
  PopupMenu1->addSeparator();
  // The "Document" menu's keys, shown here too; they act only while this
  // menu is open, so that no key runs its command twice.
  QAction* commit = Command(QStringLiteral("Commit Changes"), "CommitDocument2", &TMerovixMain::CommitDocument1Click);
  // WidgetShortcut on the popup means Ctrl+S, F5 and Ctrl+W here fire only while the popup is
  // open. Outside it, only the Document menu's copies act.
  SetLocalKeys(commit, Keys(QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence::Save), Qt::WidgetShortcut);
  PopupMenu1->addAction(commit);
  QAction* refresh =
      Command(QStringLiteral("Refresh Document"), "RefreshDocument2", &TMerovixMain::RefreshDocument1Click);
  SetLocalKeys(refresh, {QKeySequence(Qt::Key_F5)}, Qt::WidgetShortcut);
  PopupMenu1->addAction(refresh);
  PopupMenu1->addSeparator();
  PopupMenu1->addAction(HotTracking1);
  PopupMenu1->addSeparator();
  QAction* close = Command(QStringLiteral("Close Document"), "CloseDocument1", &TMerovixMain::CloseDocument1Click);
  SetLocalKeys(close, Keys(QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence::Close), Qt::WidgetShortcut);
  PopupMenu1->addAction(close);
}

// shareMode decides only whether the join link can be copied; Disconnect and Chat appear either
// way.
void TMainMenus::ShowStarted(bool shareMode) {
  actConnect->setVisible(false);
  actDisconnect->setVisible(true);
  actDisconnect->setEnabled(true);
  CopyJoinLink1->setEnabled(shareMode);
  Chat1->menuAction()->setVisible(true);
}

void TMainMenus::ShowIdle() {
  actConnect->setVisible(true);
  actDisconnect->setVisible(false);
  CopyJoinLink1->setEnabled(false);
  // Hiding the Document menu also disables its keys, so no document command stays reachable while
  // idle.
  ShowDocumentMenu(false);
  Chat1->menuAction()->setVisible(false);
}

void TMainMenus::ShowDocumentMenu(bool show) {
  Document1->menuAction()->setVisible(show);
  // A hidden menu's keys would still act: F5 would refresh a document from
  // the file list.
  for (QAction* action : Document1->actions()) action->setEnabled(show);
}

void TMainMenus::CheckHotTracking(bool on) { HotTracking1->setChecked(on); }

void TMainMenus::MarkUnreadChat(int count) {
  // Count 3 gives "Ch&at (3 new)" and "&Show Chat Window (3 new)". Zero or a negative count
  // restores the plain captions.
  const QString unread = count > 0 ? QStringLiteral(" (%1 new)").arg(count) : QString();
  Chat1->setTitle(QStringLiteral("Ch&at") + unread);
  ShowChatWindow1->setText(QStringLiteral("&Show Chat Window") + unread);
}

void TMainMenus::ShowLineCommands(const TMerovixLockType* lock) {
  // All four are hidden first, so each lock type shows only its own items. A null lock, like
  // qlLocked, shows none.
  for (QAction* item : {AddaNote1, RemoveNote1, HIghlightLine1, RemoveHighlight1}) item->setVisible(false);
  if (!lock) return;
  // qlNone offers Add a Note and Highlight Line. qlAnnotated offers only Remove Note, and
  // qlHighlighted only Remove Highlight.
  switch (*lock) {
    case qlAnnotated:
      RemoveNote1->setVisible(true);
      break;
    case qlNone:
      AddaNote1->setVisible(true);
      HIghlightLine1->setVisible(true);
      break;
    case qlHighlighted:
      RemoveHighlight1->setVisible(true);
      break;
    case qlLocked:
      break;
  }
}

}  // namespace merovix
