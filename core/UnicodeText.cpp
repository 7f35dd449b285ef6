/*
 * Checks UTF-8 sequences for well-formedness and scans a text for the first code point that is a
 * control or bidirectional format character, naming the kind of problem.
 */
#include "core/UnicodeText.h"

namespace merovix {

namespace {
char32_t Decode(std::string_view text, size_t pos, size_t length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[pos + i]); };
  if (length == 1) return byte(0);
  // The lead byte keeps 7 - length payload bits: for C3 A9, 0xC3 & 0x1F is 3, and 3 << 6 | 0x29
  // gives 0xE9.
  char32_t code = byte(0) & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) code = code << 6 | (byte(i) & 0x3F);
  return code;
}
}  // namespace

size_t Utf8SequenceLength(std::string_view text, size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return 1;
  size_t length;
  char32_t least;
  // Lead bytes C0 and C1 are left out because any two-byte form they start is overlong.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    least = 0x10000;
  } else {
    return 0;
  }
  // Checked first, so a sequence cut off at the end is rejected rather than read past the text.
  if (pos + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) return 0;
  const char32_t code = Decode(text, pos, length);
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool IsHiddenCodePoint(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F ||
         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

std::string HiddenTextProblem(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    const size_t length = Utf8SequenceLength(text, pos);
    if (length == 0) return "invalid UTF-8";
    const char32_t code = Decode(text, pos, length);
    // Below 0xA0 a hidden code point is a C0 or C1 control or DEL; the rest are bidirectional
    // marks.
    if (IsHiddenCodePoint(code)) return code < 0xA0 ? "a control character" : "a bidirectional control";
    pos += length;
  }
  return {};
}

}  // namespace merovix
