#pragma once
// The lines a run of program changes (between BeginUpdate and EndUpdate)
// makes, held back from the widget and put into it in one step when the
// outermost EndUpdate comes: a snapshot of a large document then costs one
// insertion instead of one per line. Lines are held back from the first
// change inside the bracket on; until then the widget's own text stands.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace merovix {

class TStagedText {
 public:
  // What EndUpdate puts into the widget.
  struct TRelease {
    std::string Text;  // the lines joined with LF
    bool NoLines = true;
    int CaretRow = 1;
    int Scroll = -1;  // a scroll position asked for meanwhile; -1 for none
  };

  void BeginUpdate() { ++depth_; }
  // True when the outermost bracket closed with lines held back: Release them.
  bool EndUpdate();
  bool Updating() const { return depth_ > 0; }
  // Whether lines are held back; the widget's text is stale meanwhile.
  bool Holding() const { return held_.has_value(); }

  // Starts holding back the lines of Text (split at its line breaks; none
  // when NoLines) with the caret on CaretRow.
  void Hold(std::string_view Text, bool NoLines, int CaretRow);
  std::vector<std::string>& Lines() { return held_->Lines; }
  const std::vector<std::string>& Lines() const { return held_->Lines; }
  int CaretRow() const { return held_->CaretRow; }
  void SetCaretRow(int Row) { held_->CaretRow = Row; }
  void SetScroll(int Position) { held_->Scroll = Position; }
  void Clear();
  TRelease Release();

 private:
  struct THeld {
    std::vector<std::string> Lines;
    int CaretRow = 1;
    int Scroll = -1;
  };

  int depth_ = 0;
  std::optional<THeld> held_;
};

}  // namespace merovix
