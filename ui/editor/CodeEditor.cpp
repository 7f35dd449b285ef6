#include "ui/editor/CodeEditor.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <algorithm>

#include "ui/editor/EditorAccessible.h"
#include "ui/editor/Highlighters.h"

namespace merovix {

namespace {

using TProgramChange = TEditTracker::TProgramChange;

// "Special, with the editor's own colours" is the answer for a row that holds
// no line; any other answer means the document has a line there.
bool RowHoldsLine(const TRowColors& Colors) { return !Colors.Special || Colors.Background != clDefault; }

}  // namespace

TCodeEditor::TCodeEditor(THighlighterSet* Highlighters, QWidget* Parent)
    : QsciScintilla(Parent),
      highlighters_(Highlighters),
      document_(*this),
      view_(*this),
      accessible_(*this, document_, view_),
      edits_(*this, *this, document_, accessible_, [this] { noLines_ = false; }),
      gutter_(view_),
      painter_(*this, view_, [this](const TRowColors& Colors) { AdoptFirstRow(Colors); }),
      // The key filter may have given an empty document its first line.
      filter_(*this, view_, [this] { AdoptFirstRow(RowColors(1)); }),
      menu_(*this, *viewport()),
      keys_(filter_, menu_, document_, view_),
      mouse_(*this, filter_, gutter_, view_),
      drops_(*this, *viewport(), filter_, view_),
      bars_(*this, *this, document_, view_) {
  static const bool accessibleInstalled = [] {
    QAccessible::installFactory(TEditorAccessible::Factory);
    return true;
  }();
  (void)accessibleInstalled;
  setAccessibleName(QStringLiteral("Code editor"));
  setUtf8(true);
  setEolMode(EolUnix);
  setWrapMode(WrapNone);
  setFolding(NoFoldStyle);
  setAutoIndent(true);  // a new line starts under the text of the line above
  setAutoCompletionSource(AcsNone);
  setCaretLineVisible(false);
  setBraceMatching(SloppyBraceMatch);
  view_.AllowMultipleSelections(false);
  document_.ConvertPastedLineBreaks();
  view_.ScrollWidthFollowsLines();
  // Only the notifications before an insertion or a deletion: see the header.
  document_.NotifyBeforeChangesOnly();
  connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
          [this](int Position, int Type, const char*, int Length, int, int, int, int, int, int) {
            if (const auto change = TSciDocument::ChangeOf(Type)) {
              edits_.BeforeChange(*change, Position, Length);
              bars_.TextChanged();  // the find bar's marks follow once it is made
            }
          });
  connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int) { accessible_.ViewUpdated(); });
  gutter_.Install();
  ApplyPlainStyle();
  TKeyInput::RemoveUnjudgedKeyBindings(*standardCommands());
  viewport()->setMouseTracking(true);
  bars_.InstallKeys();
}

TCodeEditor::~TCodeEditor() {
  // Lexers are shared: the next editor must find them as they were.
  setLexer(nullptr);
}

void TCodeEditor::ApplyPlainStyle() {
  const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (!lexer()) setFont(font);
  setMarginsFont(font);
  gutter_.FontChanged(LineCount());
}

// ---- Text ------------------------------------------------------------------

int TCodeEditor::LineCount() const {
  if (staged_.Holding()) return staged_.LineCount();
  return noLines_ ? 0 : document_.LineCount();
}

std::string TCodeEditor::Line(int Index) const {
  CheckLineIndex(Index, LineCount(), "TCodeEditor::Line: index out of range");
  if (staged_.Holding()) return FromDisplay(encoding_, staged_.Lines()[static_cast<size_t>(Index)]);
  return FromDisplay(encoding_, document_.Bytes(document_.LineStart(Index), document_.LineEnd(Index)));
}

std::string TCodeEditor::Text() const {
  if (staged_.Holding() || noLines_) {
    std::string text;
    for (size_t i = 0; staged_.Holding() && i < staged_.Lines().size(); ++i)
      text += (i ? "\n" : "") + staged_.Lines()[i];
    return FromDisplay(encoding_, text);
  }
  return FromDisplay(encoding_, document_.AllBytes());
}

