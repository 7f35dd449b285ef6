#include "ui/CodeEditor.h"

#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qscilexer.h>

#include <QAccessible>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <algorithm>
#include <stdexcept>

#include "ui/EditorAccessible.h"
#include "ui/Highlighters.h"
#include "ui/VirtualKeys.h"

namespace merovix {

namespace {

using Sci = QsciScintillaBase;

// Markers that paint a row's background, one per colour in use.
constexpr int kFirstColorMarker = 0;
constexpr int kColorMarkerCount = 24;  // markers 25 to 31 belong to folding
constexpr unsigned kColorMarkerMask = (1u << kColorMarkerCount) - 1u;

constexpr int kMarkMargin = 0;
constexpr int kNumberMargin = 1;
constexpr int kMarginCount = 5;

void CheckIndex(int Index, int Count, const char* What) {
  if (Index < 0 || Index >= Count) throw std::out_of_range(What);
}

// A line's text must stay one line: a line break inside it would split it
// in the editor and put every later row out of step with the document.
std::string OneLine(const std::string& Text) {
  std::string line = Text;
  std::replace(line.begin(), line.end(), '\r', ' ');
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

long ScintillaColor(TColor Color) {
  const long r = (Color >> 16) & 0xFF, g = (Color >> 8) & 0xFF, b = Color & 0xFF;
  return r | (g << 8) | (b << 16);
}

int FloorDiv(int A, int B) { return A / B - ((A % B != 0) && ((A < 0) != (B < 0)) ? 1 : 0); }

std::optional<TMouseButton> ButtonOf(Qt::MouseButton Button) {
  switch (Button) {
    case Qt::LeftButton:
      return mbLeft;
    case Qt::RightButton:
      return mbRight;
    case Qt::MiddleButton:
      return mbMiddle;
    default:
      return std::nullopt;
  }
}

// Word classes of the word-delete keys, as Scintilla's own: blanks, word
// characters (bytes of multi-byte characters count as such), punctuation.
int WordClass(long Character) {
  const unsigned char c = static_cast<unsigned char>(Character);
  if (c == ' ' || c == '\t') return 0;
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80) return 1;
  return 2;
}

}  // namespace

// Brackets one input event of the editor: the line edits it made are
// reported to the plug-ins when the outermost event is done.
class TCodeEditor::TInputScope {
 public:
  explicit TInputScope(TCodeEditor* Editor) : editor_(Editor), alive_(Editor) { ++editor_->inputDepth_; }
  ~TInputScope() {
    if (!alive_ || --editor_->inputDepth_ > 0) return;
    editor_->AccessibleAfterChange();
    if (editor_->recorder_.HasChanges()) editor_->ReportUserEdits(true);
  }
  TInputScope(const TInputScope&) = delete;
  TInputScope& operator=(const TInputScope&) = delete;

 private:
  TCodeEditor* editor_;
  QPointer<TCodeEditor> alive_;
};

// Brackets a change the program makes: not reported, not undoable, and it
// empties the undo history so that undo never reaches across it.
class TCodeEditor::TProgramChange {
 public:
  explicit TProgramChange(TCodeEditor& Editor) : editor_(Editor) { editor_.BeginProgramChange(); }
  ~TProgramChange() { editor_.EndProgramChange(); }
  TProgramChange(const TProgramChange&) = delete;
  TProgramChange& operator=(const TProgramChange&) = delete;

 private:
  TCodeEditor& editor_;
};

TCodeEditor::TCodeEditor(THighlighterSet* Highlighters, QWidget* Parent)
    : QsciScintilla(Parent), highlighters_(Highlighters), recorder_(*this) {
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
  setAutoIndent(false);
  setAutoCompletionSource(AcsNone);
  setCaretLineVisible(false);
  setBraceMatching(SloppyBraceMatch);
  Sci(SCI_SETMULTIPLESELECTION, 0);
  Sci(SCI_SETPASTECONVERTENDINGS, 1);
  // A horizontal scroll bar only once a line is wider than the view.
  Sci(SCI_SETSCROLLWIDTH, 1);
  Sci(SCI_SETSCROLLWIDTHTRACKING, 1);
  // Only the notifications before an insertion or a deletion: see the header.
  Sci(SCI_SETMODEVENTMASK, SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE);
  connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
          [this](int Position, int Type, const char*, int Length, int, int, int, int, int, int) {
            HandleModified(Position, Type, Length);
          });
  connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int) { AccessibleUpdate(); });

  // The gutter: the lock marks (painted by the plug-in), then line numbers.
  for (int margin = 0; margin < kMarginCount; ++margin) {
    Sci(SCI_SETMARGINMASKN, margin, 0);
    Sci(SCI_SETMARGINSENSITIVEN, margin, 0);
    Sci(SCI_SETMARGINWIDTHN, margin, 0);
  }
  Sci(SCI_SETMARGINTYPEN, kMarkMargin, SC_MARGIN_SYMBOL);
  Sci(SCI_SETMARGINWIDTHN, kMarkMargin, kMarkMarginWidth);
  Sci(SCI_SETMARGINTYPEN, kNumberMargin, SC_MARGIN_NUMBER);
  ApplyPlainStyle();

  // Key bindings the key filter cannot judge: they change a line other than
  // the caret's (transpose), or look like another key (Alt+Backspace undoes).
  // Ctrl+Backspace and Ctrl+Delete are ours (DeleteWordWithinLine). Ctrl+L
  // locks and unlocks the caret's line: the editor leaves it to the window
  // (a key the editor binds is taken before the window's shortcuts).
  for (QsciCommand* command : standardCommands()->commands()) {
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

  viewport()->setMouseTracking(true);
}

