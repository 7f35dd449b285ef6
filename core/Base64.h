#pragma once
// The program's Base64 codec. Standard alphabet and "=" padding, with two
// rules of its own that stored account files and peers depend on:
//  - encoding: the filler bits of the last, short group come from the bytes
//    the previous group left in the working buffer, not from zeros;
//  - decoding: no character is rejected; every character outside the
//    alphabet's first 63 ("/" and "=" included) counts as 63.
#include <stdexcept>
#include <string>
#include <string_view>

#include "Guid.h"

namespace merovix {

inline constexpr const char* kBase64FormatError = "Base64: Incorrect string format";

class EBase64Error : public std::runtime_error {
 public:
  EBase64Error() : std::runtime_error(kBase64FormatError) {}
};

std::string Base64Encode(std::string_view bytes);
// Throws EBase64Error when the length is not a multiple of 4.
std::string Base64Decode(std::string_view text);

// The 24-character GUID text of an identifier's 16 bytes.
std::string GUIDToBase64(const TGUID& id);
// Decodes at most the first 24 characters; fewer than 16 bytes are padded
// with zeros. Throws EBase64Error as Base64Decode does.
TGUID Base64ToGUID(std::string_view text);

}  // namespace merovix
