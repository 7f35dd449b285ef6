#pragma once
// Bytes that arrive a piece at a time and are kept whole, such as a
// document body decoded while its line is still coming in. The room for a
// piece is not zeroed first (as std::string::resize zeroes it): each byte is
// written once, by whoever fills the piece. The storage comes from realloc,
// which moves a block the heap mapped on its own by remapping its pages.
#include <cstddef>
#include <string_view>

namespace merovix {

class TByteBuffer {
 public:
  TByteBuffer() = default;
  ~TByteBuffer();
  TByteBuffer(TByteBuffer&& other) noexcept;
  TByteBuffer& operator=(TByteBuffer&& other) noexcept;
  TByteBuffer(const TByteBuffer&) = delete;
  TByteBuffer& operator=(const TByteBuffer&) = delete;

  // Adds `bytes` bytes at the end and returns where they start; the caller
  // writes every one of them. Throws std::bad_alloc, leaving the buffer as
  // it was.
  char* Grow(size_t bytes);
  void Append(std::string_view bytes);

  // Empties the buffer and keeps its room for the bytes of the next time.
  // The room's pages are lent back to the system, which takes them only when
  // it runs short of memory: an idle buffer costs nothing that is needed
  // elsewhere, and filling it again mostly finds its pages still there.
  void EmptyKeepingRoom();

  // Never a null pointer, even when empty (as std::string's data()), so
  // that a view of an empty buffer may go to memchr and its kin.
  std::string_view View() const { return {data_ ? data_ : "", size_}; }
  size_t Size() const { return size_; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace merovix