TCodeEditor::~TCodeEditor() {
  // Lexers are shared: the next editor must find them as they were.
  setLexer(nullptr);
}

long TCodeEditor::Sci(unsigned Message, unsigned long WParam, long LParam) const {
  return SendScintilla(Message, WParam, LParam);
}

void TCodeEditor::ReplaceRange(long Start, long End, const std::string& Text) {
  Sci(SCI_SETTARGETRANGE, static_cast<unsigned long>(Start), End);
  SendScintilla(SCI_REPLACETARGET, static_cast<uintptr_t>(Text.size()), Text.data());
}

void TCodeEditor::ApplyPlainStyle() {
  const QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (!lexer()) setFont(font);
  setMarginsFont(font);
  lineNumberDigits_ = 0;  // the digits' width follows the font
  UpdateLineNumberWidth();
}

// ---- Text ------------------------------------------------------------------

int TCodeEditor::LineCount() const {
  if (staged_) return static_cast<int>(staged_->Lines.size());
  return noLines_ ? 0 : static_cast<int>(Sci(SCI_GETLINECOUNT));
}

std::string TCodeEditor::Line(int Index) const {
  CheckIndex(Index, LineCount(), "TCodeEditor::Line: index out of range");
  if (staged_) return staged_->Lines[static_cast<size_t>(Index)];
  const long start = Sci(SCI_POSITIONFROMLINE, static_cast<unsigned long>(Index));
  const long end = Sci(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(Index));
  if (end <= start) return {};
  const char* text = reinterpret_cast<const char*>(Sci(SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), end - start));
  return std::string(text, static_cast<size_t>(end - start));
}

std::string TCodeEditor::Text() const {
  if (staged_ || noLines_) {
    std::string text;
    for (size_t i = 0; staged_ && i < staged_->Lines.size(); ++i) text += (i ? "\n" : "") + staged_->Lines[i];
    return text;
  }
  const long length = Sci(SCI_GETLENGTH);
  const char* text = reinterpret_cast<const char*>(Sci(SCI_GETCHARACTERPOINTER));
  return std::string(text, static_cast<size_t>(length));
}

std::vector<std::string> TCodeEditor::AllLines() const {
  std::vector<std::string> lines;
  if (noLines_) return lines;
  const std::string text = Text();
  lines.reserve(static_cast<size_t>(Sci(SCI_GETLINECOUNT)));
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text, start, i - start);
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  lines.emplace_back(text, start, text.size() - start);
  return lines;
}

void TCodeEditor::InsertLine(int Index, const std::string& Text) {
  CheckIndex(Index, LineCount() + 1, "TCodeEditor::InsertLine: index out of range");
  if (updateDepth_ > 0) {
    TStagedText& staged = Staged();
    staged.Lines.insert(staged.Lines.begin() + Index, OneLine(Text));
    return;
  }
  TProgramChange change(*this);
  const std::string line = OneLine(Text);
  if (noLines_) {
    ReplaceRange(0, Sci(SCI_GETLENGTH), line);
    noLines_ = false;
    return;
  }
  if (Index < LineCount()) {
    const long at = Sci(SCI_POSITIONFROMLINE, static_cast<unsigned long>(Index));
    ReplaceRange(at, at, line + "\n");
  } else {
    const long end = Sci(SCI_GETLENGTH);
    ReplaceRange(end, end, "\n" + line);
  }
}

void TCodeEditor::DeleteLine(int Index) {
  CheckIndex(Index, LineCount(), "TCodeEditor::DeleteLine: index out of range");
  if (updateDepth_ > 0) {
    TStagedText& staged = Staged();
    staged.Lines.erase(staged.Lines.begin() + Index);
    return;
  }
  TProgramChange change(*this);
  const int count = LineCount();
  if (count == 1) {
    ReplaceRange(0, Sci(SCI_GETLENGTH), std::string());
    noLines_ = true;
  } else if (Index < count - 1) {
    ReplaceRange(Sci(SCI_POSITIONFROMLINE, static_cast<unsigned long>(Index)),
                 Sci(SCI_POSITIONFROMLINE, static_cast<unsigned long>(Index + 1)), std::string());
  } else {
    ReplaceRange(Sci(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(Index - 1)), Sci(SCI_GETLENGTH),
                 std::string());
  }
}

