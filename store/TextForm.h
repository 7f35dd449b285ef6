#pragma once
// Which files are taken as lines of text, and how their bytes become the
// lines peers see and back, byte for byte.
//
// - Bytes without a NUL byte are text as they are, whatever they encode
//   (UTF-8, Latin-1, invalid UTF-8): lines are bytes on the wire, and a line
//   nobody changed is written back as it was read. A UTF-8 byte-order mark
//   is kept aside, so that it neither shows in the first line nor gets lost.
// - UTF-16 and UTF-32, little or big endian, with a byte-order mark, are
//   converted to UTF-8 lines and back when written. They are taken only when
//   the conversion is exact both ways (whole code units, no unpaired
//   surrogate, no code point past U+10FFFF, no U+0000), so that an unchanged
//   file is written back with the same bytes.
// - Anything else holding a NUL byte is not text: a binary file, or UTF-16
//   or UTF-32 without a byte-order mark, which cannot be told from one for
//   sure. Such a file is refused (ENotText), never rewritten.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace merovix {

enum class ETextEncoding : uint8_t { Bytes, UTF8WithBOM, UTF16LE, UTF16BE, UTF32LE, UTF32BE };

// The encoding the start of a file announces (its first four bytes, or all
// of a shorter file), and the length of its byte-order mark.
ETextEncoding EncodingOf(std::string_view start, size_t& markLength);
// "UTF-16 LE" ...; for messages and the log.
std::string EncodingName(ETextEncoding encoding);
bool IsWideEncoding(ETextEncoding encoding);  // UTF-16 or UTF-32
std::string_view ByteOrderMark(ETextEncoding encoding);

// The UTF-8 text of a UTF-16 or UTF-32 content (its mark left off); false
// with the reason in `why` when the content cannot be taken exactly.
bool WideToUTF8(ETextEncoding encoding, std::string_view wide, std::string& utf8, std::string& why);
// The other way; false with the reason when the text is not UTF-8 that the
// encoding can carry.
bool UTF8ToWide(ETextEncoding encoding, std::string_view utf8, std::string& wide, std::string& why);

}  // namespace merovix
