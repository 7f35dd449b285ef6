#include "store/TextLines.h"

#include <cstring>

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

std::vector<std::string> SplitTextLines(std::string_view text) {
  std::vector<std::string> lines;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* stop = p;
    // memchr-style search for the nearer of CR and LF keeps large files fast.
    while (stop < end && *stop != '\n' && *stop != '\r') {
      const void* lf = std::memchr(stop, '\n', static_cast<size_t>(end - stop));
      const char* limit = lf ? static_cast<const char*>(lf) : end;
      const void* cr = std::memchr(stop, '\r', static_cast<size_t>(limit - stop));
      stop = cr ? static_cast<const char*>(cr) : limit;
    }
    lines.emplace_back(p, stop);
    if (stop == end) break;
    p = stop + 1;
    if (*stop == '\r' && p < end && *p == '\n') ++p;
  }
  return lines;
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
