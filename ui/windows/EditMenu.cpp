/*
 * Builds the nine Edit actions once, each with a key and a run function that acts on whatever
 * editor the CurrentEditor callback returns when the command runs. AddTo puts these same QAction
 * objects into any number of menus and hooks each menu's aboutToShow to Update. Update sets every
 * action's enabled state from the current editor, so all menus holding the actions share one
 * state. The constructor must fill the action pointers before AddTo adds them.
 */
#include "ui/windows/EditMenu.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>

#include "ui/editor/CodeEditor.h"
#include "ui/editor/EditCommands.h"

namespace merovix {

TEditMenu::TEditMenu(QWidget& Owner, std::function<TCodeEditor*()> CurrentEditor)
    : owner_(Owner), currentEditor_(std::move(CurrentEditor)) {
  // The outer lambda runs once per action and captures the command code by value. The inner one
  // runs on each trigger and hands the editor and code to RunEditCommand.
  const auto edit = [](TEditCommand C) { return [C](TCodeEditor& E) { RunEditCommand(E, C); }; };
  Undo = Command(QStringLiteral("&Undo"), "Undo1", QKeySequence(Qt::CTRL | Qt::Key_Z), edit(TEditCommand::Undo));
  Redo = Command(QStringLiteral("&Redo"), "Redo1", QKeySequence(Qt::CTRL | Qt::Key_Y), edit(TEditCommand::Redo));
  Cut = Command(QStringLiteral("Cu&t"), "Cut1", QKeySequence(Qt::CTRL | Qt::Key_X), edit(TEditCommand::Cut));
  Copy = Command(QStringLiteral("&Copy"), "Copy1", QKeySequence(Qt::CTRL | Qt::Key_C), edit(TEditCommand::Copy));
  Paste = Command(QStringLiteral("&Paste"), "Paste1", QKeySequence(Qt::CTRL | Qt::Key_V), edit(TEditCommand::Paste));
  SelectAll = Command(QStringLiteral("Select &All"), "SelectAll1", QKeySequence(Qt::CTRL | Qt::Key_A),
                      edit(TEditCommand::SelectAll));
  Find = Command(QStringLiteral("&Find..."), "Find1", QKeySequence(Qt::CTRL | Qt::Key_F),
                 [](TCodeEditor& E) { E.SearchBars().OpenFind(false); });
  Replace = Command(QStringLiteral("R&eplace..."), "Replace1", QKeySequence(Qt::CTRL | Qt::Key_H),
                    [](TCodeEditor& E) { E.SearchBars().OpenFind(true); });
  GoToLine = Command(QStringLiteral("&Go to Line..."), "GoToLine1", QKeySequence(Qt::CTRL | Qt::Key_G),
                     [](TCodeEditor& E) { E.SearchBars().OpenGoToLine(); });
  // This replaces the single shortcut that Command set. Ctrl+Y stays first, so it is the key the
  // menu shows, and Ctrl+Shift+Z also answers.
  Redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
  // Nothing to act on until a menu opens over a document.
  for (QAction* action : {Undo, Redo, Cut, Copy, Paste, SelectAll, Find, Replace, GoToLine}) action->setEnabled(false);
}

QAction* TEditMenu::Command(const QString& Caption, const char* ObjectName, const QKeySequence& Key,
                            std::function<void(TCodeEditor&)> Run) {
  // Parented to the owner widget, which deletes the action with itself; the menus only list it.
  auto* action = new QAction(Caption, &owner_);
  action->setObjectName(QString::fromLatin1(ObjectName));
  action->setShortcut(Key);
  // Shown in the menu; the editor takes the key itself (see the header).
  action->setShortcutContext(Qt::WidgetShortcut);
  // Run once the trigger has returned, as the window's other commands.
  QObject::connect(
      action, &QAction::triggered, &owner_,
      [this, Run] {
        // The editor is looked up when the queued call runs, not when the trigger fired. If the
        // document's tab closed in between, this yields nullptr and nothing happens.
        if (TCodeEditor* editor = currentEditor_()) Run(*editor);
      },
      Qt::QueuedConnection);
  return action;
}

void TEditMenu::AddTo(QMenu& Menu) {
  Menu.addAction(Undo);
  Menu.addAction(Redo);
  Menu.addSeparator();
  Menu.addAction(Cut);
  Menu.addAction(Copy);
  Menu.addAction(Paste);
  Menu.addSeparator();
  Menu.addAction(SelectAll);
  Menu.addSeparator();
  Menu.addAction(Find);
  Menu.addAction(Replace);
  Menu.addAction(GoToLine);
  // Connected once per menu, so each menu that holds the actions refreshes them as it opens. With
  // the owner as context, the connection ends when the owner is destroyed.
  QObject::connect(&Menu, &QMenu::aboutToShow, &owner_, [this] { Update(); });
}

void TEditMenu::Update() {
  // One lookup serves all nine actions; a null editor disables every one of them.
  TCodeEditor* editor = currentEditor_();
  const auto enable = [editor](QAction* Action, TEditCommand Command) {
    Action->setEnabled(editor && EditCommandEnabled(*editor, Command));
  };
  enable(Undo, TEditCommand::Undo);
  enable(Redo, TEditCommand::Redo);
  enable(Cut, TEditCommand::Cut);
  enable(Copy, TEditCommand::Copy);
  enable(Paste, TEditCommand::Paste);
  enable(SelectAll, TEditCommand::SelectAll);
  // These three depend only on the editor having text: an editor with zero lines leaves them off.
  for (QAction* action : {Find, Replace, GoToLine}) action->setEnabled(editor && editor->LineCount() > 0);
}

}  // namespace merovix
