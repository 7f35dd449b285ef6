/*
 * Lets assistive technology read and steer a TCodeEditor through Qt's accessible text interface.
 * Each query arrives in UTF-16 offsets, is turned into Scintilla byte positions with TextPosition,
 * answered with Scintilla messages and turned back with TextOffset. Line, word and sentence
 * queries first find the editor line holding the offset (LineAtOffset), seek word and sentence
 * limits only within that line's text (SegmentAt), and report the result in document offsets
 * through Span. There is one selection at most, index 0.
 */
#include "ui/EditorAccessible.h"

#include <QTextBoundaryFinder>
#include <algorithm>

#include "ui/CodeEditor.h"

namespace merovix {

namespace {

using Sci = QsciScintillaBase;

// One line of the editor in offsets: where it starts, its text without the
// line break, where the next line starts.
struct TLineText {
  int Line = 0;
  int Start = 0;
  QString Text;
  int Next = 0;
};

// The offset is turned into a byte position first, so the line is the one holding that position;
// Start and Next are turned back into offsets. Example: a line "ab" at byte 0 followed by CR LF
// gives Start 0, Text "ab" and Next 4.
TLineText LineAtOffset(const TCodeEditor& Editor, int Offset) {
  TLineText line;
  const long position = Editor.TextPosition(Offset);
  line.Line = static_cast<int>(Editor.SendScintilla(Sci::SCI_LINEFROMPOSITION, static_cast<unsigned long>(position)));
  const long start = Editor.SendScintilla(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line.Line));
  const long end = Editor.SendScintilla(Sci::SCI_GETLINEENDPOSITION, static_cast<unsigned long>(line.Line));
  const long next = Editor.SendScintilla(Sci::SCI_POSITIONFROMLINE, static_cast<unsigned long>(line.Line + 1));
  line.Start = Editor.TextOffset(start);
  line.Text = Editor.TextBetween(start, end);
  // Next takes the following line's start when that lies past this line's end, so the span
  // includes the line break; otherwise it stops at this line's end.
  line.Next = next > end ? Editor.TextOffset(next) : Editor.TextOffset(end);
  return line;
}

QString Span(const TCodeEditor& Editor, int Start, int End, int* StartOffset, int* EndOffset) {
  *StartOffset = Start;
  *EndOffset = End;
  return Editor.TextBetween(Editor.TextPosition(Start), Editor.TextPosition(End));
}

QString Nothing(int Offset, int* StartOffset, int* EndOffset) {
  *StartOffset = *EndOffset = Offset;
  return {};
}

// The word or sentence segments of a line around a position in it.
struct TSegment {
  int Start = 0;
  int End = 0;
};

// Any boundary type but sentence is searched as words. Example: in "foo bar" with At 5, 5 is no
// word boundary, so the finder steps back to 4 and on to 7, giving "bar"; At 3 is a boundary and
// gives the space, 3 to 4.
TSegment SegmentAt(const QString& Text, int At, QAccessible::TextBoundaryType Type) {
  QTextBoundaryFinder finder(Type == QAccessible::SentenceBoundary ? QTextBoundaryFinder::Sentence
                                                                   : QTextBoundaryFinder::Word,
                             Text);
  finder.setPosition(std::clamp(At, 0, static_cast<int>(Text.size())));
  if (!finder.isAtBoundary()) finder.toPreviousBoundary();
  TSegment segment;
  segment.Start = static_cast<int>(std::max<qsizetype>(finder.position(), 0));
  const qsizetype end = finder.toNextBoundary();
  // With no boundary after the start, the segment runs to the end of the line's text.
  segment.End = end < 0 ? static_cast<int>(Text.size()) : static_cast<int>(end);
  return segment;
}

}  // namespace

TEditorAccessible::TEditorAccessible(TCodeEditor* Editor) : QAccessibleWidget(Editor, QAccessible::EditableText) {}

