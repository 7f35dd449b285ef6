/*
 * Encodes bytes to Base64 and back with table lookups. Each bulk routine first gives whole groups
 * to the vector helpers, which return how many they did, then finishes with the scalar code. A
 * short last group takes its filler bits from the previous group's bytes, which TBase64Stream
 * keeps across pieces so that its output matches the one-shot encoding.
 */
#include "Base64.h"

#include "core/Base64Vector.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace merovix {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12-bit value: one lookup per half group.
struct PairTable {
  // Low byte: the character of the high six bits; high byte: that of the low six. Copied to memory
  // on a little-endian processor, they come out in reading order; 0x4D6 gives "T" then "W".
  std::array<uint16_t, 4096> pairs{};
  constexpr PairTable() {
    for (int v = 0; v < 4096; ++v)
      pairs[v] = static_cast<uint16_t>(static_cast<uint8_t>(kAlphabet[v >> 6]) |
                                       static_cast<uint8_t>(kAlphabet[v & 63]) << 8);
  }
};
constexpr PairTable kPairs;

// Six-bit value of every byte, pre-shifted into each of the four positions of
// a group so that a group decodes with four lookups and three ORs.
struct DecodeTables {
  std::array<uint32_t, 256> shifted[4]{};
  constexpr DecodeTables() {
    for (int c = 0; c < 256; ++c) {
      // Starting at 63 leaves "/", "=" and every byte outside the alphabet at 63; shifted[0]['B']
      // is 1 << 18.
      uint32_t v = 63;
      if (c >= 'A' && c <= 'Z') v = static_cast<uint32_t>(c - 'A');
      else if (c >= 'a' && c <= 'z') v = static_cast<uint32_t>(c - 'a' + 26);
      else if (c >= '0' && c <= '9') v = static_cast<uint32_t>(c - '0' + 52);
      else if (c == '+') v = 62;
      shifted[0][c] = v << 18;
      shifted[1][c] = v << 12;
      shifted[2][c] = v << 6;
      shifted[3][c] = v;
    }
  }
};
constexpr DecodeTables kDecode;

inline void EncodeGroup(const uint8_t* in, char* out) {
  uint32_t v = uint32_t(in[0]) << 16 | uint32_t(in[1]) << 8 | in[2];
  uint16_t hi = kPairs.pairs[v >> 12], lo = kPairs.pairs[v & 0xFFF];
  std::memcpy(out, &hi, 2);
  std::memcpy(out + 2, &lo, 2);
}

inline uint32_t DecodeGroup(const uint8_t* in) {
  return kDecode.shifted[0][in[0]] | kDecode.shifted[1][in[1]] | kDecode.shifted[2][in[2]] |
         kDecode.shifted[3][in[3]];
}

// Writes the (n + 2) / 3 * 4 characters of Base64Encode of n bytes at dst.
void EncodeInto(const uint8_t* in, size_t n, char* dst) {
  const size_t full = n / 3;
  // The vector helper returns how many groups it wrote; the scalar loop carries on from there.
  for (size_t g = base64_vector::EncodeGroups(in, full, dst); g < full; ++g) EncodeGroup(in + 3 * g, dst + 4 * g);

  const size_t rest = n % 3;
  if (rest != 0) {
    // The working buffer still holds the previous group's bytes; only the
    // remaining input bytes overwrite it (zeros when there was no group).
    uint8_t buffer[3] = {0, 0, 0};
    // For n = 4 the buffer becomes in[3], in[1], in[2]: the second character takes in[1]'s high
    // nibble as filler, and the last two characters become "=".
    if (full > 0) std::memcpy(buffer, in + 3 * (full - 1), 3);
    std::memcpy(buffer, in + 3 * full, rest);
    char* last = dst + 4 * full;
    EncodeGroup(buffer, last);
    last[3] = '=';
    if (rest == 1) last[2] = '=';
  }
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  Base64EncodeTo(bytes, out);
  return out;
}