void TCodeEditor::SetLine(int Index, const std::string& Text) {
  CheckIndex(Index, LineCount(), "TCodeEditor::SetLine: index out of range");
  if (updateDepth_ > 0) {
    Staged().Lines[static_cast<size_t>(Index)] = OneLine(Text);
    return;
  }
  TProgramChange change(*this);
  const long start = Sci(SCI_POSITIONFROMLINE, static_cast<unsigned long>(Index));
  const long end = Sci(SCI_GETLINEENDPOSITION, static_cast<unsigned long>(Index));
  // A caret in the line keeps its column instead of falling to the line start.
  const long caret = Sci(SCI_GETCURRENTPOS);
  const bool caretHere = Sci(SCI_GETSELECTIONEMPTY) && caret >= start && caret <= end;
  const long column = caretHere ? Sci(SCI_GETCOLUMN, static_cast<unsigned long>(caret)) : 0;
  ReplaceRange(start, end, OneLine(Text));
  if (caretHere) Sci(SCI_SETEMPTYSELECTION, static_cast<unsigned long>(Sci(SCI_FINDCOLUMN, static_cast<unsigned long>(Index), column)));
}

void TCodeEditor::ClearAll() {
  if (staged_) {
    staged_->Lines.clear();
    staged_->CaretRow = 1;
  }
  TProgramChange change(*this);
  Sci(SCI_CLEARALL);
  Sci(SCI_MARKERDELETEALL, static_cast<unsigned long>(-1));
  Sci(SCI_SETSAVEPOINT);
  noLines_ = true;
}

void TCodeEditor::BeginUpdate() { ++updateDepth_; }

void TCodeEditor::EndUpdate() {
  if (updateDepth_ == 0) return;
  if (--updateDepth_ == 0 && staged_) CommitStaged();
}

TCodeEditor::TStagedText& TCodeEditor::Staged() {
  if (!staged_) {
    TStagedText staged;
    staged.Lines = AllLines();
    staged.CaretRow = CaretRow();
    staged_ = std::move(staged);
  }
  return *staged_;
}

void TCodeEditor::CommitStaged() {
  const TStagedText staged = std::move(*staged_);
  staged_.reset();
  TProgramChange change(*this);
  size_t size = 0;
  for (const std::string& line : staged.Lines) size += line.size() + 1;
  std::string text;
  text.reserve(size);
  for (size_t i = 0; i < staged.Lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += staged.Lines[i];
  }
  const long top = Sci(SCI_GETFIRSTVISIBLELINE);
  Sci(SCI_CLEARALL);
  if (!text.empty()) SendScintilla(SCI_APPENDTEXT, static_cast<uintptr_t>(text.size()), text.data());
  noLines_ = staged.Lines.empty();
  SetCaretRow(staged.CaretRow);
  ScrollVertically(staged.Scroll >= 0 ? staged.Scroll : static_cast<int>(top));
}

// ---- Program changes and the user's line edits -------------------------------

void TCodeEditor::BeginProgramChange() {
  if (programDepth_++ > 0) return;
  // The user's edits so far reach the plug-ins before the program moves lines.
  ReportUserEdits(false);
  Sci(SCI_SETUNDOCOLLECTION, 0);
}

void TCodeEditor::EndProgramChange() {
  if (--programDepth_ > 0) return;
  Sci(SCI_SETUNDOCOLLECTION, 1);
  DropUndoHistory();
  AccessibleAfterChange();
}

void TCodeEditor::DropUndoHistory() { Sci(SCI_EMPTYUNDOBUFFER); }

void TCodeEditor::HandleModified(int Position, int Type, int Length) {
  if (QAccessible::isActive()) AccessibleBeforeChange(Type, Position, Length);
  if (programDepth_ > 0) return;
  if (Type & SC_MOD_BEFOREINSERT)
    recorder_.BeforeInsert(Position, Length);
  else if (Type & SC_MOD_BEFOREDELETE)
    recorder_.BeforeDelete(Position, Length);
  else
    return;
  noLines_ = false;  // the row the user edits is a line from now on
  // An edit outside any input event (a slot called by code) is reported
  // once control is back in the event loop.
  if (inputDepth_ == 0 && !reportScheduled_) {
    reportScheduled_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          reportScheduled_ = false;
          if (inputDepth_ > 0) return;
          AccessibleAfterChange();
          ReportUserEdits(true);
        },
        Qt::QueuedConnection);
  }
}

