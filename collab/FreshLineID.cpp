#include "collab/FreshLineID.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace merovix {

namespace {

constexpr size_t kIdsPerRefill = 256;

struct RandomPool {
  uint8_t bytes[16 * kIdsPerRefill];
  size_t next = kIdsPerRefill;  // ids already handed out

  void Refill() {
    size_t got = 0;
    while (got < sizeof bytes) {
      ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw std::system_error(errno, std::generic_category(), "getrandom");
      }
      got += static_cast<size_t>(n);
    }
    next = 0;
  }
};

}  // namespace

TGUID FreshLineID() {
  thread_local RandomPool pool;
  if (pool.next == kIdsPerRefill) pool.Refill();
  uint8_t* raw = pool.bytes + 16 * pool.next++;
  TGUID g = TGUID::FromBytes(raw);
  // Each id's randomness is used once.
  for (size_t i = 0; i < 16; ++i) raw[i] = 0;
  g.D3 = static_cast<uint16_t>((g.D3 & 0x0FFF) | 0x4000);  // version 4
  g.D4[0] = static_cast<uint8_t>((g.D4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return g;
}

}  // namespace merovix
