#include "store/TextLines.h"

namespace merovix {

TLineStyle DetectLineStyle(std::string_view text) {
  TLineStyle style;
  size_t at = text.find_first_of("\r\n");
  if (at != std::string_view::npos) {
    if (text[at] == '\n')
      style.Break = "\n";
    else if (at + 1 < text.size() && text[at + 1] == '\n')
      style.Break = "\r\n";
    else
      style.Break = "\r";
  }
  style.FinalBreak = text.empty() || text.back() == '\n' || text.back() == '\r';
  return style;
}

std::string JoinTextLines(const std::vector<std::string>& lines, const TLineStyle& style) {
  size_t total = 0;
  for (const std::string& line : lines) total += line.size() + style.Break.size();
  std::string text;
  text.reserve(total);
  for (size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    if (i + 1 < lines.size() || style.FinalBreak) text += style.Break;
  }
  return text;
}

}  // namespace merovix