void TCodeEditor::ReportUserEdits(bool RunEvents) {
  if (reporting_) return;  // the report under way picks the new ones up
  reporting_ = true;
  for (std::vector<TLineChange> changes = recorder_.Take(); !changes.empty(); changes = recorder_.Take()) {
    for (const TLineChange& change : changes) {
      if (change.Inserted)
        NotifyRowsInserted(change.First, change.Count);
      else
        NotifyRowsDeleted(change.First, change.Count);
    }
  }
  reporting_ = false;
  if (RunEvents && eventsWanted_ && programDepth_ == 0) {
    eventsWanted_ = false;
    // Last: a handler run here may release this editor (with deleteLater).
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
}

void TCodeEditor::ProcessPendingEvents() {
  // Inside a report or a program change the editor must not change under
  // its caller; the events run once the report is done.
  if (reporting_ || programDepth_ > 0 || staged_) {
    eventsWanted_ = true;
    return;
  }
  // User input waits for the event loop, so that keys stay in their order.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// ---- Assistive technology ----------------------------------------------------------

int TCodeEditor::TextOffset(long Position) const {
  if (Sci(SCI_GETLINECHARACTERINDEX) != SC_LINECHARACTERINDEX_UTF16)
    Sci(SCI_ALLOCATELINECHARACTERINDEX, SC_LINECHARACTERINDEX_UTF16);
  const long position = std::clamp(Position, 0L, Sci(SCI_GETLENGTH));
  const unsigned long line = static_cast<unsigned long>(Sci(SCI_LINEFROMPOSITION, static_cast<unsigned long>(position)));
  const long start = Sci(SCI_POSITIONFROMLINE, line);
  return static_cast<int>(Sci(SCI_INDEXPOSITIONFROMLINE, line, SC_LINECHARACTERINDEX_UTF16) +
                          Sci(SCI_COUNTCODEUNITS, static_cast<unsigned long>(start), position));
}

long TCodeEditor::TextPosition(int Offset) const {
  if (Offset <= 0) return 0;
  if (Sci(SCI_GETLINECHARACTERINDEX) != SC_LINECHARACTERINDEX_UTF16)
    Sci(SCI_ALLOCATELINECHARACTERINDEX, SC_LINECHARACTERINDEX_UTF16);
  const unsigned long line =
      static_cast<unsigned long>(Sci(SCI_LINEFROMINDEXPOSITION, static_cast<unsigned long>(Offset), SC_LINECHARACTERINDEX_UTF16));
  const long within = Offset - Sci(SCI_INDEXPOSITIONFROMLINE, line, SC_LINECHARACTERINDEX_UTF16);
  const long start = Sci(SCI_POSITIONFROMLINE, line);
  const long position = Sci(SCI_POSITIONRELATIVECODEUNITS, static_cast<unsigned long>(start), within);
  // Scintilla answers 0 for a place past the end.
  return position == 0 && (start > 0 || within > 0) ? Sci(SCI_GETLENGTH) : position;
}

QString TCodeEditor::TextBetween(long Start, long End) const {
  const long length = Sci(SCI_GETLENGTH);
  const long start = std::clamp(Start, 0L, length), end = std::clamp(End, start, length);
  if (end == start) return {};
  const char* text = reinterpret_cast<const char*>(Sci(SCI_GETRANGEPOINTER, static_cast<unsigned long>(start), end - start));
  return QString::fromUtf8(text, end - start);
}

void TCodeEditor::AccessibleBeforeChange(int Type, long Position, long Length) {
  AccessibleAfterChange();
  if (Type & SC_MOD_BEFOREINSERT) {
    accessibleInsert_ = TAccessibleInsert{TextOffset(Position), Position, Length};
  } else if (Type & SC_MOD_BEFOREDELETE) {
    QAccessibleTextRemoveEvent event(this, TextOffset(Position), TextBetween(Position, Position + Length));
    QAccessible::updateAccessibility(&event);
  }
}

void TCodeEditor::AccessibleAfterChange() {
  if (!accessibleInsert_) return;
  const TAccessibleInsert inserted = *accessibleInsert_;
  accessibleInsert_.reset();
  QAccessibleTextInsertEvent event(this, inserted.Offset,
                                   TextBetween(inserted.Position, inserted.Position + inserted.Length));
  QAccessible::updateAccessibility(&event);
}

void TCodeEditor::AccessibleUpdate() {
  AccessibleAfterChange();
  if (!QAccessible::isActive()) return;
  const int cursor = TextOffset(Sci(SCI_GETCURRENTPOS));
  if (cursor == accessibleCursor_) return;
  accessibleCursor_ = cursor;
  QAccessibleTextCursorEvent event(this, cursor);
  QAccessible::updateAccessibility(&event);
}

// ---- Caret, selection, pixels --------------------------------------------------

int TCodeEditor::CaretRow() const {
  if (staged_) return staged_->CaretRow;
  if (noLines_) return 1;
  return static_cast<int>(Sci(SCI_LINEFROMPOSITION, static_cast<unsigned long>(Sci(SCI_GETCURRENTPOS)))) + 1;
}

void TCodeEditor::SetCaretRow(int Row) {
  const int row = std::clamp(Row, 1, std::max(1, LineCount()));
  if (staged_) {
    staged_->CaretRow = row;
    return;
  }
  if (row == CaretRow()) return;  // keeps the column and the selection
  const long column = Sci(SCI_GETCOLUMN, static_cast<unsigned long>(Sci(SCI_GETCURRENTPOS)));
  // Without scrolling: a remote change must not move the user's view.
  Sci(SCI_SETEMPTYSELECTION, static_cast<unsigned long>(Sci(SCI_FINDCOLUMN, static_cast<unsigned long>(row - 1), column)));
}

TPoint TCodeEditor::CaretPixel() const {
  const unsigned long caret = static_cast<unsigned long>(Sci(SCI_GETCURRENTPOS));
  return {static_cast<int>(Sci(SCI_POINTXFROMPOSITION, 0, static_cast<long>(caret))),
          static_cast<int>(Sci(SCI_POINTYFROMPOSITION, 0, static_cast<long>(caret)))};
}

TRowColumn TCodeEditor::PixelToRowColumn(int X, int Y) const {
  TRowColumn result;
  result.Row = std::max(1, TopRow() + FloorDiv(Y, std::max(1, RowHeight())));
  result.Column = 1;
  if (!staged_ && result.Row <= LineCount()) {
    const long position = Sci(SCI_POSITIONFROMPOINT, static_cast<unsigned long>(std::max(X, 0)), Y);
    const long line = Sci(SCI_LINEFROMPOSITION, static_cast<unsigned long>(position));
    if (line == result.Row - 1)
      result.Column = static_cast<int>(position - Sci(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line))) + 1;
  }
  return result;
}

void TCodeEditor::CollapseSelection() {
  if (staged_) return;
  Sci(SCI_SETEMPTYSELECTION, static_cast<unsigned long>(Sci(SCI_GETSELECTIONSTART)));
}

std::pair<int, int> TCodeEditor::SelectedRows() const {
  if (staged_ || noLines_) return {CaretRow(), CaretRow()};
  // A selection that ends at a line's start still reaches that line: typing
  // over it would put the typed text into that line.
  const long first = Sci(SCI_LINEFROMPOSITION, static_cast<unsigned long>(Sci(SCI_GETSELECTIONSTART)));
  const long last = Sci(SCI_LINEFROMPOSITION, static_cast<unsigned long>(Sci(SCI_GETSELECTIONEND)));
  return {static_cast<int>(first) + 1, static_cast<int>(last) + 1};
}

int TCodeEditor::CaretColumn() const {
  if (staged_ || noLines_) return 1;
  const long caret = Sci(SCI_GETCURRENTPOS);
  const long line = Sci(SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret));
  return static_cast<int>(caret - Sci(SCI_POSITIONFROMLINE, static_cast<unsigned long>(line))) + 1;
}

