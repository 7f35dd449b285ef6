#pragma once
// 16-byte identifiers: session, user, group, folder, document, line, delta
// and subscriber ids. The layout (and so the byte order seen by the Base64
// text) is the registry GUID's: a 32-bit, two 16-bit and eight single bytes,
// the multi-byte parts little-endian in memory.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace merovix {

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  std::array<uint8_t, 8> D4{};

  // The 16 bytes in memory order (D1, D2, D3 little-endian, then D4). On a
  // little-endian machine that is the struct's own memory, copied whole:
  // every id hashed, compared or encoded goes through here.
  std::array<uint8_t, 16> Bytes() const {
    std::array<uint8_t, 16> out;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out.data(), this, 16);
    } else {
      out = BytesInOrder();
    }
    return out;
  }
  static TGUID FromBytes(const uint8_t* bytes16) {
    TGUID g;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(static_cast<void*>(&g), bytes16, 16);
    } else {
      g = FromBytesInOrder(bytes16);
    }
    return g;
  }

  bool IsNull() const { return D1 == 0 && D2 == 0 && D3 == 0 && D4 == std::array<uint8_t, 8>{}; }
  friend bool operator==(const TGUID& a, const TGUID& b) {
    return a.D1 == b.D1 && a.D2 == b.D2 && a.D3 == b.D3 && a.D4 == b.D4;
  }

 private:
  // Byte by byte, for a machine of the other byte order.
  std::array<uint8_t, 16> BytesInOrder() const;
  static TGUID FromBytesInOrder(const uint8_t* bytes16);
};
static_assert(sizeof(TGUID) == 16, "a GUID's bytes are the struct's memory");

inline constexpr TGUID NullGUID{};

// A fresh random identifier from the operating system's randomness
// (version 4 / variant bits set as the platform generator does).
TGUID NewGUID();
// Fills the buffer from the operating system's randomness; throws
// std::system_error when none can be had.
void FillRandomBytes(void* buffer, size_t count);
// The identifier made of 16 random bytes, with the version 4 and variant bits.
TGUID GUIDFromRandomBytes(const uint8_t* bytes16);

// The 38-character braced registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
std::string GUIDToString(const TGUID& id);
// Parses the braced form (hex digits of either case); nullopt when malformed.
std::optional<TGUID> StringToGUID(std::string_view text);

}  // namespace merovix

template <>
struct std::hash<merovix::TGUID> {
  size_t operator()(const merovix::TGUID& g) const noexcept {
    uint64_t a, b;
    auto bytes = g.Bytes();
    std::memcpy(&a, bytes.data(), 8);
    std::memcpy(&b, bytes.data() + 8, 8);
    return static_cast<size_t>(a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull + (a << 6) + (a >> 2)));
  }
};
