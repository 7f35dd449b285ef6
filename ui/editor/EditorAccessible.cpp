/*
 * Serves the accessible text interface by converting each UTF-16 offset to a document position
 * with TSciDocument::PositionOfUtf16, and each position back with Utf16Offset. The reads and moves
 * go through a TSciDocument and a TSciView that are built fresh from the editor on each call.
 * Every boundary query works inside the offset's line: LineAtOffset finds the line, SegmentAt runs
 * Qt's boundary finder over that line's text, and Span converts the result back and fills the
 * out-parameters. textBeforeOffset and textAfterOffset step one offset outside the segment found
 * at Offset and ask textAtOffset again.
 */
#include "ui/editor/EditorAccessible.h"

#include <QTextBoundaryFinder>
#include <algorithm>

#include "ui/editor/CodeEditor.h"
#include "ui/editor/ScintillaCalls.h"

namespace merovix {

namespace {

// One line of the editor in offsets: where it starts, its text without the
// line break, where the next line starts.
struct TLineText {
  int Line = 0;
  int Start = 0;
  QString Text;
  int Next = 0;
};

// Next takes the following line's start only when that lies past this line's end, and otherwise
// the end itself. So a line span includes its line break when there is one and never runs
// backward.
TLineText LineAtOffset(const TSciDocument& Document, int Offset) {
  TLineText line;
  line.Line = Document.LineOf(Document.PositionOfUtf16(Offset));
  const long start = Document.LineStart(line.Line);
  const long end = Document.LineEnd(line.Line);
  const long next = Document.LineStart(line.Line + 1);
  line.Start = Document.Utf16Offset(start);
  line.Text = Document.TextBetween(start, end);
  line.Next = next > end ? Document.Utf16Offset(next) : Document.Utf16Offset(end);
  return line;
}

// Every answer that has text returns through here, so the range it reports always matches the text
// it returns.
QString Span(const TSciDocument& Document, int Start, int End, int* StartOffset, int* EndOffset) {
  *StartOffset = Start;
  *EndOffset = End;
  return Document.TextBetween(Document.PositionOfUtf16(Start), Document.PositionOfUtf16(End));
}

// Gives an empty range at Offset, used when there is nothing to report.
QString Nothing(int Offset, int* StartOffset, int* EndOffset) {
  *StartOffset = *EndOffset = Offset;
  return {};
}

// The word or sentence segments of a line around a position in it.
struct TSegment {
  int Start = 0;
  int End = 0;
};

// At counts from the line's start and is clamped into the line. Only SentenceBoundary selects
// sentences; every other type, the default case included, selects words. Example for "foo bar",
// whose word boundaries are 0, 3, 4 and 7: At 5 is not a boundary, so the finder steps back to 4
// and forward to 7, giving "bar". At 3 gives 3..4, the space.
TSegment SegmentAt(const QString& Text, int At, QAccessible::TextBoundaryType Type) {
  QTextBoundaryFinder finder(Type == QAccessible::SentenceBoundary ? QTextBoundaryFinder::Sentence
                                                                   : QTextBoundaryFinder::Word,
                             Text);
  finder.setPosition(std::clamp(At, 0, static_cast<int>(Text.size())));
  if (!finder.isAtBoundary()) finder.toPreviousBoundary();
  TSegment segment;
  // The previous-boundary step can leave a negative position, which becomes 0 here.
  segment.Start = static_cast<int>(std::max<qsizetype>(finder.position(), 0));
  const qsizetype end = finder.toNextBoundary();
  // With no boundary ahead, the segment runs to the line's end.
  segment.End = end < 0 ? static_cast<int>(Text.size()) : static_cast<int>(end);
  return segment;
}

}  // namespace

TEditorAccessible::TEditorAccessible(TCodeEditor* Editor) : QAccessibleWidget(Editor, QAccessible::EditableText) {}

QAccessibleInterface* TEditorAccessible::Factory(const QString& ClassName, QObject* Object) {
  // The class name must match exactly, so only a TCodeEditor itself is answered for. Returning
  // nullptr lets Qt ask its other factories.
  if (ClassName == QLatin1String(TCodeEditor::staticMetaObject.className()))
    if (auto* editor = qobject_cast<TCodeEditor*>(Object)) return new TEditorAccessible(editor);
  return nullptr;
}

// The static_cast holds because the constructor only ever receives a TCodeEditor.
TCodeEditor* TEditorAccessible::Editor() const { return static_cast<TCodeEditor*>(widget()); }

TSciDocument TEditorAccessible::Document() const { return TSciDocument(*Editor()); }

TSciView TEditorAccessible::View() const { return TSciView(*Editor()); }

void* TEditorAccessible::interface_cast(QAccessible::InterfaceType Type) {
  // The text interface is this same object, seen through its second base.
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

// Both outputs are zeroed first, so an empty selection or any index but 0 reports 0..0.
void TEditorAccessible::selection(int SelectionIndex, int* StartOffset, int* EndOffset) const {
  *StartOffset = *EndOffset = 0;
  if (SelectionIndex != 0 || View().SelectionEmpty()) return;
  *StartOffset = Document().Utf16Offset(View().SelectionStart());
  *EndOffset = Document().Utf16Offset(View().SelectionEnd());
}

int TEditorAccessible::selectionCount() const { return View().SelectionEmpty() ? 0 : 1; }

void TEditorAccessible::addSelection(int StartOffset, int EndOffset) { setSelection(0, StartOffset, EndOffset); }

void TEditorAccessible::removeSelection(int SelectionIndex) {
  if (SelectionIndex != 0) return;
  // Placing the caret where it already is collapses the selection without moving the caret.
  View().PlaceCaret(View().Caret());
}

void TEditorAccessible::setSelection(int SelectionIndex, int StartOffset, int EndOffset) {
  if (SelectionIndex != 0) return;
  View().Select(Document().PositionOfUtf16(StartOffset), Document().PositionOfUtf16(EndOffset));
}

int TEditorAccessible::cursorPosition() const {
  return Document().Utf16Offset(View().Caret());
}

void TEditorAccessible::setCursorPosition(int Position) {
  View().GoTo(Document().PositionOfUtf16(Position));
}

QString TEditorAccessible::text(int StartOffset, int EndOffset) const {
  // A negative end, as in -1, means the end of the document.
  if (EndOffset < 0) EndOffset = characterCount();
  return Document().TextBetween(Document().PositionOfUtf16(StartOffset), Document().PositionOfUtf16(EndOffset));
}

int TEditorAccessible::characterCount() const {
  return Document().Utf16Offset(Document().Length());
}

QString TEditorAccessible::textAtOffset(int Offset, QAccessible::TextBoundaryType Type, int* StartOffset,
                                        int* EndOffset) const {
  const TSciDocument document = Document();
  switch (Type) {
    case QAccessible::NoBoundary:
      return Span(document, 0, characterCount(), StartOffset, EndOffset);
    case QAccessible::CharBoundary: {
      // One character runs from its position to the next one. Both ends are reported from
      // positions, so an offset inside a character reports the whole character's range.
      const long position = document.PositionOfUtf16(Offset);
      const long next = document.PositionAfter(position);
      return Span(document, document.Utf16Offset(position), document.Utf16Offset(next), StartOffset, EndOffset);
    }
    // Both boundary types give the whole line, including its line break.
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary: {
      const TLineText line = LineAtOffset(document, Offset);
      return Span(document, line.Start, line.Next, StartOffset, EndOffset);
    }
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary:
    default: {
      const TLineText line = LineAtOffset(document, Offset);
      // The segment is found in line-relative offsets and then shifted by the line's start.
      const TSegment segment = SegmentAt(line.Text, Offset - line.Start, Type);
      return Span(document, line.Start + segment.Start, line.Start + segment.End, StartOffset, EndOffset);
    }
  }
}

QString TEditorAccessible::textBeforeOffset(int Offset, QAccessible::TextBoundaryType Type, int* StartOffset,
                                            int* EndOffset) const {
  int start = 0, end = 0;
  textAtOffset(Offset, Type, &start, &end);
  // Asking at start - 1 lands on the last unit of the previous segment. For "foo bar" at offset 5
  // (word 4..7) that is offset 3, which gives the space, 3..4.
  if (start <= 0 || Type == QAccessible::NoBoundary) return Nothing(Offset, StartOffset, EndOffset);
  return textAtOffset(start - 1, Type, StartOffset, EndOffset);
}

QString TEditorAccessible::textAfterOffset(int Offset, QAccessible::TextBoundaryType Type, int* StartOffset,
                                           int* EndOffset) const {
  int start = 0, end = 0;
  textAtOffset(Offset, Type, &start, &end);
  // The check end <= Offset keeps a segment that does not advance from answering again; the
  // document's end also ends the walk.
  if (end >= characterCount() || end <= Offset || Type == QAccessible::NoBoundary)
    return Nothing(Offset, StartOffset, EndOffset);
  return textAtOffset(end, Type, StartOffset, EndOffset);
}

QRect TEditorAccessible::characterRect(int Offset) const {
  const TSciDocument document = Document();
  const long position = document.PositionOfUtf16(Offset);
  const QPoint at = View().PointOf(position);
  const int nextX = View().PointOf(document.PositionAfter(position)).x();
  // When the next character's x is not to the right, as at a line end, the width becomes 1 pixel.
  // The height is one row.
  const QRect area(at.x(), at.y(), std::max(1, nextX - at.x()), Editor()->RowHeight());
  return QRect(Editor()->viewport()->mapToGlobal(area.topLeft()), area.size());
}

int TEditorAccessible::offsetAtPoint(const QPoint& Point) const {
  const QPoint local = Editor()->viewport()->mapFromGlobal(Point);
  const long position = View().PositionAt(local, true);
  // A negative position means no character lies at the point, which is reported as -1.
  return position < 0 ? -1 : Document().Utf16Offset(position);
}

void TEditorAccessible::scrollToSubstring(int StartIndex, int EndIndex) {
  View().ScrollRange(Document().PositionOfUtf16(EndIndex), Document().PositionOfUtf16(StartIndex));
}

// No text attributes are reported.
QString TEditorAccessible::attributes(int Offset, int* StartOffset, int* EndOffset) const {
  return Nothing(Offset, StartOffset, EndOffset);
}

}  // namespace merovix
