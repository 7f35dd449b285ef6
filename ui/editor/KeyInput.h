#pragma once
// The code editor's keyboard: every key reaches the binding's key filter
// before the widget acts on it, and every character it types the character
// filter; a cancelled key or character does nothing at all. Ctrl+Backspace
// and Ctrl+Delete stay within the caret's line; Shift+F10 opens the context
// menu as the Menu key does.
class QKeyEvent;
class QInputMethodEvent;
class QsciCommandSet;

namespace merovix {

class TBindingFilter;
class TEditorMenu;
class TSciDocument;
class TSciView;

class TKeyInput {
 public:
  TKeyInput(TBindingFilter& Filter, TEditorMenu& Menu, TSciDocument& Document, TSciView& View)
      : filter_(Filter), menu_(Menu), document_(Document), view_(View) {}

  // Removes the widget's key bindings the key filter cannot judge.
  static void RemoveUnjudgedKeyBindings(QsciCommandSet& Commands);

  // Each is called before the widget sees the event: true when the event
  // was dealt with here (cancelled or done), so the widget must not act on it.
  bool KeyPress(QKeyEvent& Event);
  bool InputMethod(QInputMethodEvent& Event);

 private:
  TBindingFilter& filter_;
  TEditorMenu& menu_;
  TSciDocument& document_;
  TSciView& view_;
};

}  // namespace merovix