void TCodeEditor::SetEncoding(TTextEncoding Encoding) {
  if (Encoding == encoding_) return;
  if (staged_.Holding()) {
    std::vector<std::string> lines;
    for (int i = 0; i < LineCount(); ++i) lines.push_back(Line(i));
    encoding_ = Encoding;
    for (size_t i = 0; i < lines.size(); ++i) staged_.Lines()[i] = ToDisplay(encoding_, lines[i]);
    return;
  }
  if (noLines_) {
    encoding_ = Encoding;
    return;
  }
  const std::string bytes = Text();  // in the document's bytes, read with the old encoding
  encoding_ = Encoding;
  TProgramChange change(edits_);
  const int top = view_.FirstVisibleLine(), row = CaretRow();
  document_.ClearText();
  document_.Append(ToDisplay(encoding_, bytes));
  SetCaretRow(row);
  ScrollVertically(top);
}

void TCodeEditor::InsertLine(int Index, const std::string& Text) {
  CheckLineIndex(Index, LineCount() + 1, "TCodeEditor::InsertLine: index out of range");
  if (staged_.Updating()) {
    HoldFromHere();
    if (Index == staged_.LineCount()) {
      // A snapshot's lines come in order: no string of its own for each.
      if (encoding_ == TTextEncoding::Utf8)
        staged_.AppendLine(Text);
      else
        staged_.AppendLine(DisplayLine(Text));
    } else {
      std::vector<std::string>& lines = HeldLines();
      lines.insert(lines.begin() + Index, DisplayLine(Text));
    }
    return;
  }
  const std::string line = DisplayLine(Text);
  TProgramChange change(edits_);
  if (noLines_) {
    document_.Replace(0, document_.Length(), line);
    noLines_ = false;
  } else if (Index < LineCount()) {
    const long at = document_.LineStart(Index);
    document_.Replace(at, at, line + "\n");
  } else {
    const long end = document_.Length();
    document_.Replace(end, end, "\n" + line);
  }
}

void TCodeEditor::DeleteLine(int Index) {
  CheckLineIndex(Index, LineCount(), "TCodeEditor::DeleteLine: index out of range");
  if (staged_.Updating()) {
    std::vector<std::string>& lines = HeldLines();
    lines.erase(lines.begin() + Index);
    return;
  }
  TProgramChange change(edits_);
  const int count = LineCount();
  if (count == 1) {
    document_.Replace(0, document_.Length(), {});
    noLines_ = true;
  } else if (Index < count - 1) {
    document_.Replace(document_.LineStart(Index), document_.LineStart(Index + 1), {});
  } else {
    document_.Replace(document_.LineEnd(Index - 1), document_.Length(), {});
  }
}

void TCodeEditor::SetLine(int Index, const std::string& Text) {
  CheckLineIndex(Index, LineCount(), "TCodeEditor::SetLine: index out of range");
  if (staged_.Updating()) {
    HeldLines()[static_cast<size_t>(Index)] = DisplayLine(Text);
    return;
  }
  // A lock or release carries the line's text again; the same text is no
  // change (nor a change to commit, nor a step the user could undo).
  if (Line(Index) == OneLine(Text)) return;
  TProgramChange change(edits_);
  const long start = document_.LineStart(Index), end = document_.LineEnd(Index);
  // A caret in the line keeps its column instead of falling to the line start.
  const long caret = view_.Caret();
  const bool caretHere = view_.SelectionEmpty() && caret >= start && caret <= end;
  const long column = caretHere ? view_.ColumnOf(caret) : 0;
  document_.Replace(start, end, DisplayLine(Text));
  if (caretHere) view_.PlaceCaret(view_.PositionAtColumn(Index, column));
}

void TCodeEditor::ClearAll() {
  staged_.Clear();
  TProgramChange change(edits_);
  document_.ClearText();
  view_.DeleteAllMarkers();
  document_.MarkSaved();
  noLines_ = true;
}

// One copy per line, not one for each step: a snapshot passes every line
// through here. The display encodings keep CR and LF where they were (bytes
// above ASCII become bytes above ASCII), so the breaks are blanked after.
std::string TCodeEditor::DisplayLine(std::string_view Text) const {
  std::string line = ToDisplay(encoding_, Text);
  for (char& c : line)
    if (c == '\r' || c == '\n') c = ' ';
  return line;
}

void TCodeEditor::HoldFromHere() {
  if (!staged_.Holding()) staged_.Hold(document_.AllBytes(), noLines_, CaretRow());
}

