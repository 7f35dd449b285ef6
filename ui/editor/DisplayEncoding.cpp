/*
 * Converts document lines between their stored bytes and the UTF-8 the editor shows. ToDisplay
 * widens each byte of a one-byte encoding to one character, and for Windows-1252 it takes bytes
 * 0x80 to 0x9F from the table. FromDisplay decodes the UTF-8 and narrows each character back to
 * one byte. UTF-8 documents pass through both unchanged. GuessEncoding and FromDisplay use the
 * same strict sequence check.
 */
#include "ui/editor/DisplayEncoding.h"

#include <array>
#include <cstdint>

namespace merovix {

namespace {

// Windows-1252 at 0x80 to 0x9F; the five bytes it leaves undefined keep the
// C1 control character of the same number, as in Latin-1.
constexpr std::array<char32_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes one code point as one to four UTF-8 bytes, chosen by its range. For example, U+00E9 gives
// 0xC0|0x03 = 0xC3, then 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The length of the valid UTF-8 sequence at the start of bytes, 0 when there is none.
size_t Utf8SequenceLength(std::string_view bytes) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const uint8_t lead = b(0);
  // Precondition: bytes is non-empty, because b(0) is read unchecked. The callers pass a suffix
  // that starts before the end.
  if (lead < 0x80) return 1;
  size_t length = 0;
  char32_t c = 0, least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (b(i) & 0x3F);
  }
  // Rejects overlong forms, values past U+10FFFF and surrogates. For example, 0xC0 0x80 decodes to
  // 0, which is below the 0x80 minimum. So only the shortest well-formed sequences count.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

// Assumes that length came from Utf8SequenceLength, so the lead and continuation bytes are already
// checked.
char32_t DecodeUtf8(std::string_view bytes, size_t length) {
  const auto b = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  if (length == 1) return b(0);
  char32_t c = b(0) & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (size_t i = 1; i < length; ++i) c = (c << 6) | (b(i) & 0x3F);
  return c;
}

// ASCII stays as it is. A Windows-1252 character becomes its table index plus 0x80. Otherwise the
// Latin-1 value is used when it fits in a byte, and '?' when it does not.
char EncodeOneByte(TTextEncoding encoding, char32_t c) {
  if (c < 0x80) return static_cast<char>(c);
  if (encoding == TTextEncoding::Windows1252) {
    for (size_t i = 0; i < kWindows1252High.size(); ++i)
      if (kWindows1252High[i] == c) return static_cast<char>(0x80 + i);
    if (c >= 0x80 && c <= 0x9F) return '?';  // a control character Windows-1252 gives another meaning
  }
  return c <= 0xFF ? static_cast<char>(c) : '?';
}

}  // namespace

const std::vector<TEncodingChoice>& EncodingChoices() {
  static const std::vector<TEncodingChoice> choices{
      {TTextEncoding::Utf8, "&Unicode (UTF-8)", "EncodingUtf8"},
      {TTextEncoding::Windows1252, "&Western (Windows-1252)", "EncodingWindows1252"},
      {TTextEncoding::Latin1, "Western (&ISO-8859-1)", "EncodingLatin1"},
  };
  return choices;
}

bool IsValidUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    const size_t length = Utf8SequenceLength(bytes.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

TTextEncoding GuessEncoding(const std::vector<std::string>& lines) {
  for (const std::string& line : lines)
    if (!IsValidUtf8(line)) return TTextEncoding::Windows1252;
  return TTextEncoding::Utf8;
}

std::string ToDisplay(TTextEncoding encoding, std::string_view bytes) {
  if (encoding == TTextEncoding::Utf8) return std::string(bytes);
  std::string out;
  // High bytes grow to two or three UTF-8 bytes, so a quarter more capacity is reserved up front.
  out.reserve(bytes.size() + bytes.size() / 4);
  for (const char byte : bytes) {
    const auto b = static_cast<uint8_t>(byte);
    if (b < 0x80) {
      out += byte;
    } else if (encoding == TTextEncoding::Windows1252 && b < 0xA0) {
      AppendUtf8(out, kWindows1252High[b - 0x80]);
    } else {
      AppendUtf8(out, b);
    }
  }
  return out;
}

std::string FromDisplay(TTextEncoding encoding, std::string_view utf8) {
  if (encoding == TTextEncoding::Utf8) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const size_t length = Utf8SequenceLength(utf8.substr(i));
    if (length == 0) {  // not from the display; kept as it is
      out += utf8[i++];
      continue;
    }
    // Each character narrows to exactly one byte, so a byte shown by ToDisplay and read back here
    // is the same byte.
    out += EncodeOneByte(encoding, DecodeUtf8(utf8.substr(i), length));
    i += length;
  }
  return out;
}

}  // namespace merovix
