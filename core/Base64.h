#pragma once
// The program's Base64 codec. Standard alphabet and "=" padding, with two
// rules of its own that stored account files and peers depend on:
//  - encoding: the filler bits of the last, short group come from the bytes
//    the previous group left in the working buffer, not from zeros;
//  - decoding: no character is rejected; every character outside the
//    alphabet's first 63 ("/" and "=" included) counts as 63.
#include <cstddef>
#include <cstdint>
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
// Appends Base64Encode(bytes) to out, without a string of its own.
void Base64EncodeTo(std::string_view bytes, std::string& out);

// Base64Encode of a text that arrives in pieces: the pieces appended one
// after another, then Finish, give exactly Base64Encode of their
// concatenation (the last group's filler rule included), so a text too large
// to hold twice can be encoded and sent a slice at a time.
class TBase64Stream {
 public:
  // Appends the characters of every complete group the bytes make.
  void Append(std::string_view bytes, std::string& out);
  // Appends the last, short group if there is one; the stream is then fresh again.
  void Finish(std::string& out);

 private:
  uint8_t pending_[3] = {0, 0, 0};  // bytes of a group not complete yet
  size_t pendingCount_ = 0;
  uint8_t lastGroup_[3] = {0, 0, 0};  // the last complete group, for the filler bits
};
// Throws EBase64Error when the length is not a multiple of 4.
std::string Base64Decode(std::string_view text);
// The same into out, whose room is used again (many short texts decoded one
// after another need no string each). On EBase64Error out is unchanged.
void Base64DecodeTo(std::string_view text, std::string& out);
// The front of a longer text, decoded while the rest is still on its way:
// writes the bytes of the whole four-character groups in `groups` (its
// length a multiple of 4, or EBase64Error before anything is written) to
// out, 3 for each group, none of which is taken for the text's last group
// ("=" counts as 63 there, as everywhere but in the last group). Decoding
// the rest of the text with Base64Decode then gives, in all, exactly
// Base64Decode of the whole.
void Base64DecodeFrontTo(std::string_view groups, char* out);

// The first `size` bytes of Base64Decode(text) written to out, without a
// string for them (the short fields of every delta are read so); returns how
// many there were, fewer when the text decodes to fewer. Throws EBase64Error
// as Base64Decode does.
size_t Base64DecodeFront(std::string_view text, uint8_t* out, size_t size);

// The 24-character GUID text of an identifier's 16 bytes.
std::string GUIDToBase64(const TGUID& id);
void AppendGUIDBase64(const TGUID& id, std::string& out);
// Decodes at most the first 24 characters; fewer than 16 bytes are padded
// with zeros. Throws EBase64Error as Base64Decode does.
TGUID Base64ToGUID(std::string_view text);

}  // namespace merovix
