#pragma once
// The lines a run of program changes (between BeginUpdate and EndUpdate)
// makes, held back from the widget and put into it in one step when the
// outermost EndUpdate comes: a snapshot of a large document then costs one
// insertion instead of one per line. Lines are held back from the first
// change inside the bracket on; until then the widget's own text stands.
// Lines added at the end (a snapshot, in order) are gathered in one text,
// not one string each; they become separate lines only when some other
// change needs them so.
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
  std::vector<std::string>& Lines() { return Settled(); }
  const std::vector<std::string>& Lines() const { return Settled(); }
  int LineCount() const { return static_cast<int>(held_->Lines.size() + held_->TailLines); }
  // Adds a line after the last one; a line break inside it becomes a blank,
  // as no line holds one.
  void AppendLine(std::string_view Line);
  int CaretRow() const { return held_->CaretRow; }
  void SetCaretRow(int Row) { held_->CaretRow = Row; }
  void SetScroll(int Position) { held_->Scroll = Position; }
  void Clear();
  TRelease Release();

 private:
  struct THeld {
    std::vector<std::string> Lines;
    std::string Tail;  // the lines after Lines, each ended with LF
    size_t TailLines = 0;
    int CaretRow = 1;
    int Scroll = -1;
  };

  // Lines with the tail split into them.
  std::vector<std::string>& Settled() const;

  int depth_ = 0;
  mutable std::optional<THeld> held_;
};

}  // namespace merovix
