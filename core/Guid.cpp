#include "Guid.h"

#include <pthread.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace merovix {

std::array<uint8_t, 16> TGUID::BytesInOrder() const {
  std::array<uint8_t, 16> out{};
  out[0] = static_cast<uint8_t>(D1);
  out[1] = static_cast<uint8_t>(D1 >> 8);
  out[2] = static_cast<uint8_t>(D1 >> 16);
  out[3] = static_cast<uint8_t>(D1 >> 24);
  out[4] = static_cast<uint8_t>(D2);
  out[5] = static_cast<uint8_t>(D2 >> 8);
  out[6] = static_cast<uint8_t>(D3);
  out[7] = static_cast<uint8_t>(D3 >> 8);
  for (int i = 0; i < 8; ++i) out[8 + i] = D4[i];
  return out;
}

TGUID TGUID::FromBytesInOrder(const uint8_t* b) {
  TGUID g;
  g.D1 = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  g.D2 = static_cast<uint16_t>(b[4] | b[5] << 8);
  g.D3 = static_cast<uint16_t>(b[6] | b[7] << 8);
  for (int i = 0; i < 8; ++i) g.D4[i] = b[8 + i];
  return g;
}

void FillRandomBytes(void* buffer, size_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  size_t got = 0;
  while (got < count) {
    ssize_t n = getrandom(out + got, count - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    got += static_cast<size_t>(n);
  }
}

TGUID GUIDFromRandomBytes(const uint8_t* bytes16) {
  TGUID g = TGUID::FromBytes(bytes16);
  g.D3 = static_cast<uint16_t>((g.D3 & 0x0FFF) | 0x4000);  // version 4
  g.D4[0] = static_cast<uint8_t>((g.D4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return g;
}

namespace {

// Ids are made by the hundred thousand (every line of a file read, every
// change sent), and a call to the system for each cost more than all else
// about them. So the system's random bytes are taken a block at a time, for
// each thread; a used id's bytes do not stay behind, and a child of fork
// starts without its parent's block.
struct TRandomBlock {
  uint8_t Bytes[512];
  size_t Left = 0;
};
thread_local TRandomBlock randomBlock;

void ForgetRandomBlock() { randomBlock.Left = 0; }

}  // namespace

TGUID NewGUID() {
  static const int forkHandler = pthread_atfork(nullptr, nullptr, ForgetRandomBlock);
  (void)forkHandler;
  TRandomBlock& block = randomBlock;
  if (block.Left < 16) {
    FillRandomBytes(block.Bytes, sizeof block.Bytes);
    block.Left = sizeof block.Bytes;
  }
  uint8_t* raw = block.Bytes + (sizeof block.Bytes - block.Left);
  block.Left -= 16;
  const TGUID id = GUIDFromRandomBytes(raw);
  std::memset(raw, 0, 16);
  return id;
}

namespace {
constexpr char kHex[] = "0123456789ABCDEF";

// Writes the digits at out; returns the place after them.
char* PutHex(char* out, uint64_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i) *out++ = kHex[(value >> (4 * i)) & 0xF];
  return out;
}

// Each byte's value as a hex digit, or kNotHex: every event name a peer
// sends or hears is read through here, so one lookup per digit.
constexpr uint8_t kNotHex = 0xFF;
struct THexDigits {
  uint8_t value[256]{};
  constexpr THexDigits() {
    for (int c = 0; c < 256; ++c) value[c] = kNotHex;
    for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<uint8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) value[c] = static_cast<uint8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<uint8_t>(c - 'a' + 10);
  }
};
constexpr THexDigits kHexDigits;

// The digits are all read before one test: only a byte that is no digit
// has any of the high bits.
bool ReadHex(std::string_view text, size_t pos, int digits, uint64_t& value) {
  uint64_t v = 0;
  unsigned bad = 0;
  for (int i = 0; i < digits; ++i) {
    const uint8_t d = kHexDigits.value[static_cast<unsigned char>(text[pos + static_cast<size_t>(i)])];
    bad |= d;
    v = v << 4 | (d & 0xF);
  }
  value = v;
  return (bad & 0xF0) == 0;
}
}  // namespace

std::string GUIDToString(const TGUID& id) {
  char text[38];
  char* p = text;
  *p++ = '{';
  p = PutHex(p, id.D1, 8);
  *p++ = '-';
  p = PutHex(p, id.D2, 4);
  *p++ = '-';
  p = PutHex(p, id.D3, 4);
  *p++ = '-';
  p = PutHex(p, id.D4[0], 2);
  p = PutHex(p, id.D4[1], 2);
  *p++ = '-';
  for (int i = 2; i < 8; ++i) p = PutHex(p, id.D4[i], 2);
  *p = '}';
  return std::string(text, sizeof text);
}

std::optional<TGUID> StringToGUID(std::string_view text) {
  if (text.size() != 38 || text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' ||
      text[19] != '-' || text[24] != '-')
    return std::nullopt;
  TGUID g;
  uint64_t v;
  if (!ReadHex(text, 1, 8, v)) return std::nullopt;
  g.D1 = static_cast<uint32_t>(v);
  if (!ReadHex(text, 10, 4, v)) return std::nullopt;
  g.D2 = static_cast<uint16_t>(v);
  if (!ReadHex(text, 15, 4, v)) return std::nullopt;
  g.D3 = static_cast<uint16_t>(v);
  static constexpr size_t kD4Pos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, kD4Pos[i], 2, v)) return std::nullopt;
    g.D4[i] = static_cast<uint8_t>(v);
  }
  return g;
}

}  // namespace merovix