bool TCodeEditor::HasSelection() const {
  if (staged_ || noLines_) return false;
  return Sci(SCI_GETSELECTIONEMPTY) == 0;
}

TCodeEditor::TSelection TCodeEditor::SaveSelection() const {
  TSelection selection;
  selection.Rectangular = Sci(SCI_GETSELECTIONMODE) == SC_SEL_RECTANGLE;
  if (selection.Rectangular) {
    selection.Anchor = Sci(SCI_GETRECTANGULARSELECTIONANCHOR);
    selection.Caret = Sci(SCI_GETRECTANGULARSELECTIONCARET);
    selection.AnchorVirtual = Sci(SCI_GETRECTANGULARSELECTIONANCHORVIRTUALSPACE);
    selection.CaretVirtual = Sci(SCI_GETRECTANGULARSELECTIONCARETVIRTUALSPACE);
  } else {
    selection.Anchor = Sci(SCI_GETANCHOR);
    selection.Caret = Sci(SCI_GETCURRENTPOS);
  }
  return selection;
}

void TCodeEditor::RestoreSelection(const TSelection& Selection) {
  if (Selection.Rectangular) {
    Sci(SCI_SETRECTANGULARSELECTIONANCHOR, static_cast<unsigned long>(Selection.Anchor));
    Sci(SCI_SETRECTANGULARSELECTIONCARET, static_cast<unsigned long>(Selection.Caret));
    Sci(SCI_SETRECTANGULARSELECTIONANCHORVIRTUALSPACE, static_cast<unsigned long>(Selection.AnchorVirtual));
    Sci(SCI_SETRECTANGULARSELECTIONCARETVIRTUALSPACE, static_cast<unsigned long>(Selection.CaretVirtual));
  } else {
    Sci(SCI_SETEMPTYSELECTION, static_cast<unsigned long>(Selection.Caret));
    Sci(SCI_SETANCHOR, static_cast<unsigned long>(Selection.Anchor));
  }
}

bool TCodeEditor::InsideSelection(long Position) const {
  const long count = Sci(SCI_GETSELECTIONS);
  for (long i = 0; i < count; ++i) {
    const long start = Sci(SCI_GETSELECTIONNSTART, static_cast<unsigned long>(i));
    const long end = Sci(SCI_GETSELECTIONNEND, static_cast<unsigned long>(i));
    if (start <= Position && Position < end) return true;
  }
  return false;
}

long TCodeEditor::PositionAt(QPoint Point) const {
  return Sci(SCI_POSITIONFROMPOINT, static_cast<unsigned long>(std::max(Point.x(), 0)), Point.y());
}

