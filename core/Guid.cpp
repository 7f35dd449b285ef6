#include "Guid.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace merovix {

std::array<uint8_t, 16> TGUID::Bytes() const {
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

TGUID TGUID::FromBytes(const uint8_t* b) {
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

TGUID NewGUID() {
  uint8_t raw[16];
  FillRandomBytes(raw, sizeof raw);
  return GUIDFromRandomBytes(raw);
}

namespace {
constexpr char kHex[] = "0123456789ABCDEF";

void PutHex(std::string& out, uint64_t value, int digits) {
  for (int i = digits - 1; i >= 0; --i) out.push_back(kHex[(value >> (4 * i)) & 0xF]);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool ReadHex(std::string_view text, size_t pos, int digits, uint64_t& value) {
  value = 0;
  for (int i = 0; i < digits; ++i) {
    int v = HexValue(text[pos + i]);
    if (v < 0) return false;
    value = value << 4 | static_cast<uint64_t>(v);
  }
  return true;
}
}  // namespace

std::string GUIDToString(const TGUID& id) {
  std::string out;
  out.reserve(38);
  out.push_back('{');
  PutHex(out, id.D1, 8);
  out.push_back('-');
  PutHex(out, id.D2, 4);
  out.push_back('-');
  PutHex(out, id.D3, 4);
  out.push_back('-');
  PutHex(out, id.D4[0], 2);
  PutHex(out, id.D4[1], 2);
  out.push_back('-');
  for (int i = 2; i < 8; ++i) PutHex(out, id.D4[i], 2);
  out.push_back('}');
  return out;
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