void Base64EncodeTo(std::string_view bytes, std::string& out) {
  const size_t n = bytes.size();
  if (n == 0) return;
  const size_t at = out.size();
  // Four characters per started group, so 4 bytes take 8.
  out.resize(at + (n + 2) / 3 * 4);
  EncodeInto(reinterpret_cast<const uint8_t*>(bytes.data()), n, out.data() + at);
}

void TBase64Stream::Append(std::string_view bytes, std::string& out) {
  const auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t n = bytes.size();
  if (pendingCount_ > 0) {
    // Bytes held from the last piece are completed first; while the group is still short, nothing
    // is written.
    while (pendingCount_ < 3 && n > 0) {
      pending_[pendingCount_++] = *in++;
      --n;
    }
    if (pendingCount_ < 3) return;
    char group[4];
    EncodeGroup(pending_, group);
    out.append(group, 4);
    std::memcpy(lastGroup_, pending_, 3);
    pendingCount_ = 0;
  }
  const size_t full = n / 3;
  if (full > 0) {
    const size_t at = out.size();
    out.resize(at + 4 * full);
    char* dst = out.data() + at;
    for (size_t g = base64_vector::EncodeGroups(in, full, dst); g < full; ++g) EncodeGroup(in + 3 * g, dst + 4 * g);
    // The last complete group of this piece, which Finish may need for filler.
    std::memcpy(lastGroup_, in + 3 * (full - 1), 3);
  }
  // Zero to two bytes remain for the next piece or for Finish.
  pendingCount_ = n - 3 * full;
  if (pendingCount_ > 0) std::memcpy(pending_, in + 3 * full, pendingCount_);
}

void TBase64Stream::Finish(std::string& out) {
  if (pendingCount_ > 0) {
    // As Base64Encode does: the previous group's bytes fill the buffer
    // behind the remaining ones.
    uint8_t buffer[3];
    // When no group was ever complete, lastGroup_ still holds zeros, matching the zeroed buffer in
    // EncodeInto.
    std::memcpy(buffer, lastGroup_, 3);
    std::memcpy(buffer, pending_, pendingCount_);
    char last[4];
    EncodeGroup(buffer, last);
    last[3] = '=';
    if (pendingCount_ == 1) last[2] = '=';
    out.append(last, 4);
  }
  *this = TBase64Stream();
}

std::string Base64Decode(std::string_view text) {
  std::string out;
  Base64DecodeTo(text, out);
  return out;
}

void Base64DecodeTo(std::string_view text, std::string& out) {
  const size_t len = text.size();
  // The length is checked before out is touched, so after a throw out keeps its old contents.
  if (len % 4 != 0) throw EBase64Error();
  if (len == 0) {
    out.clear();
    return;
  }
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  const size_t groups = len / 4;
  const uint8_t* tail = in + len - 4;
  // Only the last group's padding is read: "=" in third place means one byte, "=" in fourth place
  // means two. An "=" anywhere else decodes as 63.
  const size_t lastBytes = tail[2] == '=' ? 1 : (tail[3] == '=' ? 2 : 3);

  out.resize((groups - 1) * 3 + lastBytes);
  auto* dst = reinterpret_cast<uint8_t*>(out.data());
  // The vector helper is never given the last group, whose byte count may be short.
  size_t g = base64_vector::DecodeGroups(in, groups - 1, dst);
  // Four-byte stores overlap into the next group's place, so they stop one
  // group early; the rest go byte by byte.
  if (groups >= 2) {
    // For three groups, group 0 goes by a four-byte store whose spare byte lands where group 1
    // then writes; groups 1 and 2 go byte by byte.
    for (; g + 2 < groups; ++g) {
      // Shifting left by 8 puts the three bytes at the top, and the swap puts them first in memory
      // on a little-endian processor.
      uint32_t v = __builtin_bswap32(DecodeGroup(in + 4 * g) << 8);
      std::memcpy(dst + 3 * g, &v, 4);
    }
  }
  for (; g + 1 < groups; ++g) {
    uint32_t v = DecodeGroup(in + 4 * g);
    dst[3 * g] = static_cast<uint8_t>(v >> 16);
    dst[3 * g + 1] = static_cast<uint8_t>(v >> 8);
    dst[3 * g + 2] = static_cast<uint8_t>(v);
  }
  uint32_t v = DecodeGroup(tail);
  uint8_t* last = dst + 3 * g;
  last[0] = static_cast<uint8_t>(v >> 16);
  if (lastBytes > 1) last[1] = static_cast<uint8_t>(v >> 8);
  if (lastBytes > 2) last[2] = static_cast<uint8_t>(v);
}

