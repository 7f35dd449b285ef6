#include "collab/FreshLineID.h"

#include <cstdint>

namespace merovix {

namespace {

constexpr size_t kIdsPerRefill = 256;

struct RandomPool {
  uint8_t bytes[16 * kIdsPerRefill];
  size_t next = kIdsPerRefill;  // ids already handed out

  void Refill() {
    FillRandomBytes(bytes, sizeof bytes);
    next = 0;
  }
};

}  // namespace

TGUID FreshLineID() {
  thread_local RandomPool pool;
  if (pool.next == kIdsPerRefill) pool.Refill();
  uint8_t* raw = pool.bytes + 16 * pool.next++;
  TGUID g = GUIDFromRandomBytes(raw);
  // Each id's randomness is used once.
  for (size_t i = 0; i < 16; ++i) raw[i] = 0;
  return g;
}

}  // namespace merovix
