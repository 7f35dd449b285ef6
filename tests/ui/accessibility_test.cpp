// What assistive technology finds: the editor's own accessible text (UTF-16
// offsets over the editor's UTF-8 bytes, no editing behind the key filter's
// back) and the names of the dialogs' controls.
#include <gtest/gtest.h>

#include <QAccessible>

#include "ui/editor/EditorAccessible.h"
#include "ui/dialogs/AddNoteForm.h"
#include "ui/dialogs/SyncFileForm.h"
#include "ui_test_support.h"

namespace merovix {
namespace {

using ui_test::EnsureWidgetApp;

TEST(EditorAccessibility, TextInUtf16OffsetsOverTheEditorsBytes) {
  EnsureWidgetApp();
  TCodeEditor editor;
  editor.show();
  editor.InsertLine(0, "a\xc3\xa9\xe2\x82\xac");      // a é €
  editor.InsertLine(1, "\xf0\x9d\x84\x9e" "b c");      // 𝄞b c, a surrogate pair in UTF-16
  editor.InsertLine(2, "hello world");

  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&editor);
  // The dynamic_cast checks that the editor's own accessible class answers, not a generic Qt one.
  ASSERT_NE(dynamic_cast<TEditorAccessible*>(iface), nullptr);
  EXPECT_EQ(iface->role(), QAccessible::EditableText);
  EXPECT_EQ(iface->text(QAccessible::Name), "Code editor");
  EXPECT_EQ(iface->editableTextInterface(), nullptr);  // text changes only by filtered keys
  QAccessibleTextInterface* text = iface->textInterface();
  ASSERT_NE(text, nullptr);

  // Lines are joined by '\n', one offset each. The offsets are: "aé€" 0 to 2, newline 3, the pair
  // 4 and 5, "b c" 6 to 8, newline 9, "hello" 10 to 14, space 15, "world" 16 to 20, so there are
  // 21 in all.
  const QString whole = QString::fromUtf8("a\xc3\xa9\xe2\x82\xac\n\xf0\x9d\x84\x9e" "b c\nhello world");
  EXPECT_EQ(text->characterCount(), whole.size());
  EXPECT_EQ(text->text(0, text->characterCount()), whole);
  // Offsets 4 to 7 cover the surrogate pair and "b".
  EXPECT_EQ(text->text(4, 7), whole.mid(4, 3));

  // The caret before "b": byte 4 of line 1, offset 3 + 1 + 2.
  editor.SendScintilla(QsciScintillaBase::SCI_SETEMPTYSELECTION,
                       static_cast<unsigned long>(editor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, 1ul) + 4));
  EXPECT_EQ(text->cursorPosition(), 6);
  text->setCursorPosition(16);  // before "world"
  EXPECT_EQ(editor.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS),
            editor.SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, 2ul) + 6);

  int start = 0, end = 0;
  // The line at offset 6 includes its newline: units 4 to 9, with end 10 at the start of the next
  // line.
  EXPECT_EQ(text->textAtOffset(6, QAccessible::LineBoundary, &start, &end), whole.mid(4, 6));
  EXPECT_EQ(start, 4);
  EXPECT_EQ(end, 10);
  EXPECT_EQ(text->textAtOffset(18, QAccessible::WordBoundary, &start, &end), "world");
  EXPECT_EQ(start, 16);
  EXPECT_EQ(text->textBeforeOffset(6, QAccessible::LineBoundary, &start, &end), whole.mid(0, 4));
  EXPECT_EQ(text->textAfterOffset(6, QAccessible::LineBoundary, &start, &end), "hello world");
  // A character boundary at 4 returns the whole surrogate pair, so the pair is never split.
  EXPECT_EQ(text->textAtOffset(4, QAccessible::CharBoundary, &start, &end), whole.mid(4, 2));

  // Selecting 10 to 15 must map back to the bytes of "hello" in the editor.
  text->setSelection(0, 10, 15);
  EXPECT_EQ(text->selectionCount(), 1);
  text->selection(0, &start, &end);
  EXPECT_EQ(start, 10);
  EXPECT_EQ(end, 15);
  EXPECT_EQ(editor.selectedText(), "hello");
  // The centre of character 12's rectangle must map back to offset 12.
  EXPECT_EQ(text->offsetAtPoint(text->characterRect(12).center()), 12);
}

TEST(DialogAccessibility, EveryButtonAndFieldHasAName) {
  EnsureWidgetApp();
  TAddNoteForm note;
  TSyncFileForm sync;
  for (QWidget* window : std::initializer_list<QWidget*>{&note, &sync}) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window);
    ASSERT_NE(iface, nullptr);
    EXPECT_FALSE(iface->text(QAccessible::Name).isEmpty());
    for (int i = 0; i < iface->childCount(); ++i) {
      QAccessibleInterface* child = iface->child(i);
      const QAccessible::Role role = child->role();
      // Only the window's direct accessible children are visited, and of these only push buttons
      // and editable text must carry a name.
      if (role != QAccessible::PushButton && role != QAccessible::EditableText) continue;
      EXPECT_FALSE(child->text(QAccessible::Name).isEmpty()) << window->windowTitle().toStdString() << " " << role;
    }
  }
}

}  // namespace
}  // namespace merovix