std::vector<std::string>& TCodeEditor::HeldLines() {
  HoldFromHere();
  return staged_.Lines();
}

void TCodeEditor::EndUpdate() {
  if (staged_.EndUpdate()) CommitStaged();
}

void TCodeEditor::CommitStaged() {
  const TStagedText::TRelease staged = staged_.Release();
  TProgramChange change(edits_);
  const int top = view_.FirstVisibleLine();
  document_.ClearText();
  document_.Append(staged.Text);
  noLines_ = staged.NoLines;
  SetCaretRow(staged.CaretRow);
  ScrollVertically(staged.Scroll >= 0 ? staged.Scroll : top);
}

// ---- Caret, selection, pixels --------------------------------------------------

int TCodeEditor::CaretRow() const {
  if (staged_.Holding()) return staged_.CaretRow();
  if (noLines_) return 1;
  return document_.LineOf(view_.Caret()) + 1;
}

void TCodeEditor::SetCaretRow(int Row) {
  const int row = std::clamp(Row, 1, std::max(1, LineCount()));
  if (staged_.Holding()) {
    staged_.SetCaretRow(row);
    return;
  }
  if (row == CaretRow()) return;  // keeps the column and the selection
  // Without scrolling: a remote change must not move the user's view.
  view_.PlaceCaret(view_.PositionAtColumn(row - 1, view_.ColumnOf(view_.Caret())));
}

TPoint TCodeEditor::CaretPixel() const {
  const QPoint point = view_.PointOf(view_.Caret());
  return {point.x(), point.y()};
}

TRowColumn TCodeEditor::PixelToRowColumn(int X, int Y) const {
  TRowColumn result;
  result.Row = std::max(1, TopRow() + FloorDiv(Y, std::max(1, RowHeight())));
  result.Column = 1;
  if (!staged_.Holding() && result.Row <= LineCount()) {
    const long position = view_.PositionAt(QPoint(X, Y));
    const int line = document_.LineOf(position);
    if (line == result.Row - 1) result.Column = static_cast<int>(position - document_.LineStart(line)) + 1;
  }
  return result;
}

void TCodeEditor::CollapseSelection() {
  if (staged_.Holding()) return;
  view_.PlaceCaret(view_.SelectionStart());
}

std::pair<int, int> TCodeEditor::SelectedRows() const {
  if (staged_.Holding() || noLines_) return {CaretRow(), CaretRow()};
  // A selection that ends at a line's start still reaches that line: typing
  // over it would put the typed text into that line.
  return {document_.LineOf(view_.SelectionStart()) + 1, document_.LineOf(view_.SelectionEnd()) + 1};
}

int TCodeEditor::CaretColumn() const {
  if (staged_.Holding() || noLines_) return 1;
  const long caret = view_.Caret();
  const long start = document_.LineStart(document_.LineOf(caret));
  // In the document's bytes, as its lines are.
  if (encoding_ != TTextEncoding::Utf8)
    return static_cast<int>(FromDisplay(encoding_, document_.Bytes(start, caret)).size()) + 1;
  return static_cast<int>(caret - start) + 1;
}

bool TCodeEditor::HasSelection() const {
  if (staged_.Holding() || noLines_) return false;
  return !view_.SelectionEmpty();
}

// ---- Painting and scrolling --------------------------------------------------------

void TCodeEditor::Repaint() { viewport()->update(); }

void TCodeEditor::RepaintRow(int Row) {
  // The binding repaints a row when its lock may have changed: undo must not
  // reach back into a line the user may no longer hold.
  document_.DropUndoHistory();
  const int h = RowHeight();
  viewport()->update(QRect(0, (Row - TopRow()) * h, viewport()->width(), h));
}

void TCodeEditor::ScrollVertically(int Position) {
  if (staged_.Holding()) {
    staged_.SetScroll(std::max(Position, 0));
    return;
  }
  view_.SetFirstVisibleLine(Position);
}

void TCodeEditor::AdoptFirstRow(const TRowColors& Colors) {
  if (!noLines_ || staged_.Holding()) return;
  if (RowHoldsLine(Colors)) noLines_ = false;
}

bool TCodeEditor::PaintEvent(QEvent& Event) {
  const QRect area = static_cast<QPaintEvent&>(Event).rect();
  const auto [first, last] = painter_.RowsIn(area);
  gutter_.FitLineNumbers(LineCount());
  // Backgrounds are markers, so they must be in place before Scintilla paints.
  if (!staged_.Holding()) painter_.SetBackgrounds(first, last);
  const bool done = QsciScintilla::viewportEvent(&Event);
  painter_.PaintPlugins(*viewport(), area, first, last);
  return done;
}

