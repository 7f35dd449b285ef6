/*
 * Keeps usual_, the break UsualLineBreak picks from the breaks read, and others_, the lines whose
 * break differs from it. BreakOf answers usual_ for any line not recorded. Start clears the
 * records, so the Loaded calls for a read must follow it.
 */
#include "protocol/LineBreakBook.h"

namespace merovix {

void TLineBreakBook::Start(const std::vector<ELineBreak>& breaks) {
  usual_ = UsualLineBreak(breaks);
  others_.clear();
}

void TLineBreakBook::Loaded(const TGUID& line, size_t index, const std::vector<ELineBreak>& breaks) {
  // An index past the breaks read leaves the line on the usual break.
  if (index < breaks.size() && breaks[index] != usual_) others_[line] = breaks[index];
}

void TLineBreakBook::Inserted(const TGUID& line, const TGUID& previous) {
  const ELineBreak lineBreak = previous.IsNull() ? usual_ : BreakOf(previous);
  if (lineBreak != usual_) others_[line] = lineBreak;
}

ELineBreak TLineBreakBook::BreakOf(const TGUID& line) const {
  auto it = others_.find(line);
  return it == others_.end() ? usual_ : it->second;
}

std::vector<ELineBreak> TLineBreakBook::BreaksToWrite(const TMerovixManager& live, size_t count) const {
  std::vector<ELineBreak> breaks;
  breaks.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    TGUID id;
    // An index the manager has no id for gets the usual break.
    ELineBreak lineBreak = live.LineIDAt(static_cast<int>(i), id) ? BreakOf(id) : usual_;
    // Only the last line may end without a break.
    if (lineBreak == ELineBreak::None && i + 1 < count) lineBreak = usual_;
    breaks.push_back(lineBreak);
  }
  return breaks;
}

void TLineBreakBook::Written(const TMerovixManager& live, const std::vector<ELineBreak>& breaks) {
  // The records are rebuilt from breaks alone; lines past its end fall back to usual_.
  others_.clear();
  for (size_t i = 0; i < breaks.size(); ++i) {
    TGUID id;
    if (breaks[i] != usual_ && live.LineIDAt(static_cast<int>(i), id)) others_[id] = breaks[i];
  }
}

void TLineBreakBook::WrittenLines(const std::vector<std::pair<TGUID, ELineBreak>>& lines) {
  for (const auto& [line, lineBreak] : lines) {
    if (lineBreak == usual_)
      others_.erase(line);
    else
      others_[line] = lineBreak;
  }
}

}  // namespace merovix
