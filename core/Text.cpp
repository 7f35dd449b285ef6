#include "core/Text.h"

#include <cstring>

namespace merovix {

std::string UpperASCII(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperASCII(c);
  return upper;
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (UpperASCII(a[i]) != UpperASCII(b[i])) return false;
  return true;
}

bool TTextLineReader::Next(std::string_view& line) {
  if (pos_ >= text_.size()) return false;
  const char* start = text_.data() + pos_;
  const char* end = text_.data() + text_.size();
  // Search for the nearer of LF and CR with memchr, which keeps large texts fast.
  const void* lf = std::memchr(start, '\n', static_cast<size_t>(end - start));
  const char* limit = lf ? static_cast<const char*>(lf) : end;
  const void* cr = std::memchr(start, '\r', static_cast<size_t>(limit - start));
  const char* stop = cr ? static_cast<const char*>(cr) : limit;
  line = std::string_view(start, static_cast<size_t>(stop - start));
  pos_ = static_cast<size_t>(stop - text_.data());
  if (stop == end) return true;
  ++pos_;
  if (*stop == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
  return true;
}

std::vector<std::string> SplitTextLines(std::string_view text) {
  std::vector<std::string> lines;
  TTextLineReader reader(text);
  std::string_view line;
  while (reader.Next(line)) lines.emplace_back(line);
  return lines;
}

std::string Concat(std::initializer_list<std::string_view> parts) {
  size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  std::string text;
  text.reserve(size);
  for (std::string_view part : parts) text.append(part);
  return text;
}

}  // namespace merovix
