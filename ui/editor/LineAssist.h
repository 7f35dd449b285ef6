#pragma once
// Typing that explains itself, for one document's editor: a key or a gutter
// click that cannot change a line says why in the status bar (once per line
// for keys: a held-down key does not repeat it), "Lock Lines as I Type"
// locks a free line on the first key that would change it and lets that key
// do its work, the gutter's tooltip names a line's holder and a note's
// author, and the caret's place ("Ln 34, Col 2") and its line's holder are
// told whenever they change.
//
// Made after the document's binding, over the binding's notifications of the
// editor (it runs them first); a child of the editor. The binding must not
// be replaced while the assist lives (the window keeps one binding per
// editor for the editor's whole life).
#include <QObject>
#include <QString>
#include <functional>
#include <string>

#include "collab/EditorInterface.h"
#include "core/Guid.h"
#include "ui/editor/LineHints.h"

namespace merovix {

class TCodeEditor;
class TMerovixProxy;

struct TLineAssistHooks {
  // Shows a hint in the status bar.
  std::function<void(const QString& Hint)> ShowHint;
  TUserNameOf NameOf;
  // Whether "Lock Lines as I Type" is on.
  std::function<bool()> LockAsYouType;
};

class TLineAssist : public QObject {
  Q_OBJECT

 public:
  TLineAssist(TCodeEditor& Editor, TMerovixProxy& Binding, TLineAssistHooks Hooks);

  // The assist of an editor, or nullptr.
  static TLineAssist* Of(const TCodeEditor* Editor);

  // "Ln 34, Col 2": the caret's row and its column as shown (a tab counts
  // to the next tab stop), both from 1.
  QString CaretPlace() const;
  // Who has the caret's line ("Held by bob"); empty without a line there.
  QString CaretLineHolder() const;
  // The gutter's tooltip for a row; empty for a row without a line.
  QString GutterTip(int Row) const;

 signals:
  // The caret moved, or a line's lock may have changed: CaretPlace and
  // CaretLineHolder may tell something new.
  void CaretChanged();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void KeyDown(const TKeyDownEvent& Binding, int& Key, TShiftState Shift);
  void KeyPress(const TKeyPressEvent& Binding, int& Key);
  void GutterClick(const TGutterClickEvent& Binding, int Row);
  // Locks the caret's line when it is free and the option is on; true when it did.
  bool LockForTyping();
  // The first row the refused key would have changed that the user does not hold.
  int RefusedRow(int Key) const;
  void Hint(int Row, bool Always);
  bool Bound() const;

  TCodeEditor& editor_;
  TMerovixProxy& binding_;
  TLineAssistHooks hooks_;
  // A key or character event is being delivered: the filter's next question
  // is that key's (the mouse asks the filter too, but never types).
  bool keyPending_ = false;
  TGUID lastHinted_;  // the line of the last key hint; null after a key passed
};

// Whether a key (virtual-key code) would change text if the filter let it
// through: not a modifier, function, lock or navigation key, nor Escape.
bool KeyMayChangeText(int Key);

}  // namespace merovix
