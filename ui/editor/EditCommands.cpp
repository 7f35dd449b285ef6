/*
 * Runs the edit menu's commands by sending the editor a Ctrl+key press and release, so each
 * command passes the same key filter as a typed shortcut. EditCommandEnabled sets menu state from
 * the binding's callbacks where they are set, and from the widget's own state otherwise.
 */
#include "ui/editor/EditCommands.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>

#include "ui/editor/CodeEditor.h"

namespace merovix {

namespace {

int KeyOf(TEditCommand Command) {
  switch (Command) {
    case TEditCommand::Undo: return Qt::Key_Z;
    case TEditCommand::Redo: return Qt::Key_Y;
    case TEditCommand::Cut: return Qt::Key_X;
    case TEditCommand::Copy: return Qt::Key_C;
    case TEditCommand::Paste: return Qt::Key_V;
    case TEditCommand::SelectAll: return Qt::Key_A;
  }
  // Reached only for a value outside the listed commands; the caller then sends a key code of 0.
  return 0;
}

// Whether the user may change every row from First to Last.
bool RowsHeld(const TCodeEditor& Editor, int First, int Last) {
  // Without an OnRowHeld callback, every row counts as changeable.
  if (!Editor.OnRowHeld) return true;
  for (int row = First; row <= Last; ++row)
    if (!Editor.OnRowHeld(row)) return false;
  return true;
}

bool SelectionHeld(const TCodeEditor& Editor) {
  const auto [first, last] = Editor.SelectedRows();
  return RowsHeld(Editor, first, last);
}

}  // namespace

bool EditCommandEnabled(TCodeEditor& Editor, TEditCommand Command) {
  // An editor with no lines, as after ClearAll, enables no command, not even Select All.
  if (Editor.LineCount() == 0) return false;
  switch (Command) {
    // OnCanUndo takes false to ask about undo and true to ask about redo.
    case TEditCommand::Undo: return Editor.OnCanUndo ? Editor.OnCanUndo(false) : Editor.CanUndo();
    case TEditCommand::Redo: return Editor.OnCanUndo ? Editor.OnCanUndo(true) : Editor.CanRedo();
    case TEditCommand::Cut: return Editor.HasSelection() && SelectionHeld(Editor);
    case TEditCommand::Copy: return Editor.HasSelection();
    case TEditCommand::Paste:
      // A paste also needs non-empty clipboard text, and every selected row must be changeable.
      return Editor.CanPaste() && !QGuiApplication::clipboard()->text().isEmpty() && SelectionHeld(Editor);
    case TEditCommand::SelectAll: return true;
  }
  return false;
}

void RunEditCommand(TCodeEditor& Editor, TEditCommand Command) {
  Editor.setFocus(Qt::OtherFocusReason);
  QKeyEvent press(QEvent::KeyPress, KeyOf(Command), Qt::ControlModifier);
  QCoreApplication::sendEvent(&Editor, &press);
  QKeyEvent release(QEvent::KeyRelease, KeyOf(Command), Qt::ControlModifier);
  QCoreApplication::sendEvent(&Editor, &release);
}

}  // namespace merovix