// ---- Painting and scrolling --------------------------------------------------------

void TCodeEditor::Repaint() { viewport()->update(); }

void TCodeEditor::RepaintRow(int Row) {
  // The binding repaints a row when its lock may have changed: undo must not
  // reach back into a line the user may no longer hold.
  DropUndoHistory();
  const int h = RowHeight();
  viewport()->update(QRect(0, (Row - TopRow()) * h, viewport()->width(), h));
}

int TCodeEditor::RowHeight() const { return static_cast<int>(Sci(SCI_TEXTHEIGHT, 0)); }

int TCodeEditor::VisibleRows() const { return static_cast<int>(Sci(SCI_LINESONSCREEN)); }

int TCodeEditor::TopRow() const { return static_cast<int>(Sci(SCI_GETFIRSTVISIBLELINE)) + 1; }

void TCodeEditor::ScrollVertically(int Position) {
  if (staged_) {
    staged_->Scroll = std::max(Position, 0);
    return;
  }
  Sci(SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(std::max(Position, 0)));
}

int TCodeEditor::GutterWidth() const {
  int width = 0;
  for (int margin = 0; margin < kMarginCount; ++margin)
    width += static_cast<int>(Sci(SCI_GETMARGINWIDTHN, static_cast<unsigned long>(margin)));
  return width;
}

void TCodeEditor::UpdateLineNumberWidth() {
  int digits = 1;
  for (int n = std::max(1, LineCount()); n >= 10; n /= 10) ++digits;
  digits = std::max(digits, 3);
  if (digits == lineNumberDigits_) return;
  lineNumberDigits_ = digits;
  const std::string sample(static_cast<size_t>(digits), '9');
  const long width = SendScintilla(SCI_TEXTWIDTH, static_cast<uintptr_t>(STYLE_LINENUMBER), sample.c_str());
  Sci(SCI_SETMARGINWIDTHN, kNumberMargin, width + 8);
}

int TCodeEditor::MarkerForColor(TColor Color) {
  const auto found = std::find(markerColors_.begin(), markerColors_.end(), Color);
  if (found != markerColors_.end()) return kFirstColorMarker + static_cast<int>(found - markerColors_.begin());
  if (static_cast<int>(markerColors_.size()) >= kColorMarkerCount) return -1;
  const int marker = kFirstColorMarker + static_cast<int>(markerColors_.size());
  markerColors_.push_back(Color);
  Sci(SCI_MARKERDEFINE, static_cast<unsigned long>(marker), SC_MARK_BACKGROUND);
  Sci(SCI_MARKERSETBACK, static_cast<unsigned long>(marker), ScintillaColor(Color));
  return marker;
}

// "Special, with the editor's own colours" is the answer for a row that holds
// no line; any other answer means the document has a line there.
static bool RowHoldsLine(const TRowColors& Colors) { return !Colors.Special || Colors.Background != clDefault; }

void TCodeEditor::AdoptFirstRow() {
  if (!noLines_ || staged_) return;
  if (RowHoldsLine(RowColors(1))) noLines_ = false;
}

void TCodeEditor::PaintRowBackgrounds(int FirstRow, int LastRow) {
  for (int row = FirstRow; row <= LastRow; ++row) {
    const TRowColors colors = RowColors(row);
    // The empty row of an empty editor may have got its line (the document's
    // first, made by the one who looks at it): from now on it is a line.
    if (row == 1 && noLines_ && RowHoldsLine(colors)) noLines_ = false;
    if (row > LineCount()) continue;  // no line there to colour
    const int marker = colors.Special && colors.Background != clDefault ? MarkerForColor(colors.Background) : -1;
    const unsigned wanted = marker >= 0 ? 1u << marker : 0u;
    const unsigned long line = static_cast<unsigned long>(row - 1);
    const unsigned have = static_cast<unsigned>(Sci(SCI_MARKERGET, line)) & kColorMarkerMask;
    if (have == wanted) continue;
    for (int m = 0; m < kColorMarkerCount; ++m)
      if (have & (1u << m)) Sci(SCI_MARKERDELETE, line, m);
    if (marker >= 0) Sci(SCI_MARKERADD, line, marker);
  }
}

void TCodeEditor::paintEvent(QPaintEvent* Event) {
  const QRect area = Event->rect();
  const int h = std::max(1, RowHeight());
  const int top = TopRow();
  const int first = top + std::max(0, area.top()) / h;
  const int last = std::max(first, std::min(top + std::max(0, area.bottom()) / h, LineCount()));
  UpdateLineNumberWidth();
  // Backgrounds are markers, so they must be in place before Scintilla paints.
  if (!staged_) PaintRowBackgrounds(first, last);
  QsciScintilla::paintEvent(Event);
  QPainter painter(viewport());
  painter.setClipRect(area);
  NotifyAfterRowsPainted(CanvasHandle(&painter), TRect{area.left(), area.top(), area.right() + 1, area.bottom() + 1},
                         first, last);
}

