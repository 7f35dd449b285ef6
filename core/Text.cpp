/*
 * Provides ASCII case helpers, trimming, and two line cutters built on one search for CR or LF.
 * TTextLineReader walks a whole text and yields views into it, while TTextLineSplitter copies
 * lines out of pieces, holding an unfinished line and a pending CR between calls. SplitTextLines
 * and Concat build their results in one pass.
 */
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

std::string Trim(std::string_view text) {
  size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return std::string(text.substr(first, last - first));
}

namespace {

// The first CR or LF in [start, end), or end. memchr keeps large texts fast.
const char* FindLineBreak(const char* start, const char* end) {
  // LF is found first so that the CR search can stop there, scanning only up to the earlier of the
  // two.
  const void* lf = std::memchr(start, '\n', static_cast<size_t>(end - start));
  const char* limit = lf ? static_cast<const char*>(lf) : end;
  const void* cr = std::memchr(start, '\r', static_cast<size_t>(limit - start));
  return cr ? static_cast<const char*>(cr) : limit;
}

}  // namespace

bool TTextLineReader::Next(std::string_view& line) {
  if (pos_ >= text_.size()) return false;
  const char* start = text_.data() + pos_;
  const char* end = text_.data() + text_.size();
  const char* stop = FindLineBreak(start, end);
  line = std::string_view(start, static_cast<size_t>(stop - start));
  pos_ = static_cast<size_t>(stop - text_.data());
  if (stop == end) return true;
  ++pos_;
  // A CR followed by LF is one break: for "a\r\nb" the first call returns "a" and leaves pos_ at
  // 3.
  if (*stop == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
  return true;
}

void TTextLineSplitter::Append(std::string_view piece, std::vector<std::string>& lines) {
  const char* at = piece.data();
  const char* end = at + piece.size();
  // An LF that starts this piece completes a CR that ended the last one, and is skipped.
  if (afterCR_ && at < end && *at == '\n') ++at;
  afterCR_ = false;
  while (at < end) {
    const char* stop = FindLineBreak(at, end);
    if (stop == end) {
      partial_.append(at, static_cast<size_t>(end - at));
      return;
    }
    // With nothing held, the line is copied straight from the piece without going through
    // partial_.
    if (partial_.empty()) {
      lines.emplace_back(at, static_cast<size_t>(stop - at));
    } else {
      partial_.append(at, static_cast<size_t>(stop - at));
      lines.push_back(std::move(partial_));
      partial_.clear();
    }
    at = stop + 1;
    if (*stop == '\r') {
      // A CR at the end of the piece has already ended its line; only the LF that may follow is
      // deferred.
      if (at == end) afterCR_ = true;
      else if (*at == '\n') ++at;
    }
  }
}

void TTextLineSplitter::Finish(std::vector<std::string>& lines) {
  // An empty partial_ adds nothing, so a text ending in a break has no empty last line.
  if (!partial_.empty()) lines.push_back(std::move(partial_));
  partial_.clear();
  afterCR_ = false;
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
