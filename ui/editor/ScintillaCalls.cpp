/*
 * Wraps the Scintilla messages the editor needs in two classes: TSciDocument for text, undo
 * history and UTF-16 position conversion, and TSciView for caret, selection, scrolling, margins,
 * markers and indicators. Numeric messages go through SendTo with the first argument cast by Arg;
 * messages carrying text call SendScintilla directly with a pointer. Colours are reordered from
 * 0xRRGGBB into Scintilla's byte order on the way in.
 */
#include "ui/editor/ScintillaCalls.h"

#include <Qsci/qsciscintillabase.h>

#include <algorithm>

#include "protocol/QtText.h"

namespace merovix {

namespace {

using Sci = QsciScintillaBase;

// A negative value becomes a large unsigned one here rather than being rejected.
unsigned long Arg(long Value) { return static_cast<unsigned long>(Value); }

// Every message with numbers for arguments goes through here; the few with
// a text pass it themselves.
long SendTo(const QsciScintillaBase& Widget, unsigned Message, unsigned long WParam, long LParam) {
  return Widget.SendScintilla(Message, WParam, LParam);
}

// Scintilla's colours are 0xBBGGRR.
long ScintillaColor(TColor Color) {
  // 0x123456 gives r 0x12, g 0x34, b 0x56 and returns 0x563412.
  const long r = (Color >> 16) & 0xFF, g = (Color >> 8) & 0xFF, b = Color & 0xFF;
  return r | (g << 8) | (b << 16);
}

}  // namespace

// ---- TSciDocument ------------------------------------------------------------

long TSciDocument::Send(unsigned Message, unsigned long WParam, long LParam) const {
  return SendTo(widget_, Message, WParam, LParam);
}

std::optional<TTextChange> TSciDocument::ChangeOf(int ModificationType) {
  // Insert is tested first, so a type with both bits set counts as an insertion.
  if (ModificationType & Sci::SC_MOD_BEFOREINSERT) return TTextChange::Insert;
  if (ModificationType & Sci::SC_MOD_BEFOREDELETE) return TTextChange::Delete;
  return std::nullopt;
}

void TSciDocument::NotifyBeforeChangesOnly() {
  // The mask replaces any earlier one; with only these bits, no after-change modification
  // notifications are raised.
  Send(Sci::SCI_SETMODEVENTMASK, Sci::SC_MOD_BEFOREINSERT | Sci::SC_MOD_BEFOREDELETE);
}

void TSciDocument::ConvertPastedLineBreaks() { Send(Sci::SCI_SETPASTECONVERTENDINGS, 1); }

int TSciDocument::LineCount() const { return static_cast<int>(Send(Sci::SCI_GETLINECOUNT)); }

long TSciDocument::Length() const { return Send(Sci::SCI_GETLENGTH); }

long TSciDocument::LineStart(int Line) const { return Send(Sci::SCI_POSITIONFROMLINE, Arg(Line)); }

long TSciDocument::LineEnd(int Line) const { return Send(Sci::SCI_GETLINEENDPOSITION, Arg(Line)); }

int TSciDocument::LineOf(long Position) const { return static_cast<int>(Send(Sci::SCI_LINEFROMPOSITION, Arg(Position))); }

char TSciDocument::CharAt(long Position) const { return static_cast<char>(Send(Sci::SCI_GETCHARAT, Arg(Position))); }

long TSciDocument::PositionAfter(long Position) const { return Send(Sci::SCI_POSITIONAFTER, Arg(Position)); }

// The pointer points into Scintilla's own buffer, so the view holds only until the text next
// changes; an empty or reversed range returns an empty view without asking Scintilla.
std::string_view TSciDocument::Bytes(long Start, long End) const {
  if (End <= Start) return {};
  const char* text = reinterpret_cast<const char*>(Send(Sci::SCI_GETRANGEPOINTER, Arg(Start), End - Start));
  return {text, static_cast<size_t>(End - Start)};
}

std::string_view TSciDocument::AllBytes() const {
  // SCI_GETCHARACTERPOINTER gathers the whole text into one block, so the view covers Length()
  // bytes; like Bytes, it holds until the text changes.
  const long length = Length();
  const char* text = reinterpret_cast<const char*>(Send(Sci::SCI_GETCHARACTERPOINTER));
  return {text, static_cast<size_t>(length)};
}

void TSciDocument::Replace(long Start, long End, std::string_view Text) {
  // The explicit length means Text need not end with a NUL byte.
  Send(Sci::SCI_SETTARGETRANGE, Arg(Start), End);
  // Scintilla wants a text even for none.
  widget_.SendScintilla(Sci::SCI_REPLACETARGET, static_cast<uintptr_t>(Text.size()), Text.empty() ? "" : Text.data());
}

void TSciDocument::Append(std::string_view Text) {
  if (Text.empty()) return;
  widget_.SendScintilla(Sci::SCI_APPENDTEXT, static_cast<uintptr_t>(Text.size()), Text.data());
}

// SCI_DELETERANGE takes a start and a length, hence End - Start.
void TSciDocument::DeleteRange(long Start, long End) { Send(Sci::SCI_DELETERANGE, Arg(Start), End - Start); }

void TSciDocument::ClearText() { Send(Sci::SCI_CLEARALL); }

void TSciDocument::CollectUndo(bool On) { Send(Sci::SCI_SETUNDOCOLLECTION, On ? 1 : 0); }

void TSciDocument::DropUndoHistory() { Send(Sci::SCI_EMPTYUNDOBUFFER); }

void TSciDocument::BeginUndoGroup() { Send(Sci::SCI_BEGINUNDOACTION); }

void TSciDocument::EndUndoGroup() { Send(Sci::SCI_ENDUNDOACTION); }

void TSciDocument::MarkSaved() { Send(Sci::SCI_SETSAVEPOINT); }

bool TSciDocument::CanUndo() const { return Send(Sci::SCI_CANUNDO) != 0; }

bool TSciDocument::CanRedo() const { return Send(Sci::SCI_CANREDO) != 0; }

bool TSciDocument::CanPaste() const { return Send(Sci::SCI_CANPASTE) != 0; }

void TSciDocument::EnsureUtf16Index() const {
  // The index is allocated only when it is not yet UTF-16, so repeated conversions do not allocate
  // it again.
  if (Send(Sci::SCI_GETLINECHARACTERINDEX) != Sci::SC_LINECHARACTERINDEX_UTF16)
    Send(Sci::SCI_ALLOCATELINECHARACTERINDEX, Sci::SC_LINECHARACTERINDEX_UTF16);
}

int TSciDocument::Utf16Offset(long Position) const {
  EnsureUtf16Index();
  // Clamped so a position past the end counts as the end.
  const long position = std::clamp(Position, 0L, Length());
  const int line = LineOf(position);
  // The line start's UTF-16 offset plus the code units from there to Position; for a line starting
  // at offset 40 with "é" (2 bytes) before Position, 41.
  return static_cast<int>(Send(Sci::SCI_INDEXPOSITIONFROMLINE, Arg(line), Sci::SC_LINECHARACTERINDEX_UTF16) +
                          Send(Sci::SCI_COUNTCODEUNITS, Arg(LineStart(line)), position));
}

long TSciDocument::PositionOfUtf16(int Offset) const {
  // Zero and negative offsets are the document's start.
  if (Offset <= 0) return 0;
  EnsureUtf16Index();
  const int line = static_cast<int>(Send(Sci::SCI_LINEFROMINDEXPOSITION, Arg(Offset), Sci::SC_LINECHARACTERINDEX_UTF16));
  // Code units into the line, which SCI_POSITIONRELATIVECODEUNITS then walks from the line's start
  // to give a byte position.
  const long within = Offset - Send(Sci::SCI_INDEXPOSITIONFROMLINE, Arg(line), Sci::SC_LINECHARACTERINDEX_UTF16);
  const long start = LineStart(line);
  // A 0 result is accepted as real only when both the line start and the offset within it are 0;
  // otherwise it is read as past the end and Length() is returned.
  const long position = Send(Sci::SCI_POSITIONRELATIVECODEUNITS, Arg(start), within);
  // Scintilla answers 0 for a place past the end.
  return position == 0 && (start > 0 || within > 0) ? Length() : position;
}

QString TSciDocument::TextBetween(long Start, long End) const {
  const long length = Length();
  // end is clamped to at least start, so a reversed range gives an empty string.
  const long start = std::clamp(Start, 0L, length), end = std::clamp(End, start, length);
  return FromBytes(Bytes(start, end));
}

// ---- TSciView -------------------------------------------------------------------

long TSciView::Send(unsigned Message, unsigned long WParam, long LParam) const {
  return SendTo(widget_, Message, WParam, LParam);
}

void TSciView::AllowMultipleSelections(bool On) { Send(Sci::SCI_SETMULTIPLESELECTION, On ? 1 : 0); }

void TSciView::ScrollWidthFollowsLines() {
  Send(Sci::SCI_SETSCROLLWIDTH, 1);
  Send(Sci::SCI_SETSCROLLWIDTHTRACKING, 1);
}

long TSciView::Caret() const { return Send(Sci::SCI_GETCURRENTPOS); }

bool TSciView::SelectionEmpty() const { return Send(Sci::SCI_GETSELECTIONEMPTY) != 0; }

long TSciView::SelectionStart() const { return Send(Sci::SCI_GETSELECTIONSTART); }

long TSciView::SelectionEnd() const { return Send(Sci::SCI_GETSELECTIONEND); }

bool TSciView::InsideSelection(long Position) const {
  // Checks each selection of a multiple selection; ranges are half-open, so a Position at a
  // selection's end counts as outside it.
  const long count = Send(Sci::SCI_GETSELECTIONS);
  for (long i = 0; i < count; ++i) {
    const long start = Send(Sci::SCI_GETSELECTIONNSTART, Arg(i));
    const long end = Send(Sci::SCI_GETSELECTIONNEND, Arg(i));
    if (start <= Position && Position < end) return true;
  }
  return false;
}

// Leaves one empty selection, the caret at Position.
void TSciView::PlaceCaret(long Position) { Send(Sci::SCI_SETEMPTYSELECTION, Arg(Position)); }

void TSciView::Select(long Anchor, long Caret) { Send(Sci::SCI_SETSEL, Arg(Anchor), Caret); }

void TSciView::GoTo(long Position) { Send(Sci::SCI_GOTOPOS, Arg(Position)); }

TSciSelection TSciView::Selection() const {
  TSciSelection selection;
  // A rectangular selection is kept as its corners plus virtual space past line ends; any other
  // mode keeps only the main selection's anchor and caret.
  selection.Rectangular = Send(Sci::SCI_GETSELECTIONMODE) == Sci::SC_SEL_RECTANGLE;
  if (selection.Rectangular) {
    selection.Anchor = Send(Sci::SCI_GETRECTANGULARSELECTIONANCHOR);
    selection.Caret = Send(Sci::SCI_GETRECTANGULARSELECTIONCARET);
    selection.AnchorVirtual = Send(Sci::SCI_GETRECTANGULARSELECTIONANCHORVIRTUALSPACE);
    selection.CaretVirtual = Send(Sci::SCI_GETRECTANGULARSELECTIONCARETVIRTUALSPACE);
  } else {
    selection.Anchor = Send(Sci::SCI_GETANCHOR);
    selection.Caret = Caret();
  }
  return selection;
}

void TSciView::SetSelection(const TSciSelection& Selection) {
  if (Selection.Rectangular) {
    Send(Sci::SCI_SETRECTANGULARSELECTIONANCHOR, Arg(Selection.Anchor));
    Send(Sci::SCI_SETRECTANGULARSELECTIONCARET, Arg(Selection.Caret));
    Send(Sci::SCI_SETRECTANGULARSELECTIONANCHORVIRTUALSPACE, Arg(Selection.AnchorVirtual));
    Send(Sci::SCI_SETRECTANGULARSELECTIONCARETVIRTUALSPACE, Arg(Selection.CaretVirtual));
  } else {
    // Placing the caret first empties the selection; setting the anchor afterwards makes the range
    // Anchor..Caret.
    PlaceCaret(Selection.Caret);
    Send(Sci::SCI_SETANCHOR, Arg(Selection.Anchor));
  }
}

long TSciView::ColumnOf(long Position) const { return Send(Sci::SCI_GETCOLUMN, Arg(Position)); }

long TSciView::PositionAtColumn(int Line, long Column) const { return Send(Sci::SCI_FINDCOLUMN, Arg(Line), Column); }

void TSciView::DeleteBack() { Send(Sci::SCI_DELETEBACK); }

void TSciView::DeleteForward() { Send(Sci::SCI_CLEAR); }

QPoint TSciView::PointOf(long Position) const {
  return {static_cast<int>(Send(Sci::SCI_POINTXFROMPOSITION, 0, Position)),
          static_cast<int>(Send(Sci::SCI_POINTYFROMPOSITION, 0, Position))};
}

long TSciView::PositionAt(QPoint Point, bool NearOnly) const {
  if (NearOnly) return Send(Sci::SCI_POSITIONFROMPOINTCLOSE, Arg(Point.x()), Point.y());
  // Negative x is raised to 0 only here; with NearOnly, SCI_POSITIONFROMPOINTCLOSE returns -1 for
  // a point not near any character.
  return Send(Sci::SCI_POSITIONFROMPOINT, Arg(std::max(Point.x(), 0)), Point.y());
}

int TSciView::LineHeight() const { return static_cast<int>(Send(Sci::SCI_TEXTHEIGHT, 0)); }

int TSciView::LinesOnScreen() const { return static_cast<int>(Send(Sci::SCI_LINESONSCREEN)); }

int TSciView::FirstVisibleLine() const { return static_cast<int>(Send(Sci::SCI_GETFIRSTVISIBLELINE)); }

void TSciView::SetFirstVisibleLine(int Line) { Send(Sci::SCI_SETFIRSTVISIBLELINE, Arg(std::max(Line, 0))); }

void TSciView::ScrollRange(long Secondary, long Primary) { Send(Sci::SCI_SCROLLRANGE, Arg(Secondary), Primary); }

void TSciView::HideMargin(int Margin) {
  // A hidden margin shows no markers, takes no clicks and has width 0.
  Send(Sci::SCI_SETMARGINMASKN, Arg(Margin), 0);
  Send(Sci::SCI_SETMARGINSENSITIVEN, Arg(Margin), 0);
  Send(Sci::SCI_SETMARGINWIDTHN, Arg(Margin), 0);
}

void TSciView::ShowSymbolMargin(TMargin Margin, int Width) {
  Send(Sci::SCI_SETMARGINTYPEN, Arg(static_cast<int>(Margin)), Sci::SC_MARGIN_SYMBOL);
  SetMarginWidth(Margin, Width);
}

void TSciView::ShowNumberMargin(TMargin Margin) {
  Send(Sci::SCI_SETMARGINTYPEN, Arg(static_cast<int>(Margin)), Sci::SC_MARGIN_NUMBER);
}

int TSciView::MarginWidth(int Margin) const { return static_cast<int>(Send(Sci::SCI_GETMARGINWIDTHN, Arg(Margin))); }

void TSciView::SetMarginWidth(TMargin Margin, int Width) {
  Send(Sci::SCI_SETMARGINWIDTHN, Arg(static_cast<int>(Margin)), Width);
}

int TSciView::LineNumberTextWidth(std::string_view Sample) const {
  const std::string sample(Sample);  // Scintilla wants it NUL-terminated
  return static_cast<int>(
      widget_.SendScintilla(Sci::SCI_TEXTWIDTH, static_cast<uintptr_t>(Sci::STYLE_LINENUMBER), sample.c_str()));
}

void TSciView::DefineBackgroundMarker(int Marker, TColor Color) {
  // SC_MARK_BACKGROUND colours the whole line's background with the marker's back colour instead
  // of drawing a symbol.
  Send(Sci::SCI_MARKERDEFINE, Arg(Marker), Sci::SC_MARK_BACKGROUND);
  Send(Sci::SCI_MARKERSETBACK, Arg(Marker), ScintillaColor(Color));
}

unsigned TSciView::MarkersOn(int Line) const { return static_cast<unsigned>(Send(Sci::SCI_MARKERGET, Arg(Line))); }

void TSciView::AddMarker(int Line, int Marker) { Send(Sci::SCI_MARKERADD, Arg(Line), Marker); }

void TSciView::DeleteMarker(int Line, int Marker) { Send(Sci::SCI_MARKERDELETE, Arg(Line), Marker); }

// The -1 argument removes every marker number from every line.
void TSciView::DeleteAllMarkers() { Send(Sci::SCI_MARKERDELETEALL, static_cast<unsigned long>(-1)); }

void TSciView::DefineBoxIndicator(int Indicator, TColor Color) {
  Send(Sci::SCI_INDICSETSTYLE, Arg(Indicator), Sci::INDIC_ROUNDBOX);
  Send(Sci::SCI_INDICSETFORE, Arg(Indicator), ScintillaColor(Color));
  // Fill alpha 110 and outline alpha 200 out of 255, drawn under the text so it stays readable.
  Send(Sci::SCI_INDICSETALPHA, Arg(Indicator), 110);
  Send(Sci::SCI_INDICSETOUTLINEALPHA, Arg(Indicator), 200);
  Send(Sci::SCI_INDICSETUNDER, Arg(Indicator), 1);
}

void TSciView::FillIndicator(int Indicator, long Start, long Length) {
  // Filling and clearing act on the current indicator, so it is set before each.
  Send(Sci::SCI_SETINDICATORCURRENT, Arg(Indicator));
  Send(Sci::SCI_INDICATORFILLRANGE, Arg(Start), Length);
}

void TSciView::ClearIndicator(int Indicator) {
  Send(Sci::SCI_SETINDICATORCURRENT, Arg(Indicator));
  // From 0 to the document's length, so every range of this indicator is cleared.
  Send(Sci::SCI_INDICATORCLEARRANGE, 0, Send(Sci::SCI_GETLENGTH));
}

bool TSciView::IndicatorAt(int Indicator, long Position) const {
  return Send(Sci::SCI_INDICATORVALUEAT, Arg(Indicator), Position) != 0;
}

}  // namespace merovix
