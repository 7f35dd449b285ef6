/*
 * Cuts text that arrives in pieces into lines, each with the exact break that followed it, picks
 * the most common break, and joins lines back with their breaks. The splitter carries a half-built
 * line and a pending CR from one Append to the next, so pieces must be fed in order and Finish
 * called once at the end. Pieces "a\r" then "\nb" give "a" with CRLF and, after Finish, "b" with
 * None.
 */
#include "core/LineBreak.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace merovix {

// None maps to the empty text, so joining adds nothing after a last line that had no break.
std::string_view LineBreakText(ELineBreak lineBreak) {
  switch (lineBreak) {
    case ELineBreak::LF:
      return "\n";
    case ELineBreak::CRLF:
      return "\r\n";
    case ELineBreak::CR:
      return "\r";
    case ELineBreak::None:
      break;
  }
  return {};
}

void TLineBreakSplitter::Append(std::string_view piece, std::vector<std::string>& lines,
                                std::vector<ELineBreak>& breaks) {
  // Returning before touching afterCR_ keeps a pending CR waiting for the next non-empty piece.
  if (piece.empty()) return;
  size_t at = 0;
  if (afterCR_) {
    // The line before ended in a CR at the end of the last piece.
    afterCR_ = false;
    // The held line is emitted now whichever break it gets; only the kind of break depended on
    // this piece.
    lines.push_back(std::move(partial_));
    partial_.clear();
    if (piece.front() == '\n') {
      breaks.push_back(ELineBreak::CRLF);
      at = 1;
    } else {
      breaks.push_back(ELineBreak::CR);
    }
  }
  while (at < piece.size()) {
    const size_t end = piece.find_first_of("\r\n", at);
    if (end == std::string_view::npos) {
      partial_.append(piece.substr(at));
      return;
    }
    if (piece[end] == '\r' && end + 1 == piece.size()) {
      // Whether an LF follows is told by the next piece.
      partial_.append(piece.substr(at, end - at));
      afterCR_ = true;
      return;
    }
    if (partial_.empty()) {
      lines.emplace_back(piece.substr(at, end - at));
    } else {
      partial_.append(piece.substr(at, end - at));
      lines.push_back(std::move(partial_));
      partial_.clear();
    }
    if (piece[end] == '\n') {
      breaks.push_back(ELineBreak::LF);
      at = end + 1;
    } else if (piece[end + 1] == '\n') {
      breaks.push_back(ELineBreak::CRLF);
      at = end + 2;
    } else {
      breaks.push_back(ELineBreak::CR);
      at = end + 1;
    }
  }
}

// A pending CR means the text ended in a lone CR, so the held line, even an empty one, still
// becomes a line.
void TLineBreakSplitter::Finish(std::vector<std::string>& lines, std::vector<ELineBreak>& breaks) {
  if (afterCR_) {
    lines.push_back(std::move(partial_));
    breaks.push_back(ELineBreak::CR);
  } else if (!partial_.empty()) {
    lines.push_back(std::move(partial_));
    breaks.push_back(ELineBreak::None);
  }
  partial_.clear();
  afterCR_ = false;
}

ELineBreak UsualLineBreak(const std::vector<ELineBreak>& breaks) {
  std::array<size_t, 4> counts{};
  for (ELineBreak lineBreak : breaks) ++counts[static_cast<size_t>(lineBreak)];
  ELineBreak usual = ELineBreak::LF;
  // Strict greater-than keeps the earlier kind on ties: two LF and two CRLF give LF.
  for (ELineBreak candidate : {ELineBreak::CRLF, ELineBreak::CR})
    if (counts[static_cast<size_t>(candidate)] > counts[static_cast<size_t>(usual)]) usual = candidate;
  return usual;
}

std::string JoinLinesWithBreaks(const std::vector<std::string>& lines, const std::vector<ELineBreak>& breaks) {
  size_t total = 0;
  for (size_t i = 0; i < lines.size(); ++i)
    total += lines[i].size() + (i < breaks.size() ? LineBreakText(breaks[i]).size() : 0);
  std::string text;
  text.reserve(total);
  for (size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    if (i < breaks.size()) text += LineBreakText(breaks[i]);
  }
  return text;
}

}  // namespace merovix
