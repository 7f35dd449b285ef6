/*
 * Adds three commands to the Document menu, a View menu with tab switching and an Encoding
 * submenu, and close buttons on the tab widget, all wired once in the constructor. Work that needs
 * the rest of the window goes through THooks: setting status text, closing a tab, asking for a
 * path and finding the current editor. SetStatus, CloseTab and CurrentEditor are checked for
 * emptiness before each call. AskCopyPath is not checked, because the constructor fills it with a
 * save dialog when the caller left it empty. ReleaseAllMyLines and SaveCopyAs take the current
 * binding and do nothing when it is null.
 */
#include "ui/windows/EditingCommands.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFileDialog>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <utility>
#include <vector>

#include "collab/Proxy.h"
#include "collab/ReleaseLines.h"
#include "ui/editor/CodeEditor.h"
#include "ui/windows/DocumentCopy.h"
#include "ui/windows/MainMenus.h"
#include "ui/windows/MainWindow.h"

namespace merovix {

namespace {

// Settings key of the checkable Lock Lines as I Type action: read once when the action is built,
// written on each toggle.
const QString kLockAsYouTypeKey = QStringLiteral("Editing/LockLinesAsIType");

// Builds a fresh QSettings object on each call, on the user's native store, under the given
// organization and application names.
QSettings UserSettings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Merovix"), QStringLiteral("Merovix"));
}

// Gives an action a stable object name, plus icon text and a tooltip taken from the caption
// without its access-key marker.
void Name(QAction* action, const char* objectName, const QString& accessibleName) {
  action->setObjectName(QString::fromLatin1(objectName));
  // Assistive technology reads a menu item's text without its "&".
  action->setIconText(accessibleName);
  action->setToolTip(accessibleName);
}

}  // namespace

// Doubles each ampersand, so "R&D" becomes "R&&D" and the tab shows a single "&" with no access
// key.
QString TabCaption(const QString& name) {
  QString caption = name;
  return caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

TEditingCommands::TEditingCommands(QWidget& window, QMenuBar& bar, TMainMenus& menus, QTabWidget& pages,
                                   THooks hooks)
    : window_(window), pages_(pages), hooks_(std::move(hooks)) {
  QMenu& document = *menus.DocumentMenu();
  document.addSeparator();
  lockAsYouType_ = new QAction(QStringLiteral("Lock Lines as I &Type"), &window);
  Name(lockAsYouType_, "LockLinesAsIType1", QStringLiteral("Lock Lines as I Type"));
  lockAsYouType_->setCheckable(true);
  // Starts from the saved choice, or false when none was saved. setChecked runs before the toggled
  // connection exists, so loading never writes the setting back.
  lockAsYouType_->setChecked(UserSettings().value(kLockAsYouTypeKey, false).toBool());
  lockAsYouType_->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_L));
  QObject::connect(lockAsYouType_, &QAction::toggled, &window,
                   [](bool on) { UserSettings().setValue(kLockAsYouTypeKey, on); });
  document.addAction(lockAsYouType_);

  // Built by menus.Command, so its handler runs queued through the main window like the other menu
  // commands.
  QAction* release = menus.Command(QStringLiteral("Release &All My Lines"), "ReleaseAllMyLines1",
                                   &TMerovixMain::ReleaseAllMyLines1Click);
  release->setIconText(QStringLiteral("Release All My Lines"));
  release->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
  document.addAction(release);

  QAction* copy = menus.Command(QStringLiteral("Save Cop&y As..."), "SaveCopyAs1", &TMerovixMain::SaveCopyAs1Click);
  copy->setIconText(QStringLiteral("Save Copy As"));
  copy->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  document.addAction(copy);
  // The menu's keys follow the menu (TMainMenus::ShowDocumentMenu).
  const bool live = document.menuAction()->isVisible();
  for (QAction* action : {lockAsYouType_, release, copy}) action->setEnabled(live);

  BuildViewMenu(bar);
  InstallTabs();
  // Filled last, and only when the caller gave no hook, so a caller's own AskCopyPath is left in
  // place.
  if (!hooks_.AskCopyPath)
    hooks_.AskCopyPath = [this](const QString& suggested) {
      return QFileDialog::getSaveFileName(&window_, QStringLiteral("Save Copy As"), suggested);
    };
}

bool TEditingCommands::LockAsYouType() const { return lockAsYouType_->isChecked(); }

void TEditingCommands::BuildViewMenu(QMenuBar& bar) {
  auto* view = new QMenu(QStringLiteral("&View"), &bar);
  view->setObjectName(QStringLiteral("View1"));
  // Before "Chat", after "Document".
  QAction* before = nullptr;
  // Without a Chat1 menu, before stays null and insertMenu appends View at the end of the bar.
  if (auto* chat = bar.findChild<QMenu*>(QStringLiteral("Chat1"))) before = chat->menuAction();
  bar.insertMenu(before, view);

  auto* next = new QAction(QStringLiteral("&Next Tab"), &window_);
  Name(next, "NextTab1", QStringLiteral("Next Tab"));
  next->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)});
  auto* previous = new QAction(QStringLiteral("&Previous Tab"), &window_);
  Name(previous, "PreviousTab1", QStringLiteral("Previous Tab"));
  // The menu shows the first key, so it is the one people press; X delivers
  // it as Backtab, which the second answers.
  previous->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)});
  for (QAction* action : {next, previous}) {
    // Window-wide, also while an editor has the focus.
    action->setShortcutContext(Qt::WindowShortcut);
    // Added to the window as well as to the View menu, so the key reaches the action wherever the
    // focus is in the window.
    window_.addAction(action);
    view->addAction(action);
  }
  QObject::connect(next, &QAction::triggered, &window_, [this] { SwitchTab(1); });
  QObject::connect(previous, &QAction::triggered, &window_, [this] { SwitchTab(-1); });
  view->addSeparator();
  // The Encoding submenu comes after the separator, below the two tab commands.
  BuildEncodingMenu(*view);
}

