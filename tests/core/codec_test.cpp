#include <gtest/gtest.h>

#include <string>

#include "core/Base64.h"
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

}  // namespace
}  // namespace merovix
