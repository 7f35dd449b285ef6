/*
 * Holds text lines while update brackets nest, and Release joins them into one LF-separated
 * string. depth_ counts open brackets; held_ stays empty until Hold, and Lines, LineCount,
 * AppendLine, the caret calls and Release all dereference it, so Hold must come first. Appended
 * lines go into a single Tail string and are split into Lines only when Settled is called.
 */
#include "ui/editor/StagedText.h"

#include <utility>

namespace merovix {

bool TStagedText::EndUpdate() {
  if (depth_ == 0) return false;
  // An unmatched EndUpdate is ignored; true only for the call that brings the depth to 0 while
  // something is held.
  return --depth_ == 0 && held_.has_value();
}

void TStagedText::Hold(std::string_view Text, bool NoLines, int CaretRow) {
  THeld held;
  held.CaretRow = CaretRow;
  if (!NoLines) {
    size_t start = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
      // CR, LF and CRLF each end a line, CRLF counting once. Example: "a\r\nb\n" gives "a", "b"
      // and a final "" for the text after the last break.
      if (Text[i] != '\r' && Text[i] != '\n') continue;
      held.Lines.emplace_back(Text.substr(start, i - start));
      if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
      start = i + 1;
    }
    held.Lines.emplace_back(Text.substr(start));
  }
  held_ = std::move(held);
}

void TStagedText::AppendLine(std::string_view Line) {
  std::string& tail = held_->Tail;
  const size_t from = tail.size();
  tail.append(Line);
  // Breaks inside the line become blanks, so each tail line ends at exactly one LF, which Settled
  // and Release split on.
  for (size_t i = from; i < tail.size(); ++i)
    if (tail[i] == '\r' || tail[i] == '\n') tail[i] = ' ';
  tail += '\n';
  ++held_->TailLines;
}

std::vector<std::string>& TStagedText::Settled() const {
  THeld& held = *held_;
  // held_ is mutable, so the const Lines() can settle the tail too.
  if (held.TailLines == 0) return held.Lines;
  held.Lines.reserve(held.Lines.size() + held.TailLines);
  const std::string_view tail(held.Tail);
  for (size_t start = 0; start < tail.size();) {
    // Every tail line ends in LF, so find never returns npos here.
    const size_t end = tail.find('\n', start);
    held.Lines.emplace_back(tail.substr(start, end - start));
    start = end + 1;
  }
  held.Tail.clear();
  held.Tail.shrink_to_fit();
  held.TailLines = 0;
  return held.Lines;
}

void TStagedText::Clear() {
  if (!held_) return;
  held_->Lines.clear();
  held_->Tail.clear();
  held_->TailLines = 0;
  held_->CaretRow = 1;
}

TStagedText::TRelease TStagedText::Release() {
  THeld held = std::move(*held_);
  held_.reset();
  TRelease release;
  // Example: Lines {"a"} and tail "b\n" join to "a\nb", with no trailing break.
  if (held.TailLines > 0 && !held.Tail.empty()) held.Tail.pop_back();  // its last LF ends the text
  if (held.Lines.empty()) {
    release.Text = std::move(held.Tail);
  } else {
    size_t size = held.Tail.size() + 1;
    for (const std::string& line : held.Lines) size += line.size() + 1;
    release.Text.reserve(size);
    for (size_t i = 0; i < held.Lines.size(); ++i) {
      if (i > 0) release.Text += '\n';
      release.Text += held.Lines[i];
    }
    if (held.TailLines > 0) {
      release.Text += '\n';
      release.Text += held.Tail;
    }
  }
  // Hold("") with NoLines false still yields one empty line, so NoLines comes back false.
  release.NoLines = held.Lines.empty() && held.TailLines == 0;
  release.CaretRow = held.CaretRow;
  release.Scroll = held.Scroll;
  return release;
}

}  // namespace merovix