// Gives the interface only when the class name is exactly TCodeEditor's and the object casts to
// it; a subclass, whose class name differs, gets nullptr.
QAccessibleInterface* TEditorAccessible::Factory(const QString& ClassName, QObject* Object) {
  if (ClassName == QLatin1String(TCodeEditor::staticMetaObject.className()))
    if (auto* editor = qobject_cast<TCodeEditor*>(Object)) return new TEditorAccessible(editor);
  return nullptr;
}

TCodeEditor* TEditorAccessible::Editor() const { return static_cast<TCodeEditor*>(widget()); }

void* TEditorAccessible::interface_cast(QAccessible::InterfaceType Type) {
  if (Type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  return QAccessibleWidget::interface_cast(Type);
}

QAccessible::State TEditorAccessible::state() const {
  QAccessible::State state = QAccessibleWidget::state();
  state.editable = true;
  state.multiLine = true;
  state.selectableText = true;
  return state;
}

void TEditorAccessible::selection(int SelectionIndex, int* StartOffset, int* EndOffset) const {
  *StartOffset = *EndOffset = 0;
  // An empty selection counts as none, so both offsets stay 0.
  if (SelectionIndex != 0 || Editor()->SendScintilla(Sci::SCI_GETSELECTIONEMPTY)) return;
  *StartOffset = Editor()->TextOffset(Editor()->SendScintilla(Sci::SCI_GETSELECTIONSTART));
  *EndOffset = Editor()->TextOffset(Editor()->SendScintilla(Sci::SCI_GETSELECTIONEND));
}

int TEditorAccessible::selectionCount() const { return Editor()->SendScintilla(Sci::SCI_GETSELECTIONEMPTY) ? 0 : 1; }

void TEditorAccessible::addSelection(int StartOffset, int EndOffset) { setSelection(0, StartOffset, EndOffset); }

void TEditorAccessible::removeSelection(int SelectionIndex) {
  if (SelectionIndex != 0) return;
  Editor()->SendScintilla(Sci::SCI_SETEMPTYSELECTION,
                          static_cast<unsigned long>(Editor()->SendScintilla(Sci::SCI_GETCURRENTPOS)));
}

void TEditorAccessible::setSelection(int SelectionIndex, int StartOffset, int EndOffset) {
  if (SelectionIndex != 0) return;
  // StartOffset becomes the anchor and EndOffset the caret, so a reversed range leaves the caret
  // at its lower end.
  Editor()->SendScintilla(Sci::SCI_SETSEL, static_cast<unsigned long>(Editor()->TextPosition(StartOffset)),
                          Editor()->TextPosition(EndOffset));
}

int TEditorAccessible::cursorPosition() const {
  return Editor()->TextOffset(Editor()->SendScintilla(Sci::SCI_GETCURRENTPOS));
}

void TEditorAccessible::setCursorPosition(int Position) {
  Editor()->SendScintilla(Sci::SCI_GOTOPOS, static_cast<unsigned long>(Editor()->TextPosition(Position)));
}

QString TEditorAccessible::text(int StartOffset, int EndOffset) const {
  // A negative end stands for the end of the text.
  if (EndOffset < 0) EndOffset = characterCount();
  return Editor()->TextBetween(Editor()->TextPosition(StartOffset), Editor()->TextPosition(EndOffset));
}

int TEditorAccessible::characterCount() const {
  return Editor()->TextOffset(Editor()->SendScintilla(Sci::SCI_GETLENGTH));
}

QString TEditorAccessible::textAtOffset(int Offset, QAccessible::TextBoundaryType Type, int* StartOffset,
                                        int* EndOffset) const {
  const TCodeEditor& editor = *Editor();
  switch (Type) {
    case QAccessible::NoBoundary:
      return Span(editor, 0, characterCount(), StartOffset, EndOffset);
    case QAccessible::CharBoundary: {
      const long position = editor.TextPosition(Offset);
      // The next position is a whole character later, so a character of several bytes is one span.
      const long next = editor.SendScintilla(Sci::SCI_POSITIONAFTER, static_cast<unsigned long>(position));
      return Span(editor, editor.TextOffset(position), editor.TextOffset(next), StartOffset, EndOffset);
    }
    case QAccessible::LineBoundary:
    // Lines and paragraphs are both one editor line, its break included.
    case QAccessible::ParagraphBoundary: {
      const TLineText line = LineAtOffset(editor, Offset);
      return Span(editor, line.Start, line.Next, StartOffset, EndOffset);
    }
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary:
    // Segments never cross a line break; the offset is made relative to the line's start for
    // SegmentAt and moved back afterwards.
    default: {
      const TLineText line = LineAtOffset(editor, Offset);
      const TSegment segment = SegmentAt(line.Text, Offset - line.Start, Type);
      return Span(editor, line.Start + segment.Start, line.Start + segment.End, StartOffset, EndOffset);
    }
  }
}

QString TEditorAccessible::textBeforeOffset(int Offset, QAccessible::TextBoundaryType Type, int* StartOffset,
                                            int* EndOffset) const {
  int start = 0, end = 0;
  textAtOffset(Offset, Type, &start, &end);
  // The segment before is the one holding the offset just before this segment's start, so from 5
  // in "foo bar" it is the space, 3 to 4. At the text's start, or for the whole text, there is
  // none.
  if (start <= 0 || Type == QAccessible::NoBoundary) return Nothing(Offset, StartOffset, EndOffset);
  return textAtOffset(start - 1, Type, StartOffset, EndOffset);
}

QString TEditorAccessible::textAfterOffset(int Offset, QAccessible::TextBoundaryType Type, int* StartOffset,
                                           int* EndOffset) const {
  int start = 0, end = 0;
  textAtOffset(Offset, Type, &start, &end);
  // Nothing follows when the segment reaches the end of the text or does not end past Offset,
  // which keeps the answer from repeating the current segment.
  if (end >= characterCount() || end <= Offset || Type == QAccessible::NoBoundary)
    return Nothing(Offset, StartOffset, EndOffset);
  return textAtOffset(end, Type, StartOffset, EndOffset);
}

QRect TEditorAccessible::characterRect(int Offset) const {
  const TCodeEditor& editor = *Editor();
  const long position = editor.TextPosition(Offset);
  const long next = editor.SendScintilla(Sci::SCI_POSITIONAFTER, static_cast<unsigned long>(position));
  const int x = static_cast<int>(editor.SendScintilla(Sci::SCI_POINTXFROMPOSITION, 0ul, position));
  const int y = static_cast<int>(editor.SendScintilla(Sci::SCI_POINTYFROMPOSITION, 0ul, position));
  const int nextX = static_cast<int>(editor.SendScintilla(Sci::SCI_POINTXFROMPOSITION, 0ul, next));
  // A width of at least 1 keeps a rectangle at a line end, where the next position adds no width;
  // Scintilla's points are viewport coordinates, so the corner is mapped to the screen.
  const QRect area(x, y, std::max(1, nextX - x), editor.RowHeight());
  return QRect(editor.viewport()->mapToGlobal(area.topLeft()), area.size());
}

int TEditorAccessible::offsetAtPoint(const QPoint& Point) const {
  const TCodeEditor& editor = *Editor();
  const QPoint local = editor.viewport()->mapFromGlobal(Point);
  const long position = editor.SendScintilla(Sci::SCI_POSITIONFROMPOINTCLOSE, static_cast<unsigned long>(local.x()),
                                             static_cast<long>(local.y()));
  // Scintilla gives -1 when the point is not close to any character, and that -1 is passed on.
  return position < 0 ? -1 : editor.TextOffset(position);
}

void TEditorAccessible::scrollToSubstring(int StartIndex, int EndIndex) {
  // Scintilla takes the secondary position first and the primary second, so the start is what
  // stays shown when the range does not fit.
  Editor()->SendScintilla(Sci::SCI_SCROLLRANGE, static_cast<unsigned long>(Editor()->TextPosition(EndIndex)),
                          Editor()->TextPosition(StartIndex));
}

// No text attributes are reported: the range is empty at Offset.
QString TEditorAccessible::attributes(int Offset, int* StartOffset, int* EndOffset) const {
  return Nothing(Offset, StartOffset, EndOffset);
}

}  // namespace merovix
