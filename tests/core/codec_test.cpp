#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "core/Base64.h"
#include "core/Base64Vector.h"
#include "core/ByteBuffer.h"
#include "core/Md5.h"

namespace merovix {
namespace {

std::string Hex(const TMD5Digest& d) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : d) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 15]);
  }
  return out;
}

TEST(Md5, Rfc1321TestSuite) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (auto [text, digest] : cases) EXPECT_EQ(Hex(MD5OfText(text)), digest) << '"' << text << '"';
}

TEST(Md5, FeedingInPiecesEqualsOneFeedAndFinishWipesContext) {
  std::string text(1000, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7);
  for (size_t split : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 999u}) {
    TMD5Context ctx;
    MD5Start(ctx);
    MD5Feed(ctx, text.data(), split);
    MD5Feed(ctx, text.data() + split, text.size() - split);
    EXPECT_EQ(MD5Finish(ctx), MD5OfText(text)) << split;
    const auto* raw = reinterpret_cast<const uint8_t*>(&ctx);
    for (size_t i = 0; i < sizeof ctx; ++i) ASSERT_EQ(raw[i], 0) << "context not wiped at " << i;
  }
}

TEST(PasswordDigest, IsSixteenRawBytesNeverCutAtZero) {
  EXPECT_EQ(PasswordDigest("").size(), 16u);
  // Search a password whose digest holds a zero byte before the end.
  for (int i = 0;; ++i) {
    std::string pw = "pw" + std::to_string(i);
    TMD5Digest d = MD5OfText(pw);
    bool zeroInside = false;
    for (int k = 0; k < 15; ++k) zeroInside |= d[k] == 0;
    if (!zeroInside) continue;
    std::string digest = PasswordDigest(pw);
    ASSERT_EQ(digest.size(), 16u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.data()), 16), digest);
    break;
  }
  EXPECT_EQ(Base64Encode(PasswordDigest("")).size(), 24u);
}

TEST(Base64, EncodesWithStaleFillerBits) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"a", "YQ=="},
      {"ab", "YWI="},
      {"abc", "YWJj"},
      {"abcd", "YWJjZG=="},
      {"abcde", "YWJjZGV="},
      {"\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\xF8\xF9\xFA\xFB\xFC\xFD\xFE\xFF", "8PHy8/T19vf4+fr7/P3+//=="},
  };
  for (const auto& [plain, encoded] : cases) EXPECT_EQ(Base64Encode(plain), encoded) << plain;
}

TEST(Base64, DecodesOwnAndStandardForms) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"YWJjZG==", "abcd"},
      {"YWJjZA==", "abcd"},
      {"YWJjZGV=", "abcde"},
      {"YWJjZGU=", "abcde"},
      {"!!!!", "\xFF\xFF\xFF"},
      {"////", "\xFF\xFF\xFF"},
      {"=AAA", std::string("\xFC\x00\x00", 3)},  // '=' not at the end counts 63
      {"AB=C", std::string("\x00", 1)},          // third '=' means one byte
  };
  for (const auto& [encoded, plain] : cases) EXPECT_EQ(Base64Decode(encoded), plain) << encoded;
}

TEST(Base64, RejectsLengthNotMultipleOfFour) {
  for (const char* bad : {"A", "AB", "ABC", "abcde", "YWJjZG==="}) {
    try {
      Base64Decode(bad);
      ADD_FAILURE() << bad << " decoded";
    } catch (const EBase64Error& e) {
      EXPECT_STREQ(e.what(), "Base64: Incorrect string format");
    }
  }
}

TEST(Base64, RoundTripsEveryLengthAndByte) {
  std::string data;
  for (int n = 0; n < 300; ++n) {
    EXPECT_EQ(Base64Decode(Base64Encode(data)), data) << n;
    data.push_back(static_cast<char>(n * 37 + 11));
  }
}

