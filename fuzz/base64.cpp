// Decodes arbitrary text as Base64 and as GUID text, and checks the codec's
// promises: a length that is not a multiple of 4 is the only failure, the
// decoded size follows from the length and the padding, and encoding any
// bytes then decoding gives the same bytes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/Base64.h"
#include "core/Guid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  try {
    std::string raw = merovix::Base64Decode(text);
    if (size % 4 != 0) std::abort();
    size_t want = 0;
    if (size > 0) {
      want = size / 4 * 3;
      if (text[size - 2] == '=') want -= 2;
      else if (text[size - 1] == '=') want -= 1;
    }
    if (raw.size() != want) std::abort();
  } catch (const merovix::EBase64Error&) {
    if (size % 4 == 0) std::abort();
  }

  try {
    merovix::TGUID id = merovix::Base64ToGUID(text);
    if (size >= 24 && merovix::Base64ToGUID(merovix::GUIDToBase64(id)) != id) std::abort();
  } catch (const merovix::EBase64Error&) {
    if ((size < 24 ? size : 24) % 4 == 0) std::abort();
  }

  std::string encoded = merovix::Base64Encode(text);
  if (encoded.size() != (size + 2) / 3 * 4) std::abort();
  if (merovix::Base64Decode(encoded) != text) std::abort();
  return 0;
}
