#pragma once
// The code editor as assistive technology (AT-SPI on Linux) sees it: a
// multi-line editable text whose offsets are UTF-16 code units, as Qt's
// accessibility counts them.
//
// QScintilla's own interface converts positions by walking the document from
// its start, and once anything has asked for it (a focus change is enough) it
// does so after every caret move: tens of milliseconds per keystroke at the
// end of a 100,000-line document, whether or not a screen reader runs. This
// one asks Scintilla to keep a UTF-16 index of its lines, so that a
// conversion costs a lookup plus the length of one line, and it only works
// while accessibility is active.
//
// Text is read, the caret moved and text selected through it; it offers no
// editing interface: text changes only by keys, which the binding's key
// filter judges.
#include <QAccessibleWidget>

#include "ui/editor/ScintillaCalls.h"

namespace merovix {

class TCodeEditor;

class TEditorAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit TEditorAccessible(TCodeEditor* Editor);

  // Installed once by the editor: answers for TCodeEditor before QScintilla's
  // factory is asked for its base class.
  static QAccessibleInterface* Factory(const QString& ClassName, QObject* Object);

  void* interface_cast(QAccessible::InterfaceType Type) override;
  QAccessible::State state() const override;

  // ---- QAccessibleTextInterface ----
  void selection(int SelectionIndex, int* StartOffset, int* EndOffset) const override;
  int selectionCount() const override;
  void addSelection(int StartOffset, int EndOffset) override;
  void removeSelection(int SelectionIndex) override;
  void setSelection(int SelectionIndex, int StartOffset, int EndOffset) override;
  int cursorPosition() const override;
  void setCursorPosition(int Position) override;
  QString text(int StartOffset, int EndOffset) const override;
  // Line, paragraph (a line) and character boundaries are looked up in the
  // offset's line alone; word and sentence boundaries within the line too.
  QString textBeforeOffset(int Offset, QAccessible::TextBoundaryType Type, int* StartOffset,
                           int* EndOffset) const override;
  QString textAfterOffset(int Offset, QAccessible::TextBoundaryType Type, int* StartOffset,
                          int* EndOffset) const override;
  QString textAtOffset(int Offset, QAccessible::TextBoundaryType Type, int* StartOffset,
                       int* EndOffset) const override;
  int characterCount() const override;
  QRect characterRect(int Offset) const override;
  int offsetAtPoint(const QPoint& Point) const override;
  void scrollToSubstring(int StartIndex, int EndIndex) override;
  QString attributes(int Offset, int* StartOffset, int* EndOffset) const override;

  using QAccessibleWidget::text;

 private:
  TCodeEditor* Editor() const;
  TSciDocument Document() const;
  TSciView View() const;
};

}  // namespace merovix
