#include "ui/editor/StagedText.h"

#include <utility>

namespace merovix {

bool TStagedText::EndUpdate() {
  if (depth_ == 0) return false;
  return --depth_ == 0 && held_.has_value();
}

void TStagedText::Hold(std::string_view Text, bool NoLines, int CaretRow) {
  THeld held;
  held.CaretRow = CaretRow;
  if (!NoLines) {
    size_t start = 0;
    for (size_t i = 0; i < Text.size(); ++i) {
      if (Text[i] != '\r' && Text[i] != '\n') continue;
      held.Lines.emplace_back(Text.substr(start, i - start));
      if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
      start = i + 1;
    }
    held.Lines.emplace_back(Text.substr(start));
  }
  held_ = std::move(held);
}

void TStagedText::Clear() {
  if (!held_) return;
  held_->Lines.clear();
  held_->CaretRow = 1;
}

TStagedText::TRelease TStagedText::Release() {
  THeld held = std::move(*held_);
  held_.reset();
  TRelease release;
  size_t size = 0;
  for (const std::string& line : held.Lines) size += line.size() + 1;
  release.Text.reserve(size);
  for (size_t i = 0; i < held.Lines.size(); ++i) {
    if (i > 0) release.Text += '\n';
    release.Text += held.Lines[i];
  }
  release.NoLines = held.Lines.empty();
  release.CaretRow = held.CaretRow;
  release.Scroll = held.Scroll;
  return release;
}

}  // namespace merovix
