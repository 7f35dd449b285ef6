/*
 * Implements an editor kept wholly in memory: a vector of lines plus a caret and selection anchor
 * counted in 1-based rows and columns, which ClampCaret pulls back inside the text after each
 * change. The program-side line operations take 0-based indexes, check them with CheckLineIndex
 * and notify nothing. The User* operations fire the handlers in the widget's order and report
 * structural edits through Report, which passes a TLineChange built by InsertedLines or
 * DeletedLines on to NotifyRowsInserted or NotifyRowsDeleted. Pixel geometry is fixed and measured
 * from TopRow, so scrolling shifts every pixel position.
 */
#include "collab/MemoryEditor.h"

#include <algorithm>

#include "collab/LineEdits.h"

namespace merovix {

namespace {

// The keys that type a control character, which the character filter hears
// after the key filter, as the widget's keys do.
int TypedControlCharacter(int Key) {
  // Each of these four keys stands for its own character code; every other key types no control
  // character and gets 0.
  return Key == vk::Back || Key == vk::Tab || Key == vk::Return || Key == vk::Escape ? Key : 0;
}

}  // namespace

std::string TMemoryEditor::Line(int Index) const {
  CheckLineIndex(Index, LineCount(), "TMemoryEditor::Line: index out of range");
  return lines_[Index];
}

void TMemoryEditor::InsertLine(int Index, const std::string& Text) {
  CheckLineIndex(Index, LineCount() + 1, "TMemoryEditor::InsertLine: index out of range");
  // The index may equal LineCount(), which appends. The caret is not moved.
  lines_.insert(lines_.begin() + Index, OneLine(Text));
}

void TMemoryEditor::DeleteLine(int Index) {
  CheckLineIndex(Index, LineCount(), "TMemoryEditor::DeleteLine: index out of range");
  lines_.erase(lines_.begin() + Index);
  ClampCaret();
}

void TMemoryEditor::SetLine(int Index, const std::string& Text) {
  CheckLineIndex(Index, LineCount(), "TMemoryEditor::SetLine: index out of range");
  lines_[Index] = OneLine(Text);
  ClampCaret();
}

void TMemoryEditor::ClearAll() {
  lines_.clear();
  // The update depth is not reset.
  caretRow_ = caretColumn_ = anchorRow_ = anchorColumn_ = 1;
  scrollPosition_ = 0;
  modified_ = false;
}

void TMemoryEditor::EndUpdate() {
  // Unbalanced EndUpdate calls stop at zero.
  if (updateDepth_ > 0) --updateDepth_;
}

void TMemoryEditor::SetLines(std::vector<std::string> Lines) {
  lines_ = std::move(Lines);
  ClampCaret();
}

void TMemoryEditor::SetCaretRow(int Row) {
  // As in the widget: the caret's own row keeps its column and the selection.
  if (std::clamp(Row, 1, std::max(1, LineCount())) == caretRow_) return;
  SetCaret(Row, caretColumn_);
}

void TMemoryEditor::SetCaret(int Row, int Column) {
  caretRow_ = Row;
  caretColumn_ = Column;
  ClampCaret();
  // The anchor takes the clamped caret, so any selection is dropped.
  anchorRow_ = caretRow_;
  anchorColumn_ = caretColumn_;
}

void TMemoryEditor::Select(int AnchorRow, int AnchorColumn, int CaretRow, int CaretColumn) {
  SetCaret(AnchorRow, AnchorColumn);
  // SetCaret is used here only to clamp the anchor; the clamped anchor is saved and restored after
  // the caret is placed.
  const int anchorRow = caretRow_, anchorColumn = caretColumn_;
  SetCaret(CaretRow, CaretColumn);
  anchorRow_ = anchorRow;
  anchorColumn_ = anchorColumn;
}

bool TMemoryEditor::HasSelection() const { return anchorRow_ != caretRow_ || anchorColumn_ != caretColumn_; }

void TMemoryEditor::ClampCaret() {
  // With no lines the row is 1 and the column 1. With the line "abc", column 10 clamps to 4, one
  // past the last character.
  caretRow_ = std::clamp(caretRow_, 1, std::max(1, LineCount()));
  const int length = caretRow_ <= LineCount() ? static_cast<int>(lines_[caretRow_ - 1].size()) : 0;
  caretColumn_ = std::clamp(caretColumn_, 1, length + 1);
  anchorRow_ = std::clamp(anchorRow_, 1, std::max(1, LineCount()));
  const int anchorLength = anchorRow_ <= LineCount() ? static_cast<int>(lines_[anchorRow_ - 1].size()) : 0;
  anchorColumn_ = std::clamp(anchorColumn_, 1, anchorLength + 1);
}

TPoint TMemoryEditor::CaretPixel() const {
  // With the default geometry, column 3 on row 5 with TopRow 1 gives (30 + 2*8, 4*16) = (46, 64).
  // A row above the top one gives a negative Y.
  return {GutterWidth + (caretColumn_ - 1) * CharWidth, (caretRow_ - TopRow()) * RowHeightPixels};
}

TRowColumn TMemoryEditor::PixelToRowColumn(int X, int Y) const {
  TRowColumn result;
  // The result is only kept at least 1, not within the text. For example, (50, 40) with TopRow 1
  // gives row 3 and column 3.
  result.Row = std::max(1, TopRow() + FloorDiv(Y, RowHeightPixels));
  result.Column = std::max(1, FloorDiv(X - GutterWidth, CharWidth) + 1);
  return result;
}

void TMemoryEditor::CollapseSelection() {
  // The caret moves to whichever end of the selection comes first; then the anchor joins it.
  if (std::pair(anchorRow_, anchorColumn_) < std::pair(caretRow_, caretColumn_)) {
    caretRow_ = anchorRow_;
    caretColumn_ = anchorColumn_;
  }
  anchorRow_ = caretRow_;
  anchorColumn_ = caretColumn_;
}

std::pair<int, int> TMemoryEditor::SelectedRows() const {
  return {std::min(anchorRow_, caretRow_), std::max(anchorRow_, caretRow_)};
}

void TMemoryEditor::Repaint() { ++RepaintCount; }

void TMemoryEditor::RepaintRow(int Row) { RepaintedRows.push_back(Row); }

void TMemoryEditor::ScrollVertically(int Position) {
  // With 25 lines and 20 visible rows, the scroll position stays within 0 to 5.
  scrollPosition_ = std::clamp(Position, 0, std::max(0, LineCount() - VisibleRowCount));
}

void TMemoryEditor::ProcessPendingEvents() {
  ++PendingEventRuns;
  if (OnPendingEvents) OnPendingEvents();
}

TPoint TMemoryEditor::GutterPoint(int Row) const {
  // This is the middle of the row: 30/2 = 15 across and 8 pixels below the row's top.
  return {GutterWidth / 2, (Row - TopRow()) * RowHeightPixels + RowHeightPixels / 2};
}

TPoint TMemoryEditor::TextPoint(int Row, int Column) const {
  return {GutterWidth + (Column - 1) * CharWidth + CharWidth / 2,
          (Row - TopRow()) * RowHeightPixels + RowHeightPixels / 2};
}

// An empty editor still shows one row; typing into it makes that row's line.
void TMemoryEditor::EnsureFirstLine() {
  if (lines_.empty()) lines_.emplace_back();
}

// The rows after the first one the selection touches go; the first keeps its
// text before the selection and takes the last one's text after it.
bool TMemoryEditor::DeleteSelection() {
  if (!HasSelection()) return false;
  const auto [startRow, startColumn] = std::min(std::pair(anchorRow_, anchorColumn_), std::pair(caretRow_, caretColumn_));
  const auto [endRow, endColumn] = std::max(std::pair(anchorRow_, anchorColumn_), std::pair(caretRow_, caretColumn_));
  // The end column is at most the line's length + 1 after ClampCaret, so substr stays in range.
  std::string tail = lines_[endRow - 1].substr(endColumn - 1);
  std::string& first = lines_[startRow - 1];
  first.resize(startColumn - 1);
  first += tail;
  // This removes the 1-based rows startRow+1 through endRow. For example, selecting from (2,3) to
  // (4,2) leaves row 2 with its first 2 characters plus row 4's text from character 2, and reports
  // 2 rows deleted after index 1. A selection within one row reports nothing.
  lines_.erase(lines_.begin() + startRow, lines_.begin() + endRow);
  SetCaret(startRow, startColumn);
  modified_ = true;
  if (endRow > startRow) Report(DeletedLines(startRow - 1, startColumn == 1, endColumn == 1, endRow - startRow));
  return true;
}

void TMemoryEditor::Report(const TLineChange& Change) {
  if (Change.Inserted)
    NotifyRowsInserted(Change.First, Change.Count);
  else
    NotifyRowsDeleted(Change.First, Change.Count);
}

bool TMemoryEditor::UserKeyDown(int Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(Key, Shift);
  // A key handler that sets the key to 0 cancels it, and nothing further runs.
  if (Key == 0) return false;
  if (int character = TypedControlCharacter(Key); character && OnKeyPress) {
    OnKeyPress(character);
    if (character == 0) return false;
  }
  // Ctrl+Back and Ctrl+Delete delete a word within the row.
  const bool word = (Shift & (ssCtrl | ssShift | ssAlt)) == ssCtrl;
  const int count = LineCount();
  // The caret row lies past the lines only in an empty editor.
  const int length = caretRow_ <= count ? static_cast<int>(lines_[caretRow_ - 1].size()) : 0;
  switch (Key) {
    // Paging moves by VisibleRowCount rows; SetCaret clamps the result and drops the selection.
    // Tab and Escape reach no case and do nothing.
    case vk::Prior:
      SetCaret(caretRow_ - VisibleRowCount, caretColumn_);
      break;
    case vk::Next:
      SetCaret(caretRow_ + VisibleRowCount, caretColumn_);
      break;
    case vk::Up:
      SetCaret(caretRow_ - 1, caretColumn_);
      break;
    case vk::Down:
      SetCaret(caretRow_ + 1, caretColumn_);
      break;
    case vk::Home:
      SetCaret(caretRow_, 1);
      break;
    case vk::End:
      SetCaret(caretRow_, length + 1);
      break;
    case vk::Left:
      SetCaret(caretRow_, caretColumn_ - 1);
      break;
    case vk::Right:
      SetCaret(caretRow_, caretColumn_ + 1);
      break;
    case vk::Return: {
      DeleteSelection();
      EnsureFirstLine();
      const int row = caretRow_;
      std::string& line = lines_[row - 1];
      // With "hello" and the caret at column 3, the row keeps "he" and a new row "llo" follows,
      // with the caret at its start.
      std::string tail = line.substr(std::min<size_t>(caretColumn_ - 1, line.size()));
      line.resize(line.size() - tail.size());
      const bool atLineStart = caretColumn_ == 1;
      lines_.insert(lines_.begin() + row, std::move(tail));
      SetCaret(row + 1, 1);
      modified_ = true;
      Report(InsertedLines(row - 1, atLineStart, true, 1));
      break;
    }
    case vk::Back:
      DeleteBack(word);
      break;
    case vk::Delete:
      DeleteForward(word);
      break;
    default:
      break;
  }
  return true;
}

void TMemoryEditor::DeleteBack(bool Word) {
  // Removing a selection is all Back does. An empty editor has nothing to delete.
  if (DeleteSelection() || caretRow_ > LineCount()) return;
  std::string& line = lines_[caretRow_ - 1];
  const size_t caret = static_cast<size_t>(caretColumn_ - 1);
  if (caret > 0) {
    const size_t start = Word ? WordDeleteStart(line, caret) : caret - 1;
    line.erase(start, caret - start);
    SetCaret(caretRow_, static_cast<int>(start) + 1);
    modified_ = true;
  } else if (caretRow_ > 1) {
    const int row = caretRow_;
    // With the rows "ab" and "cd" and the caret at (2,1), the rows join as "abcd" and the caret
    // lands at (1,3), where the join happened.
    const int joinColumn = static_cast<int>(lines_[row - 2].size()) + 1;
    const bool fromLineStart = lines_[row - 2].empty();
    lines_[row - 2] += lines_[row - 1];
    lines_.erase(lines_.begin() + (row - 1));
    SetCaret(row - 1, joinColumn);
    modified_ = true;
    Report(DeletedLines(row - 2, fromLineStart, true, 1));
  }
}

void TMemoryEditor::DeleteForward(bool Word) {
  if (DeleteSelection() || caretRow_ > LineCount()) return;
  std::string& line = lines_[caretRow_ - 1];
  const size_t caret = static_cast<size_t>(caretColumn_ - 1);
  // At the row's end, Delete pulls the next row up instead; the caret stays put.
  if (caret < line.size()) {
    const size_t end = Word ? WordDeleteEnd(line, caret) : caret + 1;
    line.erase(caret, end - caret);
    modified_ = true;
  } else if (caretRow_ < LineCount()) {
    const int row = caretRow_;
    const bool fromLineStart = line.empty();
    lines_[row - 1] += lines_[row];
    lines_.erase(lines_.begin() + row);
    modified_ = true;
    Report(DeletedLines(row - 1, fromLineStart, true, 1));
  }
}

bool TMemoryEditor::UserKeyPress(int Character) {
  if (OnKeyPress) OnKeyPress(Character);
  if (Character == 0) return false;
  // Characters outside 32..255 pass the filter but change no text.
  if (Character < 32 || Character > 255) return true;  // control keys do their work on key-down
  DeleteSelection();
  EnsureFirstLine();
  std::string& line = lines_[caretRow_ - 1];
  line.insert(std::min<size_t>(caretColumn_ - 1, line.size()), 1, static_cast<char>(Character));
  SetCaret(caretRow_, caretColumn_ + 1);
  modified_ = true;
  return true;
}

int TMemoryEditor::UserType(const std::string& Text) {
  int passed = 0;
  // Each byte is read as unsigned, so bytes 128 to 255 are typed instead of being seen as
  // negative.
  for (unsigned char c : Text) passed += UserKeyPress(c) ? 1 : 0;
  return passed;
}

void TMemoryEditor::UserMouseMove(int X, int Y, TShiftState Shift) {
  if (OnMouseMove) OnMouseMove(Shift, X, Y);
}

void TMemoryEditor::UserClick(TPoint Down, TPoint Up, TMouseButton Button, TShiftState Shift) {
  const TShiftState held = Button == mbLeft ? ssLeft : Button == mbRight ? ssRight : ssMiddle;
  // Only the press reports the button as held in the shift state.
  if (OnMouseDown) OnMouseDown(Button, Shift | held, Down.X, Down.Y);
  if (OnMouseUp) OnMouseUp(Button, Shift, Up.X, Up.Y);
  // A gutter click needs both the press and the release inside the gutter. Otherwise a left
  // release is handled as a text click.
  const bool inGutter = Down.X < GutterWidth && Up.X < GutterWidth;
  if (Button != mbLeft) return;  // the right button opens the context menu
  if (inGutter) {
    const int row = RowAtPixel(Up.X, Up.Y);
    // A gutter row past the last line fires nothing.
    if (row <= LineCount() && OnGutterClick) OnGutterClick(row);
    return;
  }
  const TRowColumn at = PixelToRowColumn(Up.X, Up.Y);
  SetCaret(at.Row, at.Column);
  if (OnClick) OnClick();
}

void TMemoryEditor::UserInsertLines(int Row, const std::vector<std::string>& Texts) {
  if (Texts.empty()) return;
  // Row counts from 1 and may be LineCount()+1 to append. The caret is not moved.
  CheckLineIndex(Row - 1, LineCount() + 1, "TMemoryEditor::UserInsertLines: row out of range");
  lines_.insert(lines_.begin() + (Row - 1), Texts.begin(), Texts.end());
  modified_ = true;
  NotifyRowsInserted(Row, static_cast<int>(Texts.size()));
}

void TMemoryEditor::UserDeleteLines(int Position, int Count) {
  if (Count <= 0) return;
  CheckLineIndex(Position, LineCount(), "TMemoryEditor::UserDeleteLines: position out of range");
  // Both ends are checked before anything is erased. For example, Position 2 with Count 3 on 4
  // lines fails on index 4 and removes no line.
  CheckLineIndex(Position + Count - 1, LineCount(), "TMemoryEditor::UserDeleteLines: count out of range");
  lines_.erase(lines_.begin() + Position, lines_.begin() + Position + Count);
  ClampCaret();
  modified_ = true;
  NotifyRowsDeleted(Position, Count);
}

std::vector<TRowColors> TMemoryEditor::Paint(void* Canvas) {
  const int first = TopRow();
  // At least the top row is always asked. With 0 lines only row 1 is asked, and with 5 lines and
  // 20 visible rows, rows 1 through 5.
  const int last = std::max(first, std::min(first + VisibleRowCount - 1, LineCount()));
  std::vector<TRowColors> colors;
  for (int row = first; row <= last; ++row) colors.push_back(RowColors(row));
  // The clip covers only the gutter column, across all visible rows.
  const TRect clip{0, 0, GutterWidth, VisibleRowCount * RowHeightPixels};
  NotifyAfterRowsPainted(Canvas, clip, first, last);
  return colors;
}

}  // namespace merovix
