#pragma once
// MD5 message digest (RFC 1321) and the password digest built on it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace merovix {

struct TMD5Context {
  uint32_t State[4];
  uint32_t Count[2];  // bits fed so far, low half first
  uint8_t Buffer[64];
};

using TMD5Digest = std::array<uint8_t, 16>;

void MD5Start(TMD5Context& context);
void MD5Feed(TMD5Context& context, const void* bytes, size_t count);
// Returns the digest and wipes the context to zeros.
TMD5Digest MD5Finish(TMD5Context& context);
TMD5Digest MD5OfText(std::string_view text);

// The 16 digest bytes as a 16-character string: never hex, never cut at a
// zero byte.
std::string PasswordDigest(std::string_view password);

}  // namespace merovix