// ---- Attachments and seams --------------------------------------------------------

void TCodeEditor::SetHighlighter(TEditorHighlighter Highlighter) {
  QsciLexer* lexer = highlighters_ ? highlighters_->Lexer(Highlighter) : nullptr;
  highlighter_ = lexer ? Highlighter : hlNone;
  setLexer(lexer);
  setBraceMatching(THighlighterSet::MatchesBraces(highlighter_) ? SloppyBraceMatch : NoBraceMatch);
  ApplyPlainStyle();
  // Setting a lexer must not widen the notifications again.
  document_.NotifyBeforeChangesOnly();
}

TPoint TCodeEditor::WindowOrigin() const {
  const QRect frame = window()->geometry();
  return {frame.x(), frame.y()};
}

void TCodeEditor::ShowBalloon(const TBalloonNote& Note) {
  balloon_.Text = Note.Text;
  balloon_.Title = Note.Title;
  balloon_.Duration = Note.Duration;
  balloon_.PixelCoordinateX = Note.PixelCoordinateX;
  balloon_.PixelCoordinateY = Note.PixelCoordinateY;
  balloon_.Control = this;
  lastBalloon_ = balloon_.Show();
}

// ---- Input --------------------------------------------------------------------------

bool TCodeEditor::event(QEvent* Event) {
  TEditTracker::TInputScope scope(edits_);
  switch (Event->type()) {
    case QEvent::KeyPress:
      if (bars_.KeyPress(static_cast<QKeyEvent&>(*Event))) return true;
      if (keys_.KeyPress(static_cast<QKeyEvent&>(*Event))) return true;
      break;
    case QEvent::Resize: {
      const bool done = QsciScintilla::event(Event);
      bars_.Place();
      return done;
    }
    case QEvent::InputMethod:
      if (keys_.InputMethod(static_cast<QInputMethodEvent&>(*Event))) return true;
      break;
    case QEvent::ContextMenu:
      // The scroll area takes only the keyboard's menu events itself; the
      // mouse's come through the text area.
      if (static_cast<QContextMenuEvent&>(*Event).reason() != QContextMenuEvent::Keyboard) break;
      menu_.Open(static_cast<QContextMenuEvent&>(*Event));
      return true;
    default:
      break;
  }
  return QsciScintilla::event(Event);
}

bool TCodeEditor::viewportEvent(QEvent* Event) {
  TEditTracker::TInputScope scope(edits_);
  switch (Event->type()) {
    case QEvent::Paint:
      return PaintEvent(*Event);
    case QEvent::MouseButtonPress:
      if (mouse_.Press(static_cast<QMouseEvent&>(*Event))) return true;
      break;
    case QEvent::MouseButtonDblClick:
      if (mouse_.DoubleClick(static_cast<QMouseEvent&>(*Event))) return true;
      break;
    case QEvent::MouseMove:
      mouse_.Move(static_cast<QMouseEvent&>(*Event));
      break;
    case QEvent::MouseButtonRelease: {
      const bool done = QsciScintilla::viewportEvent(Event);
      mouse_.Released(static_cast<QMouseEvent&>(*Event));
      return done;
    }
    case QEvent::ContextMenu:
      menu_.Open(static_cast<QContextMenuEvent&>(*Event));
      return true;
    case QEvent::DragMove: {
      const bool done = QsciScintilla::viewportEvent(Event);
      drops_.Moved(static_cast<QDragMoveEvent&>(*Event));
      return done;
    }
    case QEvent::Drop:
      if (drops_.Allowed(static_cast<QDropEvent&>(*Event))) break;
      Event->ignore();
      {
        QDragLeaveEvent leave;  // takes away the drop caret
        QsciScintilla::viewportEvent(&leave);
      }
      return true;
    default:
      break;
  }
  return QsciScintilla::viewportEvent(Event);
}

QByteArray TCodeEditor::fromMimeData(const QMimeData* Source, bool& Rectangular) const {
  QByteArray text = QsciScintilla::fromMimeData(Source, Rectangular);
  Rectangular = false;
  return text;
}

}  // namespace merovix