// ---- Attachments and seams --------------------------------------------------------

void TCodeEditor::SetContextMenu(void* Menu) { contextMenu_ = MenuOf(Menu); }

void TCodeEditor::SetHighlighter(TEditorHighlighter Highlighter) {
  QsciLexer* lexer = highlighters_ ? highlighters_->Lexer(Highlighter) : nullptr;
  highlighter_ = lexer ? Highlighter : hlNone;
  setLexer(lexer);
  setBraceMatching(THighlighterSet::MatchesBraces(highlighter_) ? SloppyBraceMatch : NoBraceMatch);
  ApplyPlainStyle();
  // Setting a lexer must not widen the notifications again.
  Sci(SCI_SETMODEVENTMASK, SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE);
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
  TInputScope scope(this);
  return QsciScintilla::event(Event);
}

bool TCodeEditor::viewportEvent(QEvent* Event) {
  TInputScope scope(this);
  return QsciScintilla::viewportEvent(Event);
}

bool TCodeEditor::KeyPasses(int Key, TShiftState Shift) {
  if (!OnKeyDown) return true;
  int key = Key;
  OnKeyDown(key, Shift);
  AdoptFirstRow();  // the key filter may have given an empty document its first line
  return key != 0;
}

bool TCodeEditor::CharacterPasses(int Character) {
  if (!OnKeyPress) return true;
  int key = Character;
  OnKeyPress(key);
  return key != 0;
}

bool TCodeEditor::EditAllowedAt(long Position, int Key, TShiftState Shift) {
  if (!OnKeyDown) return true;
  const TSelection saved = SaveSelection();
  Sci(SCI_SETEMPTYSELECTION, static_cast<unsigned long>(Position));
  const bool allowed = KeyPasses(Key, Shift);
  RestoreSelection(saved);
  return allowed;
}

void TCodeEditor::keyPressEvent(QKeyEvent* Event) {
  Event->accept();
  if (Event->key() == Qt::Key_F10 && (Event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
    // Shift+F10 opens the menu as the Menu key does, as in the desktop's
    // other editors; Qt makes a context menu event of the Menu key only.
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), mapToGlobal(QPoint()), Event->modifiers());
    contextMenuEvent(&menu);
    return;
  }
  if (!KeyPasses(VirtualKeyOf(Event->key(), Event->modifiers()), ShiftStateOf(Event->modifiers()))) return;
  for (const int character : TypedCharacters(*Event))
    if (!CharacterPasses(character)) return;
  const bool ctrlOnly = (Event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) ==
                        Qt::ControlModifier;
  if (ctrlOnly && (Event->key() == Qt::Key_Backspace || Event->key() == Qt::Key_Delete)) {
    DeleteWordWithinLine(Event->key() == Qt::Key_Backspace);
    return;
  }
  QsciScintilla::keyPressEvent(Event);
}

void TCodeEditor::DeleteWordWithinLine(bool Back) {
  Sci(SCI_BEGINUNDOACTION);
  if (!Sci(SCI_GETSELECTIONEMPTY)) {
    Sci(Back ? SCI_DELETEBACK : SCI_CLEAR);  // both delete the selection
  } else {
    const long caret = Sci(SCI_GETCURRENTPOS);
    const unsigned long line = static_cast<unsigned long>(Sci(SCI_LINEFROMPOSITION, static_cast<unsigned long>(caret)));
    auto at = [this](long p) { return Sci(SCI_GETCHARAT, static_cast<unsigned long>(p)); };
    if (Back) {
      const long start = Sci(SCI_POSITIONFROMLINE, line);
      if (caret == start) {
        Sci(SCI_DELETEBACK);  // joins with the line above, as Backspace
      } else {
        long p = caret;
        while (p > start && WordClass(at(p - 1)) == 0) --p;
        if (p > start)
          for (const int cls = WordClass(at(p - 1)); p > start && WordClass(at(p - 1)) == cls;) --p;
        Sci(SCI_DELETERANGE, static_cast<unsigned long>(p), caret - p);
      }
    } else {
      const long end = Sci(SCI_GETLINEENDPOSITION, line);
      if (caret == end) {
        Sci(SCI_CLEAR);  // joins with the line below, as Delete
      } else {
        long p = caret;
        for (const int cls = WordClass(at(p)); p < end && WordClass(at(p)) == cls;) ++p;
        while (p < end && WordClass(at(p)) == 0) ++p;
        Sci(SCI_DELETERANGE, static_cast<unsigned long>(caret), p - caret);
      }
    }
  }
  Sci(SCI_ENDUNDOACTION);
}

void TCodeEditor::inputMethodEvent(QInputMethodEvent* Event) {
  const QString typed = Event->commitString().isEmpty() ? Event->preeditString() : Event->commitString();
  for (const char32_t character : typed.toUcs4()) {
    if (!CharacterPasses(static_cast<int>(character))) {
      Event->accept();
      return;
    }
  }
  QsciScintilla::inputMethodEvent(Event);
}