// Pieces of every size, cut anywhere (between the bytes of a group, with
// empty pieces, with a short last group that takes its filler bits from a
// group of an earlier piece), give exactly the text encoded at once; the
// stream is ready for the next text after Finish.
TEST(Base64, StreamEqualsEncodingTheWholeText) {
  std::string data;
  for (int n = 0; n < 64; ++n) data.push_back(static_cast<char>(0xF0 + n * 13));
  TBase64Stream stream;
  for (size_t length : {0u, 1u, 2u, 3u, 4u, 5u, 16u, 31u, 64u}) {
    const std::string text = data.substr(0, length);
    for (size_t piece : {1u, 2u, 3u, 4u, 7u, 64u}) {
      std::string out;
      for (size_t at = 0; at < text.size(); at += piece) {
        stream.Append(std::string_view(text).substr(at, piece), out);
        stream.Append("", out);
      }
      stream.Finish(out);
      EXPECT_EQ(out, Base64Encode(text)) << "length " << length << ", pieces of " << piece;
    }
  }
}

// The codec's rules written out one group at a time, as plainly as they
// read, against which the fast code (vector blocks, table lookups) is held.
std::string ReferenceEncode(std::string_view in) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint8_t buffer[3] = {0, 0, 0};
  for (size_t at = 0; at < in.size(); at += 3) {
    const size_t take = std::min<size_t>(3, in.size() - at);
    for (size_t i = 0; i < take; ++i) buffer[i] = static_cast<uint8_t>(in[at + i]);  // the rest stays stale
    const uint32_t v = uint32_t(buffer[0]) << 16 | uint32_t(buffer[1]) << 8 | buffer[2];
    for (int shift : {18, 12, 6, 0}) out += alphabet[(v >> shift) & 63];
    if (take < 3) out[out.size() - 1] = '=';
    if (take < 2) out[out.size() - 2] = '=';
  }
  return out;
}

std::string ReferenceDecode(std::string_view text) {
  auto value = [](uint8_t c) -> uint32_t {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : 63;
  };
  std::string out;
  for (size_t at = 0; at < text.size(); at += 4) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = v << 6 | value(static_cast<uint8_t>(text[at + i]));
    size_t bytes = 3;
    if (at + 4 == text.size()) bytes = text[at + 2] == '=' ? 1 : (text[at + 3] == '=' ? 2 : 3);
    for (size_t i = 0; i < bytes; ++i) out += static_cast<char>(v >> (16 - 8 * i));
  }
  return out;
}

// Lengths around every block size of the vector code and its tails, random
// bytes, and texts of random characters (outside the alphabet, "=" in the
// middle, bytes from 128 up) decode as the rules say.
TEST(Base64, FastCodeMatchesTheRulesAtEveryLength) {
  std::mt19937 random(23);
  if (!base64_vector::Available()) std::printf("[ note     ] no vector code on this processor: the scalar code alone\n");
  for (size_t n = 0; n < 420; ++n) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    const std::string text = Base64Encode(bytes);
    ASSERT_EQ(text, ReferenceEncode(bytes)) << n;
    ASSERT_EQ(Base64Decode(text), bytes) << n;
    std::string stream;
    TBase64Stream encoder;
    encoder.Append(std::string_view(bytes).substr(0, n / 2), stream);
    encoder.Append(std::string_view(bytes).substr(n / 2), stream);
    encoder.Finish(stream);
    ASSERT_EQ(stream, text) << n;

    std::string junk(4 * n / 3 / 4 * 4, '\0');
    for (char& c : junk) c = static_cast<char>(random() % 3 == 0 ? "+/=AZaz09"[random() % 9] : random());
    ASSERT_EQ(Base64Decode(junk), ReferenceDecode(junk)) << n;
  }
  // The vector blocks alone, straight from the start of a long text.
  std::string bytes(3 * 1000, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  std::string chars(4 * 1000, '\0');
  const size_t encoded =
      base64_vector::EncodeGroups(reinterpret_cast<const uint8_t*>(bytes.data()), 1000, chars.data());
  EXPECT_EQ(chars.substr(0, 4 * encoded), ReferenceEncode(bytes).substr(0, 4 * encoded));
  std::string back(3 * 1000, '\0');
  const size_t decoded = base64_vector::DecodeGroups(reinterpret_cast<const uint8_t*>(chars.data()), encoded,
                                                     reinterpret_cast<uint8_t*>(back.data()));
  EXPECT_EQ(back.substr(0, 3 * decoded), bytes.substr(0, 3 * decoded));
  if (base64_vector::Available()) {
    EXPECT_GT(decoded, 900u);
  }
}

