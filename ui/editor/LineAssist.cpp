/*
 * Wraps one editor's key-down, key-press and gutter-click notifications so the binding's handler
 * runs first and the assist then explains a refusal, or locks the line for typing. An event filter
 * on the editor and its viewport sets keyPending_ when a key or input-method event arrives, so the
 * next filter question counts as typing; a mouse press clears the flag. Hints go out through
 * hooks_.ShowHint. CaretChanged is emitted on caret moves, gutter clicks and viewport paints, so
 * that CaretPlace and CaretLineHolder can be read again.
 */
#include "ui/editor/LineAssist.h"

#include <QHelpEvent>
#include <QToolTip>
#include <algorithm>

#include "collab/Plugin.h"
#include "collab/Proxy.h"
#include "ui/editor/CodeEditor.h"
#include "ui/editor/VirtualKeys.h"

namespace merovix {

namespace {

constexpr char kObjectName[] = "LineAssist";

}  // namespace

bool KeyMayChangeText(int Key) {
  // Every key from vk::Prior to vk::Down is treated as navigation, so it can never start a lock or
  // a hint.
  if (Key >= vk::Prior && Key <= vk::Down) return false;
  switch (Key) {
    case vkey::Shift:
    case vkey::Control:
    case vkey::Menu:
    case vk::Escape:
    case 19:   // Pause
    case 20:   // Caps Lock
    case 91:   // the left and right Windows keys, the application key
    case 92:
    case 93:
    case 144:  // Num Lock, Scroll Lock
    case 145:
      return false;
    default:
      return !(Key >= 112 && Key <= 135);  // F1 to F24
  }
}

TLineAssist::TLineAssist(TCodeEditor& Editor, TMerovixProxy& Binding, TLineAssistHooks Hooks)
    : QObject(&Editor), editor_(Editor), binding_(Binding), hooks_(std::move(Hooks)) {
  setObjectName(QString::fromLatin1(kObjectName));
  // Each earlier handler is captured by value before it is replaced, so the binding's handler
  // still runs inside the assist's own.
  TKeyDownEvent keyDown = Editor.OnKeyDown;
  Editor.OnKeyDown = [this, keyDown](int& Key, TShiftState Shift) { KeyDown(keyDown, Key, Shift); };
  TKeyPressEvent keyPress = Editor.OnKeyPress;
  Editor.OnKeyPress = [this, keyPress](int& Key) { KeyPress(keyPress, Key); };
  TGutterClickEvent gutterClick = Editor.OnGutterClick;
  Editor.OnGutterClick = [this, gutterClick](int Row) { GutterClick(gutterClick, Row); };
  // Key events arrive at the editor, while paints and tooltips arrive at its viewport, so both
  // need the filter.
  Editor.installEventFilter(this);
  Editor.viewport()->installEventFilter(this);
  connect(&Editor, &QsciScintilla::cursorPositionChanged, this, [this] { emit CaretChanged(); });
}

// The constructor names the assist and makes it the editor's child, so a search by that name among
// direct children finds it.
TLineAssist* TLineAssist::Of(const TCodeEditor* Editor) {
  return Editor ? Editor->findChild<TLineAssist*>(QString::fromLatin1(kObjectName), Qt::FindDirectChildrenOnly)
                : nullptr;
}

// The binding detaches from the editor's notifications when it goes.
bool TLineAssist::Bound() const { return static_cast<bool>(editor_.OnSpecialLineColors); }

void TLineAssist::KeyDown(const TKeyDownEvent& Binding, int& Key, TShiftState Shift) {
  // The flag is read and cleared at once, so only the first filter question after a key event is
  // treated as typing.
  const bool typed = keyPending_;
  keyPending_ = false;
  const int asked = Key;
  // The binding refuses by setting Key to 0. A non-zero Key means the key passed, and clearing
  // lastHinted_ lets a later refusal on the same line hint again.
  if (Binding) Binding(Key, Shift);
  if (!typed) return;
  if (Key != 0) {
    lastHinted_ = NullGUID;
    return;
  }
  if (!KeyMayChangeText(asked)) return;
  // After a successful lock, the original key is put back and the binding is asked again. If it
  // still refuses, the code falls through to the hint.
  if (LockForTyping()) {
    Key = asked;
    if (Binding) Binding(Key, Shift);
    if (Key != 0) return;
  }
  Hint(RefusedRow(asked), false);
}

void TLineAssist::KeyPress(const TKeyPressEvent& Binding, int& Key) {
  // Characters a key event types follow its key-down, which said all there
  // is to say; an input method's text comes without one.
  const bool typed = keyPending_;
  keyPending_ = false;
  const int asked = Key;
  if (Binding) Binding(Key);
  if (!typed || Key != 0) return;
  if (LockForTyping()) {
    Key = asked;
    if (Binding) Binding(Key);
    if (Key != 0) return;
  }
  // Passing 0 means no neighbouring line is blamed, since a typed character never joins lines.
  Hint(RefusedRow(0), false);
}

bool TLineAssist::LockForTyping() {
  if (!hooks_.LockAsYouType || !hooks_.LockAsYouType()) return false;
  const int row = editor_.CaretRow();
  const auto [first, last] = editor_.SelectedRows();
  // Locking is done only when the caret's row is the whole selection.
  if (first != row || last != row) return false;  // a selection over other lines stays refused
  const TMerovixLineLock* lock = RowLock(*binding_.Manager, row);
  if (!lock || lock->LockType != qlNone) return false;
  binding_.ToggleLockAtCaret();
  // The lock is read again after the toggle, so the result says whether the user now holds the
  // line rather than assuming the toggle took effect.
  return HeldBy(RowLock(*binding_.Manager, row), binding_.UserID);
}

int TLineAssist::RefusedRow(int Key) const {
  const int caret = editor_.CaretRow();
  std::vector<int> rows{caret};
  const auto [first, last] = editor_.SelectedRows();
  for (int row = first; row <= last; ++row) rows.push_back(row);
  // Backspace and Delete may join the line above or below.
  if (Key == vk::Back) rows.push_back(caret - 1);
  if (Key == vk::Delete) rows.push_back(caret + 1);
  // Rows are tried in order: the caret's row, each selected row, then the neighbour of Backspace
  // or Delete. Rows outside 1 to LineCount are skipped. With the caret on held row 5, Backspace
  // blames row 4 when the user does not hold it.
  for (const int row : rows)
    if (row >= 1 && row <= editor_.LineCount() && !HeldBy(RowLock(*binding_.Manager, row), binding_.UserID))
      return row;
  return caret;
}

void TLineAssist::Hint(int Row, bool Always) {
  const TMerovixLineLock* lock = RowLock(*binding_.Manager, Row);
  const std::string hint = RefusedLineHint(Row, lock, binding_.UserID, hooks_.NameOf);
  if (hint.empty()) return;
  const TGUID line = lock ? lock->LineID : NullGUID;
  // Lines without a lock record have a null ID and are hinted every time; Always (gutter clicks)
  // bypasses the once-per-line check.
  if (!Always && !line.IsNull() && line == lastHinted_) return;  // once per line
  lastHinted_ = line;
  if (hooks_.ShowHint) hooks_.ShowHint(QString::fromStdString(hint));
}

void TLineAssist::GutterClick(const TGutterClickEvent& Binding, int Row) {
  const TMerovixLineLock* lock = RowLock(*binding_.Manager, Row);
  // A free line locks and a line the user holds is released; the other
  // states stay as they are, and the user hears why.
  const bool stays = lock && lock->LockType != qlNone && !HeldBy(lock, binding_.UserID);
  if (Binding) Binding(Row);
  if (stays) Hint(Row, true);
  emit CaretChanged();
}

QString TLineAssist::CaretPlace() const {
  const long caret = editor_.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
  const long column = editor_.SendScintilla(QsciScintillaBase::SCI_GETCOLUMN, static_cast<unsigned long>(caret));
  // SCI_GETCOLUMN counts from 0, so 1 is added to show it from 1.
  return QStringLiteral("Ln %1, Col %2").arg(editor_.CaretRow()).arg(column + 1);
}

QString TLineAssist::CaretLineHolder() const {
  if (!Bound()) return {};
  const TMerovixLineLock* lock = RowLock(*binding_.Manager, editor_.CaretRow());
  return QString::fromStdString(LineHolderText(lock, binding_.UserID, hooks_.NameOf, false));
}

QString TLineAssist::GutterTip(int Row) const {
  if (!Bound() || Row < 1 || Row > editor_.LineCount()) return {};
  const TMerovixLineLock* lock = RowLock(*binding_.Manager, Row);
  return QString::fromStdString(LineHolderText(lock, binding_.UserID, hooks_.NameOf, true));
}

bool TLineAssist::eventFilter(QObject* Watched, QEvent* Event) {
  switch (Event->type()) {
    case QEvent::KeyPress:
    case QEvent::InputMethod:
      // Only the editor's own key events set the flag, and only mouse presses clear it, because
      // mouse presses also ask the filter but never type.
      if (Watched == &editor_) keyPending_ = true;
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      keyPending_ = false;
      break;
    case QEvent::Paint:
      // A lock may have changed: the binding repaints the rows it changes.
      if (Watched == editor_.viewport()) emit CaretChanged();
      break;
    case QEvent::ToolTip: {
      if (Watched != editor_.viewport()) break;
      auto& help = static_cast<QHelpEvent&>(*Event);
      // Only tooltips over the gutter are answered here; the others go on to the default handling.
      if (help.pos().x() >= editor_.GutterWidth()) break;
      const QString tip = GutterTip(editor_.RowAtPixel(help.pos().x(), help.pos().y()));
      // An empty tip hides any tooltip already shown, and the event is consumed either way.
      if (tip.isEmpty())
        QToolTip::hideText();
      else
        QToolTip::showText(help.globalPos(), tip, editor_.viewport());
      return true;
    }
    default:
      break;
  }
  return QObject::eventFilter(Watched, Event);
}

}  // namespace merovix
