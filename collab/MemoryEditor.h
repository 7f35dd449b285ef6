#pragma once
// An editor held entirely in memory: the lines in a vector, a caret, an
// anchor of the selection, a fixed pixel geometry and a scroll position. It
// behaves as the widget does towards the binding and its plug-in: the User*
// operations stand for the user's input, fire the notifications in the
// widget's order and report the lines the user's editing inserted or
// deleted; the interface's own line operations are the program's and report
// nothing. Used by tests, benchmarks and fuzz harnesses; one contract suite
// (tests/ui/editor_contract_test.cpp) holds it and the widget to the same
// answers.
#include <functional>
#include <string>
#include <vector>

#include "collab/EditorInterface.h"
#include "collab/LineEdits.h"

namespace merovix {

class TMemoryEditor : public TEditorInterface {
 public:
  // Geometry in pixels. Rows are RowHeightPixels tall; the gutter takes the
  // first GutterWidth pixels of each row, then each character CharWidth.
  int GutterWidth = 30;
  int RowHeightPixels = 16;
  int CharWidth = 8;
  int VisibleRowCount = 20;
  TPoint Origin;  // WindowOrigin()

  // What the binding did to the editor, for inspection.
  int RepaintCount = 0;
  std::vector<int> RepaintedRows;
  std::vector<TBalloonNote> Balloons;
  int PendingEventRuns = 0;
  // Runs inside ProcessPendingEvents, standing for the queued window events.
  std::function<void()> OnPendingEvents;

  // ---- TEditorInterface ----
  int LineCount() const override { return static_cast<int>(lines_.size()); }
  std::string Line(int Index) const override;
  void InsertLine(int Index, const std::string& Text) override;
  void DeleteLine(int Index) override;
  void SetLine(int Index, const std::string& Text) override;
  void ClearAll() override;
  void BeginUpdate() override { ++updateDepth_; }
  void EndUpdate() override;

  int CaretRow() const override { return caretRow_; }
  void SetCaretRow(int Row) override;
  TPoint CaretPixel() const override;
  TRowColumn PixelToRowColumn(int X, int Y) const override;
  void CollapseSelection() override;
  std::pair<int, int> SelectedRows() const override;
  int CaretColumn() const override { return caretColumn_; }
  bool HasSelection() const override;

  void Repaint() override;
  void RepaintRow(int Row) override;
  int RowHeight() const override { return RowHeightPixels; }
  int VisibleRows() const override { return VisibleRowCount; }
  int TopRow() const override { return scrollPosition_ + 1; }
  void ScrollVertically(int Position) override;

  void SetContextMenu(void* Menu) override { contextMenu_ = Menu; }
  void SetHighlighter(TEditorHighlighter Highlighter) override { highlighter_ = Highlighter; }

  TPoint WindowOrigin() const override { return Origin; }
  void ShowBalloon(const TBalloonNote& Note) override { Balloons.push_back(Note); }
  void ProcessPendingEvents() override;

  // ---- Program-side helpers ----
  // Replaces the whole text in one step (no plug-in call); linear time.
  void SetLines(std::vector<std::string> Lines);
  const std::vector<std::string>& Lines() const { return lines_; }
  // Places the caret (row and column from 1, clamped) and drops the selection.
  void SetCaret(int Row, int Column);
  // Selects from the anchor to the caret position given.
  void Select(int AnchorRow, int AnchorColumn, int CaretRow, int CaretColumn);
  int ScrollPosition() const { return scrollPosition_; }
  void* ContextMenu() const { return contextMenu_; }
  TEditorHighlighter Highlighter() const { return highlighter_; }
  bool Modified() const { return modified_; }
  bool Updating() const { return updateDepth_ > 0; }

  // Pixel positions of a row's middle: in the gutter and in the text area.
  TPoint GutterPoint(int Row) const;
  TPoint TextPoint(int Row, int Column = 1) const;

  // ---- The user's input ----
  // A key press: OnKeyDown, then OnKeyPress for the keys that type a
  // control character (Back, Tab, Return, Escape), then, unless either
  // cancelled it, the key's work (navigation, Return splits the line, Back
  // and Delete join lines, Ctrl+Back and Ctrl+Delete delete a word within
  // the line or join at its edge). As in the widget, Return, Back and Delete
  // remove a selection first, joining the rows it spans; Back and Delete then
  // do nothing more. The lines reported follow collab/LineEdits.h.
  // Returns false when the key was cancelled.
  bool UserKeyDown(int Key, TShiftState Shift = 0);
  // A character: OnKeyPress, then, unless cancelled, the character replaces
  // the selection or is typed at the caret. Returns false when cancelled.
  bool UserKeyPress(int Character);
  // Types each character of Text; returns how many got through.
  int UserType(const std::string& Text);
  void UserMouseMove(int X, int Y, TShiftState Shift = 0);
  // Press at Down and release at Up with Button. A left press and release
  // both in the gutter, released on a row that holds a line, is a gutter
  // click; otherwise a left button release in the text places the caret and
  // is a click.
  void UserClick(TPoint Down, TPoint Up, TMouseButton Button = mbLeft, TShiftState Shift = 0);
  void UserClick(TPoint At, TMouseButton Button = mbLeft, TShiftState Shift = 0) { UserClick(At, At, Button, Shift); }
  // Structural edits as the user's editing makes them (paste, cut of whole
  // lines), reported to the plug-ins; no key filter is asked.
  void UserInsertLines(int Row, const std::vector<std::string>& Texts);
  void UserDeleteLines(int Position, int Count);
  // A paint of the visible rows: asks each row's colours, then calls the
  // plug-ins' painting hook. Returns the colours asked, first visible row first.
  std::vector<TRowColors> Paint(void* Canvas = nullptr);

 private:
  void ClampCaret();
  void EnsureFirstLine();
  // Removes the selected text, joining the rows it spans, and reports the
  // rows that went; false when nothing was selected.
  bool DeleteSelection();
  // Back and Delete without a selection: one character, or with Word the
  // word beside the caret, within the row; at the row's edge, a join.
  void DeleteBack(bool Word);
  void DeleteForward(bool Word);
  void Report(const TLineChange& Change);

  std::vector<std::string> lines_;
  int caretRow_ = 1;
  int caretColumn_ = 1;
  int anchorRow_ = 1;
  int anchorColumn_ = 1;
  int scrollPosition_ = 0;
  int updateDepth_ = 0;
  void* contextMenu_ = nullptr;
  TEditorHighlighter highlighter_ = hlNone;
  bool modified_ = false;
};

}  // namespace merovix
