/*
 * Keeps a growing block from realloc that the buffer alone owns. A move hands the block over and
 * leaves the source empty. EmptyKeepingRoom keeps the capacity and only advises the system about
 * its pages.
 */
#include "ByteBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace merovix {

TByteBuffer::~TByteBuffer() { std::free(data_); }

TByteBuffer::TByteBuffer(TByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

TByteBuffer& TByteBuffer::operator=(TByteBuffer&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

char* TByteBuffer::Grow(size_t bytes) {
  if (bytes > capacity_ - size_) {
    // Keeping size_ + bytes at most SIZE_MAX / 2 lets the doubling below run without overflow.
    if (bytes > SIZE_MAX / 2 - size_) throw std::bad_alloc();
    // Doubling keeps the appends linear in all; the first block is large
    // enough that short bodies never move.
    size_t capacity = capacity_ < 64 * 1024 ? 64 * 1024 : capacity_;
    while (capacity < size_ + bytes) capacity *= 2;
    char* grown = static_cast<char*>(std::realloc(data_, capacity));
    // A failed realloc leaves the old block in place, so the throw changes nothing.
    if (!grown) throw std::bad_alloc();
    data_ = grown;
    capacity_ = capacity;
  }
  char* at = data_ + size_;
  size_ += bytes;
  return at;
}

void TByteBuffer::EmptyKeepingRoom() {
  size_ = 0;
  static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<uintptr_t>(data_);
  // Only whole pages inside the block get the advice: the start is rounded up and the end rounded
  // down. A null block of capacity 0 gives no range.
  const uintptr_t begin = (start + page - 1) & ~(page - 1);
  const uintptr_t end = (start + capacity_) & ~(page - 1);
  // Advice only: where the system does not take it, the pages stay.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_FREE);
}

void TByteBuffer::Append(std::string_view bytes) {
  if (bytes.empty()) return;
  std::memcpy(Grow(bytes.size()), bytes.data(), bytes.size());
}

}  // namespace merovix
