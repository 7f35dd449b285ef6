#include "wire/LineFramer.h"

#include <algorithm>
#include <cstring>

namespace merovix {

void TLineFramer::Append(std::string_view chunk) {
  // Drop taken lines before growing, so the buffer holds only pending bytes.
  if (start_ > 0 && (start_ == buffer_.size() || start_ >= buffer_.size() / 2)) {
    buffer_.erase(0, start_);
    scan_ -= start_;
    start_ = 0;
  }
  buffer_.append(chunk);
}

void TLineFramer::TakeChunk(std::string&& chunk) {
  if (start_ < buffer_.size()) {
    Append(std::string_view(chunk));
    return;
  }
  buffer_ = std::move(chunk);
  start_ = scan_ = 0;
}

bool TLineFramer::NextLine(std::string& line) {
  const char* data = buffer_.data();
  size_t size = buffer_.size();
  size_t from = scan_ > start_ ? scan_ : start_;
  while (from + 1 < size) {
    const void* hit = std::memchr(data + from, '\r', size - from - 1);
    if (!hit) break;
    size_t cr = static_cast<size_t>(static_cast<const char*>(hit) - data);
    if (data[cr + 1] == '\n') {
      if (start_ == 0 && cr >= kLongLine && size - (cr + 2) <= cr / 8) {
        // A long line that fills most of the buffer: the buffer becomes the
        // line, and only what follows it is copied.
        std::string rest(data + cr + 2, size - (cr + 2));
        line = std::move(buffer_);
        line.resize(cr);
        buffer_ = std::move(rest);
        start_ = scan_ = 0;
        return true;
      }
      line.assign(data + start_, cr - start_);
      start_ = cr + 2;
      scan_ = start_;
      return true;
    }
    from = cr + 1;
  }
  // Everything before the last byte is known to hold no CR LF.
  scan_ = size > 0 ? size - 1 : 0;
  if (scan_ < start_) scan_ = start_;
  return false;
}

void TLineFramer::DropPending(size_t Count) {
  start_ += std::min(Count, PendingBytes());
  if (scan_ < start_) scan_ = start_;
}

void TLineFramer::Clear() {
  buffer_.clear();
  start_ = scan_ = 0;
}

}  // namespace merovix
