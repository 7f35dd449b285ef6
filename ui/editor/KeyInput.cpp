#include "ui/editor/KeyInput.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>

#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include "ui/editor/BindingFilter.h"
#include "ui/editor/EditorMenu.h"
#include "ui/editor/VirtualKeys.h"
#include "ui/editor/WordDelete.h"

namespace merovix {

// Key bindings the key filter cannot judge: they change a line other than
// the caret's (transpose), or look like another key (Alt+Backspace undoes).
// Ctrl+Backspace and Ctrl+Delete are ours (DeleteWordWithinLine).
// Ctrl+L locks and unlocks the caret's line: the editor leaves it to the
// window (a key the editor binds is taken before the window's shortcuts).
void TKeyInput::RemoveUnjudgedKeyBindings(QsciCommandSet& Commands) {
  for (QsciCommand* command : Commands.commands()) {
    switch (command->command()) {
      case QsciCommand::LineCut:
      case QsciCommand::LineTranspose:
      case QsciCommand::DeleteWordLeft:
      case QsciCommand::DeleteWordRight:
        command->setKey(0);
        command->setAlternateKey(0);
        break;
      case QsciCommand::Undo:
        command->setAlternateKey(0);
        break;
      default:
        break;
    }
  }
}

bool TKeyInput::KeyPress(QKeyEvent& Event) {
  Event.accept();
  if (Event.key() == Qt::Key_F10 && (Event.modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
    // As in the desktop's other editors; Qt makes a context menu event of
    // the Menu key only.
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint(), Event.modifiers());
    menu_.Open(menu);
    return true;
  }
  if (!filter_.KeyPasses(VirtualKeyOf(Event.key(), Event.modifiers()), ShiftStateOf(Event.modifiers()))) return true;
  for (const int character : TypedCharacters(Event))
    if (!filter_.CharacterPasses(character)) return true;
  const bool ctrlOnly =
      (Event.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) == Qt::ControlModifier;
  if (ctrlOnly && (Event.key() == Qt::Key_Backspace || Event.key() == Qt::Key_Delete)) {
    DeleteWordWithinLine(document_, view_, Event.key() == Qt::Key_Backspace);
    return true;
  }
  return false;
}

bool TKeyInput::InputMethod(QInputMethodEvent& Event) {
  const QString typed = Event.commitString().isEmpty() ? Event.preeditString() : Event.commitString();
  for (const char32_t character : typed.toUcs4()) {
    if (!filter_.CharacterPasses(static_cast<int>(character))) {
      Event.accept();
      return true;
    }
  }
  return false;
}

}  // namespace merovix