void TEditingCommands::BuildEncodingMenu(QMenu& view) {
  QMenu* menu = view.addMenu(QStringLiteral("&Encoding"));
  menu->setObjectName(QStringLiteral("Encoding1"));
  // The group makes the checkable encodings exclusive: checking one unchecks the others.
  auto* group = new QActionGroup(menu);
  std::vector<std::pair<QAction*, TTextEncoding>> items;
  for (const TEncodingChoice& choice : EncodingChoices()) {
    QAction* item = menu->addAction(QString::fromLatin1(choice.Caption));
    item->setObjectName(QString::fromLatin1(choice.Name));
    item->setCheckable(true);
    group->addAction(item);
    const TTextEncoding encoding = choice.Encoding;
    items.emplace_back(item, encoding);
    // item is captured so the status text uses the caption without "&". For example, a caption
    // "&UTF-8" would report "Shown as UTF-8."
    QObject::connect(item, &QAction::triggered, &window_, [this, encoding, item] {
      TCodeEditor* editor = hooks_.CurrentEditor ? hooks_.CurrentEditor() : nullptr;
      if (!editor) return;
      editor->SetEncoding(encoding);
      if (hooks_.SetStatus) hooks_.SetStatus(QStringLiteral("Shown as %1.").arg(item->text().remove(QLatin1Char('&'))));
    });
  }
  // The current document's encoding is checked; without one nothing can be chosen.
  QObject::connect(menu, &QMenu::aboutToShow, menu, [this, items] {
    TCodeEditor* editor = hooks_.CurrentEditor ? hooks_.CurrentEditor() : nullptr;
    for (const auto& [item, encoding] : items) {
      item->setEnabled(editor != nullptr);
      item->setChecked(editor && editor->Encoding() == encoding);
    }
  });
}

void TEditingCommands::SwitchTab(int step) {
  const int count = pages_.count();
  // With one page there is nothing to switch to, and a hidden tab widget does not change page.
  if (count < 2 || !pages_.isVisible()) return;
  // Wraps both ways. With 3 pages at index 0 and step -1, (0 - 1) % 3 is -1 in C++; adding 3 and
  // taking % 3 gives 2, the last page. At index 2 with step 1, 3 % 3 gives 0.
  pages_.setCurrentIndex(((pages_.currentIndex() + step) % count + count) % count);
  // The page's editor (or what last had the focus on the page) takes the
  // keys from now on.
  QWidget* page = pages_.currentWidget();
  if (!page) return;
  // findChild searches the whole page, so an editor nested inside other widgets still gets the
  // focus.
  if (auto* editor = page->findChild<TCodeEditor*>())
    editor->setFocus();
  else if (QWidget* last = page->focusWidget())
    last->setFocus();
  else
    pages_.tabBar()->setFocus();
}

void TEditingCommands::InstallTabs() {
  // Gives every tab a close button; the loop below then takes the one off page 0.
  pages_.setTabsClosable(true);
  // The "Shared" page stays.
  for (QTabBar::ButtonPosition side : {QTabBar::LeftSide, QTabBar::RightSide})
    if (QWidget* button = pages_.tabBar()->tabButton(0, side)) {
      pages_.tabBar()->setTabButton(0, side, nullptr);
      // setTabButton with nullptr only detaches the button; deleteLater frees it once control is
      // back in the event loop.
      button->deleteLater();
    }
  QObject::connect(&pages_, &QTabWidget::tabCloseRequested, &window_, [this](int index) {
    // Index 0 is never passed on, so a close request for the Shared page is ignored.
    if (index > 0 && hooks_.CloseTab) hooks_.CloseTab(index);
  });
}

void TEditingCommands::ReleaseAllMyLines(TMerovixProxy* binding) {
  if (!binding) return;
  const int released = ReleaseAllHeldLines(*binding);
  // The singular text is used only for exactly 1. Both 0 and 2 take the plural form, for example
  // "Released 0 lines."
  if (hooks_.SetStatus)
    hooks_.SetStatus(released == 1 ? QStringLiteral("Released 1 line.")
                                   : QStringLiteral("Released %1 lines.").arg(released));
}

void TEditingCommands::SaveCopyAs(TMerovixProxy* binding, const QString& documentName,
                                  const std::optional<TLineStyle>& style) {
  if (!binding) return;
  // The document's name is offered as the suggestion; an empty answer means cancel and ends here
  // with nothing written.
  const QString path = hooks_.AskCopyPath(documentName);
  if (path.isEmpty()) return;
  // WriteDocumentCopy returns an empty string on success, or else a message that is shown below.
  // Without a known style, a default TLineStyle is used.
  const QString failure = WriteDocumentCopy(path, EditorLines(*binding->Editor), style.value_or(TLineStyle{}));
  if (!failure.isEmpty()) {
    // A modal warning with the failed path; no status text follows a failure.
    QMessageBox::warning(&window_, QApplication::applicationDisplayName(),
                         QStringLiteral("The copy could not be saved to %1: %2").arg(path, failure));
    return;
  }
  if (hooks_.SetStatus) hooks_.SetStatus(QStringLiteral("Saved a copy as %1.").arg(path));
}

}  // namespace merovix
