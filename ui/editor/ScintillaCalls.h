#pragma once
// Typed calls into the Scintilla editor inside a QScintilla widget: the only
// place where the code editor and its parts send Scintilla messages. Two
// classes, as Scintilla itself divides the work: TSciDocument for the text
// (lines, byte positions, changes, undo, UTF-16 offsets) and TSciView for
// what the user sees of it (caret, selection, pixels, scrolling, the gutter's
// margins, row markers). Both are a reference to the widget and cost nothing
// to make.
//
// Positions are byte offsets into the UTF-8 text (from 0); lines count from 0.
#include <QPoint>
#include <QString>
#include <optional>
#include <string_view>

#include "collab/EditorInterface.h"

class QsciScintillaBase;

namespace merovix {

// The gutter's margins, left to right, out of Scintilla's kMarginCount.
enum class TMargin { Marks = 0, LineNumbers = 1 };
inline constexpr int kMarginCount = 5;

// Markers that paint a row's background, one per colour in use; markers 25
// to 31 belong to folding.
inline constexpr int kFirstBackgroundMarker = 0;
inline constexpr int kBackgroundMarkerCount = 24;

// Indicators 0 to 7 belong to the lexers; the find bar's marks use one of
// the container's.
inline constexpr int kMatchIndicator = 8;

// What a modification notification announces (only these are asked for).
enum class TTextChange { Insert, Delete };

class TSciDocument {
 public:
  explicit TSciDocument(const QsciScintillaBase& Widget) : widget_(Widget) {}

  // The kind of change a modification notification's type announces; none
  // for the kinds the editor does not ask for.
  static std::optional<TTextChange> ChangeOf(int ModificationType);
  // Asks only for the notifications sent before an insertion or a deletion.
  void NotifyBeforeChangesOnly();
  void ConvertPastedLineBreaks();

  int LineCount() const;
  long Length() const;
  long LineStart(int Line) const;
  // Where the line's text ends, before its line break.
  long LineEnd(int Line) const;
  int LineOf(long Position) const;
  char CharAt(long Position) const;
  long PositionAfter(long Position) const;
  // The bytes from Start to End; valid until the text changes.
  std::string_view Bytes(long Start, long End) const;
  std::string_view AllBytes() const;

  void Replace(long Start, long End, std::string_view Text);
  void Append(std::string_view Text);
  void DeleteRange(long Start, long End);
  void ClearText();

  void CollectUndo(bool On);
  void DropUndoHistory();
  void BeginUndoGroup();
  void EndUndoGroup();
  void MarkSaved();
  bool CanUndo() const;
  bool CanRedo() const;
  // Whether the clipboard holds something the editor could paste.
  bool CanPaste() const;

  // Offsets as assistive technology counts them (UTF-16 code units). The
  // first conversion has Scintilla keep an index of its lines in UTF-16, so
  // each costs a lookup plus the length of one line.
  int Utf16Offset(long Position) const;
  long PositionOfUtf16(int Offset) const;
  QString TextBetween(long Start, long End) const;

 private:
  long Send(unsigned Message, unsigned long WParam = 0, long LParam = 0) const;
  void EnsureUtf16Index() const;

  const QsciScintillaBase& widget_;
};

// A selection as Scintilla keeps it, plain or rectangular, for putting back.
struct TSciSelection {
  bool Rectangular = false;
  long Anchor = 0;
  long Caret = 0;
  long AnchorVirtual = 0;
  long CaretVirtual = 0;
};

class TSciView {
 public:
  explicit TSciView(const QsciScintillaBase& Widget) : widget_(Widget) {}

  void AllowMultipleSelections(bool On);
  // A horizontal scroll bar only once a line is wider than the view.
  void ScrollWidthFollowsLines();

  // ---- Caret and selection ----
  long Caret() const;
  bool SelectionEmpty() const;
  long SelectionStart() const;
  long SelectionEnd() const;
  bool InsideSelection(long Position) const;
  // Puts the caret at Position and selects nothing, without scrolling.
  void PlaceCaret(long Position);
  void Select(long Anchor, long Caret);
  // Puts the caret at Position and scrolls it into view.
  void GoTo(long Position);
  TSciSelection Selection() const;
  void SetSelection(const TSciSelection& Selection);
  // Display columns (tabs expanded), as the caret keeps them across lines.
  long ColumnOf(long Position) const;
  long PositionAtColumn(int Line, long Column) const;
  // The editing commands on the selection or beside the caret.
  void DeleteBack();
  void DeleteForward();

  // ---- Pixels and scrolling ----
  QPoint PointOf(long Position) const;
  // The position nearest to a point of the text area; NearOnly: -1 when no
  // character is near it.
  long PositionAt(QPoint Point, bool NearOnly = false) const;
  int LineHeight() const;
  int LinesOnScreen() const;
  int FirstVisibleLine() const;
  void SetFirstVisibleLine(int Line);
  void ScrollRange(long Secondary, long Primary);

  // ---- The gutter ----
  void HideMargin(int Margin);
  void ShowSymbolMargin(TMargin Margin, int Width);
  void ShowNumberMargin(TMargin Margin);
  int MarginWidth(int Margin) const;
  void SetMarginWidth(TMargin Margin, int Width);
  int LineNumberTextWidth(std::string_view Sample) const;

  // ---- Markers ----
  void DefineBackgroundMarker(int Marker, TColor Color);
  unsigned MarkersOn(int Line) const;
  void AddMarker(int Line, int Marker);
  void DeleteMarker(int Line, int Marker);
  void DeleteAllMarkers();

  // ---- Indicators (marks drawn over runs of text) ----
  // A translucent box drawn under the text.
  void DefineBoxIndicator(int Indicator, TColor Color);
  void FillIndicator(int Indicator, long Start, long Length);
  void ClearIndicator(int Indicator);
  // Whether the indicator is on at Position.
  bool IndicatorAt(int Indicator, long Position) const;

 private:
  long Send(unsigned Message, unsigned long WParam = 0, long LParam = 0) const;

  const QsciScintillaBase& widget_;
};

}  // namespace merovix