void TCodeEditor::PressAt(QMouseEvent* Event, TShiftState Extra) {
  const QPoint point = Event->position().toPoint();
  press_ = {Event->button(), point.x() < GutterWidth()};
  if (const auto button = ButtonOf(Event->button()); button && OnMouseDown)
    OnMouseDown(*button, ShiftStateOf(Event->modifiers(), Event->buttons()) | Extra, point.x(), point.y());
}

void TCodeEditor::mousePressEvent(QMouseEvent* Event) {
  PressAt(Event, 0);
  const QPoint point = Event->position().toPoint();
  if (!press_.InGutter && Event->button() == Qt::MiddleButton) {
    // The X11 selection's paste goes where the middle button was pressed.
    if (!EditAllowedAt(PositionAt(point), vkey::Insert, ssShift)) {
      Event->accept();
      return;
    }
  }
  if (!press_.InGutter && Event->button() == Qt::LeftButton && !Sci(SCI_GETSELECTIONEMPTY)) {
    // A press inside the selection may start dragging it away: only text the
    // user may cut is dragged; otherwise the press just places the caret.
    const long position = PositionAt(point);
    if (InsideSelection(position) && !KeyPasses('X', ssCtrl))
      Sci(SCI_SETEMPTYSELECTION, static_cast<unsigned long>(position));
  }
  QsciScintilla::mousePressEvent(Event);
}

void TCodeEditor::mouseDoubleClickEvent(QMouseEvent* Event) {
  // The second press of a double click, reported as a press of its own.
  PressAt(Event, ssDouble);
  if (Event->button() == Qt::MiddleButton) {
    Event->accept();
    return;
  }
  QsciScintilla::mouseDoubleClickEvent(Event);
}

void TCodeEditor::mouseReleaseEvent(QMouseEvent* Event) {
  QsciScintilla::mouseReleaseEvent(Event);
  const QPoint point = Event->position().toPoint();
  const auto button = ButtonOf(Event->button());
  if (button && OnMouseUp) OnMouseUp(*button, ShiftStateOf(Event->modifiers(), Event->buttons()), point.x(), point.y());
  if (Event->button() != Qt::LeftButton || press_.Button != Qt::LeftButton) return;
  const bool inGutter = point.x() < GutterWidth();
  if (press_.InGutter && inGutter) {
    const int row = RowAtPixel(point.x(), point.y());
    if (row >= 1 && row <= LineCount() && OnGutterClick) OnGutterClick(row);
  } else if (!press_.InGutter && !inGutter && OnClick) {
    OnClick();
  }
  press_ = {};
}

void TCodeEditor::mouseMoveEvent(QMouseEvent* Event) {
  const QPoint point = Event->position().toPoint();
  if (OnMouseMove) OnMouseMove(ShiftStateOf(Event->modifiers(), Event->buttons()), point.x(), point.y());
  QsciScintilla::mouseMoveEvent(Event);
}

void TCodeEditor::contextMenuEvent(QContextMenuEvent* Event) {
  Event->accept();
  if (!contextMenu_) return;
  QPoint at = Event->globalPos();
  if (Event->reason() == QContextMenuEvent::Keyboard) {
    // Opened by the Menu key or Shift+F10: the menu's line commands act on
    // the line under the pointer, which for a keyboard user is the caret's
    // line, not whatever row the mouse last crossed. So the pointer is said
    // to be there, and the menu opens below the caret.
    const TPoint caret = CaretPixel();
    const int rowHeight = std::max(1, RowHeight());
    if (OnMouseMove) OnMouseMove(ShiftStateOf(Event->modifiers(), Qt::NoButton), caret.X, caret.Y + rowHeight / 2);
    at = viewport()->mapToGlobal(QPoint(caret.X, caret.Y + rowHeight));
  }
  contextMenu_->popup(at);
}

QByteArray TCodeEditor::fromMimeData(const QMimeData* Source, bool& Rectangular) const {
  QByteArray text = QsciScintilla::fromMimeData(Source, Rectangular);
  Rectangular = false;
  return text;
}

bool TCodeEditor::DropAllowed(const QDropEvent& Event) {
  const bool fromHere = Event.source() == this || Event.source() == viewport();
  if (fromHere && Event.dropAction() == Qt::MoveAction && !KeyPasses('X', ssCtrl)) return false;
  return EditAllowedAt(PositionAt(Event.position().toPoint()), 'V', ssCtrl);
}

void TCodeEditor::dragMoveEvent(QDragMoveEvent* Event) {
  QsciScintilla::dragMoveEvent(Event);
  if (Event->isAccepted() && !DropAllowed(*Event)) Event->ignore();
}

void TCodeEditor::dropEvent(QDropEvent* Event) {
  if (!DropAllowed(*Event)) {
    Event->ignore();
    QDragLeaveEvent leave;  // takes away the drop caret
    QsciScintilla::dragLeaveEvent(&leave);
    return;
  }
  QsciScintilla::dropEvent(Event);
}

}  // namespace merovix
