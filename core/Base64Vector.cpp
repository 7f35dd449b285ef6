#include "core/Base64Vector.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define MEROVIX_BASE64_AVX2 1
#endif

namespace merovix::base64_vector {

#ifdef MEROVIX_BASE64_AVX2
namespace {

// 24 bytes into 32 characters per step: each 128-bit lane takes 12 bytes,
// spreads every three into four 6-bit values and turns them into
// characters with one table lookup and an add.
__attribute__((target("avx2"))) size_t EncodeAvx2(const uint8_t* in, size_t groups, char* out) {
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                          1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  const __m256i maskHigh = _mm256_set1_epi32(0x0fc0fc00);
  const __m256i shiftHigh = _mm256_set1_epi32(0x04000040);
  const __m256i maskLow = _mm256_set1_epi32(0x003f03f0);
  const __m256i shiftLow = _mm256_set1_epi32(0x01000010);
  // From a value's range to its character: 0-25 "A" on (range 13), 26-51
  // "a" on (0), 52-61 "0" on (1-10), 62 "+" (11), 63 "/" (12).
  const __m256i offsets = _mm256_setr_epi8(71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0,  //
                                           71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 65, 0, 0);
  const __m256i n51 = _mm256_set1_epi8(51);
  const __m256i n26 = _mm256_set1_epi8(26);
  const __m256i n13 = _mm256_set1_epi8(13);
  size_t done = 0;
  // A step reads 28 bytes (two 16-byte loads, 12 apart) and takes 24.
  while (groups - done >= 10) {
    const uint8_t* p = in + 3 * done;
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
    __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
    v = _mm256_shuffle_epi8(v, spread);
    const __m256i high = _mm256_mulhi_epu16(_mm256_and_si256(v, maskHigh), shiftHigh);
    const __m256i low = _mm256_mullo_epi16(_mm256_and_si256(v, maskLow), shiftLow);
    const __m256i values = _mm256_or_si256(high, low);
    __m256i range = _mm256_subs_epu8(values, n51);
    range = _mm256_or_si256(range, _mm256_and_si256(_mm256_cmpgt_epi8(n26, values), n13));
    const __m256i chars = _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, range));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * done), chars);
    done += 8;
  }
  return done;
}

// 32 characters into 24 bytes per step. A character's high nibble gives
// the offset from it to its value, and the two nibbles together (a bit per
// high nibble, set for the low nibbles that belong to the alphabet) whether
// it is one of "A"-"Z", "a"-"z", "0"-"9", "+"; every other character is
// 63, as in the scalar decoder (bytes from 128 up included).
__attribute__((target("avx2"))) size_t DecodeAvx2(const uint8_t* in, size_t groups, uint8_t* out) {
  const __m256i lowBits = _mm256_setr_epi8(0x2A, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3C, 0x15,
                                           0x14, 0x14, 0x14, 0x14,  //
                                           0x2A, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3C, 0x15,
                                           0x14, 0x14, 0x14, 0x14);
  const __m256i highBits = _mm256_setr_epi8(0, 0, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                            0, 0, 0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i offsets = _mm256_setr_epi8(0, 0, 62 - '+', 52 - '0', -'A', -'A', 26 - 'a', 26 - 'a', 0, 0, 0, 0, 0, 0,
                                           0, 0,  //
                                           0, 0, 62 - '+', 52 - '0', -'A', -'A', 26 - 'a', 26 - 'a', 0, 0, 0, 0, 0, 0,
                                           0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i v63 = _mm256_set1_epi8(63);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i pairs = _mm256_set1_epi32(0x01400140);
  const __m256i quads = _mm256_set1_epi32(0x00011000);
  const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                        2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  size_t done = 0;
  // A step writes 32 bytes and keeps 24: the room of 11 groups must be left.
  while (groups - done >= 11) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * done));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(c, 4), nibble);
    const __m256i low = _mm256_and_si256(c, nibble);
    const __m256i member = _mm256_and_si256(_mm256_shuffle_epi8(lowBits, low), _mm256_shuffle_epi8(highBits, high));
    const __m256i outside = _mm256_cmpeq_epi8(member, zero);
    const __m256i values =
        _mm256_blendv_epi8(_mm256_add_epi8(c, _mm256_shuffle_epi8(offsets, high)), v63, outside);
    const __m256i merged = _mm256_madd_epi16(_mm256_maddubs_epi16(values, pairs), quads);
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(merged, pack), lanes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 3 * done), bytes);
    done += 8;
  }
  return done;
}

bool DetectAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

const bool kAvx2 = DetectAvx2();

}  // namespace

size_t EncodeGroups(const uint8_t* in, size_t groups, char* out) {
  return kAvx2 ? EncodeAvx2(in, groups, out) : 0;
}

size_t DecodeGroups(const uint8_t* in, size_t groups, uint8_t* out) {
  return kAvx2 ? DecodeAvx2(in, groups, out) : 0;
}

bool Available() { return kAvx2; }

#else

size_t EncodeGroups(const uint8_t*, size_t, char*) { return 0; }
size_t DecodeGroups(const uint8_t*, size_t, uint8_t*) { return 0; }
bool Available() { return false; }

#endif

}  // namespace merovix::base64_vector
