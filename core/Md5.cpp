/*
 * Computes MD5 digests. MD5Start sets the starting state, MD5Feed buffers input and runs Transform
 * on each full 64-byte block, and MD5Finish pads, appends the bit length and reads the state out
 * little-endian. The context holds the running state, the bit count and up to 63 pending bytes, so
 * calls go Start, any number of Feeds, then one Finish, which zeroes the context and needs Start
 * again.
 */
#include "Md5.h"

#include <cstring>

namespace merovix {
namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// Every shift in kShift is between 4 and 23, so the right shift by 32 - c never reaches 32.
inline uint32_t Rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

void Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t m[16];
  // Each 4-byte group is read as a little-endian word, whatever the machine's byte order.
  for (int i = 0; i < 16; ++i)
    m[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
           uint32_t(block[4 * i + 3]) << 24;
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  // Four rounds of 16 steps, each with its own mixing function and word order: step i = 17 uses
  // word (5 * 17 + 1) % 16 = 6.
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    uint32_t next = d;
    d = c;
    c = b;
    b = b + Rotl(a + f + kSine[i] + m[g], kShift[i]);
    a = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void MD5Start(TMD5Context& context) {
  context.State[0] = 0x67452301;
  context.State[1] = 0xefcdab89;
  context.State[2] = 0x98badcfe;
  context.State[3] = 0x10325476;
  context.Count[0] = context.Count[1] = 0;
  std::memset(context.Buffer, 0, sizeof context.Buffer);
}

void MD5Feed(TMD5Context& context, const void* bytes, size_t count) {
  const auto* in = static_cast<const uint8_t*>(bytes);
  // Bytes already waiting in Buffer, taken from the old count: after 70 bytes Count[0] is 560, and
  // 560 / 8 mod 64 is 6.
  size_t used = (context.Count[0] >> 3) & 63;
  // The count is kept as 64 bits split over two words, so a carry out of the low word reaches the
  // high one.
  uint64_t bits = (uint64_t(context.Count[1]) << 32 | context.Count[0]) + (uint64_t(count) << 3);
  context.Count[0] = static_cast<uint32_t>(bits);
  context.Count[1] = static_cast<uint32_t>(bits >> 32);

  // A partly filled buffer is topped up first; if the input still does not fill it, the bytes wait
  // there for the next call.
  if (used != 0) {
    size_t take = 64 - used;
    if (count < take) {
      std::memcpy(context.Buffer + used, in, count);
      return;
    }
    std::memcpy(context.Buffer + used, in, take);
    Transform(context.State, context.Buffer);
    in += take;
    count -= take;
  }
  for (; count >= 64; in += 64, count -= 64) Transform(context.State, in);
  if (count) std::memcpy(context.Buffer, in, count);
}

TMD5Digest MD5Finish(TMD5Context& context) {
  // The length is captured before padding, because feeding the padding raises the count.
  uint8_t length[8];
  for (int i = 0; i < 4; ++i) {
    length[i] = static_cast<uint8_t>(context.Count[0] >> (8 * i));
    length[4 + i] = static_cast<uint8_t>(context.Count[1] >> (8 * i));
  }
  size_t used = (context.Count[0] >> 3) & 63;
  static const uint8_t kPadding[64] = {0x80};
  // Padding brings the byte count to 56 mod 64, leaving room for the 8 length bytes: with 10 bytes
  // used it adds 46, with 60 used it adds 60, reaching 120.
  MD5Feed(context, kPadding, used < 56 ? 56 - used : 120 - used);
  MD5Feed(context, length, 8);

  TMD5Digest digest;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(context.State[i] >> (8 * j));
  std::memset(&context, 0, sizeof context);
  return digest;
}

TMD5Digest MD5OfText(std::string_view text) {
  TMD5Context context;
  MD5Start(context);
  MD5Feed(context, text.data(), text.size());
  return MD5Finish(context);
}

std::string PasswordDigest(std::string_view password) {
  TMD5Digest digest = MD5OfText(password);
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

}  // namespace merovix