// Ids are read from the first 24 characters as Base64Decode reads them
// (filler rules and characters outside the alphabet included), shorter byte
// strings padded with zeros; encoding appends to what is there.
TEST(Base64, IdsReadAndWrittenAsTheCodecDoes) {
  std::mt19937 random(24);
  for (size_t length = 0; length <= 28; length += 4) {
    for (int round = 0; round < 200; ++round) {
      std::string text(length, '\0');
      for (char& c : text) c = static_cast<char>(random() % 4 == 0 ? "+/=:A"[random() % 5] : 'A' + random() % 58);
      std::string bytes = Base64Decode(text.substr(0, 24));
      bytes.resize(16, '\0');
      ASSERT_EQ(Base64ToGUID(text), TGUID::FromBytes(reinterpret_cast<const uint8_t*>(bytes.data()))) << text;
    }
  }
  const TGUID id = TGUID::FromBytes(reinterpret_cast<const uint8_t*>("0123456789abcdef"));
  std::string out = "head:";
  AppendGUIDBase64(id, out);
  Base64EncodeTo("xyz!", out);
  EXPECT_EQ(out, "head:" + GUIDToBase64(id) + Base64Encode("xyz!"));
}

// The short fields of a delta are read from the front of their text without
// a string: the bytes must be Base64Decode's, whatever the text's last
// group or stray characters, and a bad length fails the same way.
TEST(Base64, FrontOfADecodedTextIsBase64DecodesFront) {
  const std::string texts[] = {"", "AQ==", "AQI=", "AQID", "//////==", "AQIDBAUG", "AQIDBAU=", "AQIDBA==",
                               "A=B=C=D=", "AB==CD==", "\x80\xFF!?AQ==", "AAAAAAAAAAAAAAAAAAAAAA=="};
  for (const std::string& text : texts) {
    const std::string whole = Base64Decode(text);
    for (size_t size = 0; size <= 20; ++size) {
      uint8_t front[20];
      std::fill(std::begin(front), std::end(front), 0xAA);
      const size_t got = Base64DecodeFront(text, front, size);
      EXPECT_EQ(got, std::min(size, whole.size())) << text << " " << size;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(front), got), whole.substr(0, got)) << text << " " << size;
      if (got < 20) {
        EXPECT_EQ(front[got], 0xAA) << "nothing written past the bytes asked for: " << text;
      }
    }
  }
  uint8_t out[8];
  for (const char* bad : {"A", "AQ=", "AQIDB"}) EXPECT_THROW(Base64DecodeFront(bad, out, 8), EBase64Error) << bad;
}

// A body decoded a few groups at a time into a growing buffer, its last
// group by Base64Decode, must be the body Base64Decode gives at once: "="
// counts as 63 in every group but the last, and the buffer keeps every byte
// across its moves (the pieces pass its first block and double it, up to
// megabytes).
TEST(Base64, BodyDecodedInPiecesIntoAGrowingBufferIsTheWholeDecode) {
  std::mt19937 random(7);
  std::string text;
  for (int i = 0; i < 3000000; ++i) text.push_back("AQ/+=z9\x80"[random() % 8]);
  text += "AQ==";
  const std::string whole = Base64Decode(text);
  for (size_t piece : {4u, 4096u, 65536u, 299996u}) {
    TByteBuffer buffer;
    size_t at = 0;
    for (; at + 4 < text.size(); at += piece) {
      const std::string_view groups = std::string_view(text).substr(at, std::min(piece, text.size() - 4 - at));
      Base64DecodeFrontTo(groups, buffer.Grow(groups.size() / 4 * 3));
    }
    buffer.Append(Base64Decode(std::string_view(text).substr(text.size() - 4)));
    TByteBuffer moved = std::move(buffer);
    EXPECT_EQ(moved.View(), whole) << piece;
    EXPECT_EQ(buffer.Size(), 0u);
    // Emptied for the next body, whose bytes are all it then holds.
    moved.EmptyKeepingRoom();
    EXPECT_EQ(moved.Size(), 0u);
    moved.Append(std::string_view(text).substr(0, piece));
    EXPECT_EQ(moved.View(), std::string_view(text).substr(0, piece));
  }
  char out[3];
  EXPECT_THROW(Base64DecodeFrontTo("AQI", out), EBase64Error);
}

}  // namespace
}  // namespace merovix
