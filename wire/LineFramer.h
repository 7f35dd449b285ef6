#pragma once
// Cuts CR LF-terminated lines out of a connection's receive buffer, whatever
// the chunk boundaries. A partial line waits for more data; a CR at the end of
// a chunk waits for its LF. Scanning resumes where the last scan stopped, so a
// long line arriving in many chunks is scanned once.
#include <cstddef>
#include <string>
#include <string_view>

namespace merovix {

class TLineFramer {
 public:
  void Append(std::string_view chunk);
  // Append, taking the chunk over whole when no byte is pending (no copy).
  void TakeChunk(std::string&& chunk);
  // Takes the next complete line (without CR LF); false when none is buffered.
  // A line of at least kLongLine bytes that fills most of the buffer is
  // handed over without a copy.
  bool NextLine(std::string& line);
  static constexpr size_t kLongLine = 1024 * 1024;
  // Forgets the first Count bytes of the incomplete line (at most
  // PendingBytes()): a reader that consumes a long line as it arrives keeps
  // the buffer small. The line NextLine gives later lacks them.
  void DropPending(size_t Count);
  // Bytes buffered that do not yet form a complete line.
  size_t PendingBytes() const { return buffer_.size() - start_; }
  // Those bytes, valid until the next Append or Clear.
  std::string_view Pending() const { return std::string_view(buffer_).substr(start_); }
  void Clear();

 private:
  std::string buffer_;
  size_t start_ = 0;  // first byte not yet taken
  size_t scan_ = 0;   // bytes before this offset hold no CR LF that starts at or after start_
};

}  // namespace merovix