void Base64DecodeFrontTo(std::string_view groups, char* out) {
  // Checked before anything is written; every group gives three bytes, padding included.
  if (groups.size() % 4 != 0) throw EBase64Error();
  const size_t count = groups.size() / 4;
  const auto* in = reinterpret_cast<const uint8_t*>(groups.data());
  auto* dst = reinterpret_cast<uint8_t*>(out);
  for (size_t g = base64_vector::DecodeGroups(in, count, dst); g < count; ++g) {
    const uint32_t v = DecodeGroup(in + 4 * g);
    dst[3 * g] = static_cast<uint8_t>(v >> 16);
    dst[3 * g + 1] = static_cast<uint8_t>(v >> 8);
    dst[3 * g + 2] = static_cast<uint8_t>(v);
  }
}

size_t Base64DecodeFront(std::string_view text, uint8_t* out, size_t size) {
  const size_t len = text.size();
  if (len % 4 != 0) throw EBase64Error();
  if (len == 0) return 0;
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* tail = in + len - 4;
  const size_t total = (len / 4 - 1) * 3 + (tail[2] == '=' ? 1 : (tail[3] == '=' ? 2 : 3));
  const size_t n = size < total ? size : total;
  // Each step decodes the group holding out[at] and copies bytes up to n. With size 4 and a
  // three-group text, group 0 gives 3 bytes and group 1 gives one.
  for (size_t at = 0; at < n; at += 3) {
    const uint32_t v = DecodeGroup(in + at / 3 * 4);
    const uint8_t group[3] = {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    for (size_t k = 0; k < 3 && at + k < n; ++k) out[at + k] = group[k];
  }
  return n;
}

std::string GUIDToBase64(const TGUID& id) {
  std::string out;
  AppendGUIDBase64(id, out);
  return out;
}

void AppendGUIDBase64(const TGUID& id, std::string& out) {
  const auto bytes = id.Bytes();
  const size_t at = out.size();
  // 16 bytes make five full groups plus one byte, which is 24 characters ending in "==".
  out.resize(at + 24);
  EncodeInto(bytes.data(), bytes.size(), out.data() + at);
}

TGUID Base64ToGUID(std::string_view text) {
  // As Base64Decode of the first 24 characters, without a string for the bytes.
  text = text.substr(0, 24);
  if (text.size() % 4 != 0) throw EBase64Error();
  // Room for six groups of three bytes; bytes past the decoded length are zeroed below.
  uint8_t bytes[18] = {};
  const size_t groups = text.size() / 4;
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  size_t length = 0;
  for (size_t g = 0; g < groups; ++g) {
    const uint32_t v = DecodeGroup(in + 4 * g);
    bytes[3 * g] = static_cast<uint8_t>(v >> 16);
    bytes[3 * g + 1] = static_cast<uint8_t>(v >> 8);
    bytes[3 * g + 2] = static_cast<uint8_t>(v);
    length = 3 * g + 3;
  }
  if (groups > 0) {
    // The last group gives one byte before "==" and two before "=".
    const uint8_t* tail = in + 4 * (groups - 1);
    if (tail[2] == '=')
      length -= 2;
    else if (tail[3] == '=')
      length -= 1;
  }
  // For 24 characters ending in "==", 18 bytes decode and length becomes 16, so the two bytes from
  // padding are cleared. A shorter text leaves zeros after its bytes.
  for (size_t i = length; i < sizeof bytes; ++i) bytes[i] = 0;
  return TGUID::FromBytes(bytes);
}

}  // namespace merovix
