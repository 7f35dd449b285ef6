/*
 * Recognises a file's encoding from its byte-order mark and converts UTF-16 or UTF-32 content to
 * UTF-8 and back. EncodingOf picks the encoding and the mark's length; the caller strips the mark,
 * and the rest goes to WideToUTF8. On save, UTF8ToWide turns the lines back into code units, and
 * ByteOrderMark gives the mark to put in front. Each conversion reports a refusal as false with a
 * readable reason in `why` and leaves its output partly filled.
 */
#include "store/TextForm.h"

namespace merovix {

namespace {

// Width of one code unit in bytes: 4 for UTF-32, and 2 for every other value.
size_t UnitSize(ETextEncoding encoding) {
  return encoding == ETextEncoding::UTF32LE || encoding == ETextEncoding::UTF32BE ? 4 : 2;
}
bool LittleEndian(ETextEncoding encoding) {
  return encoding == ETextEncoding::UTF16LE || encoding == ETextEncoding::UTF32LE;
}

// Assembles the unit most significant byte first; for little endian it reads the bytes backwards.
// Example: LE bytes 41 00 give 0x0041. Requires at + size <= bytes.size().
uint32_t ReadUnit(std::string_view bytes, size_t at, size_t size, bool little) {
  uint32_t unit = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint32_t byte = static_cast<unsigned char>(bytes[at + (little ? size - 1 - i : i)]);
    unit = unit << 8 | byte;
  }
  return unit;
}

// Emits the low `size` bytes of unit, lowest first for little endian; higher bits are dropped, so
// UTF-16 callers must split code points above U+FFFF first.
void WriteUnit(std::string& out, uint32_t unit, size_t size, bool little) {
  for (size_t i = 0; i < size; ++i) {
    const size_t shift = 8 * (little ? i : size - 1 - i);
    out += static_cast<char>((unit >> shift) & 0xFF);
  }
}

// Expects a valid scalar value (callers reject surrogates and values past U+10FFFF). Example:
// U+00E9 gives C3 A9.
void AppendUTF8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The next code point of well-formed UTF-8 (no overlong form, no surrogate,
// nothing past U+10FFFF); false at anything else.
bool NextUTF8(std::string_view text, size_t& at, uint32_t& cp) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  size_t length;
  uint32_t least;
  if (lead < 0x80) {
    cp = lead;
    ++at;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, least = 0x10000;
  } else {
    return false;
  }
  // A lead byte announcing more bytes than remain is a truncated character. Requires at <
  // text.size().
  if (text.size() - at < length) return false;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return false;
    cp = cp << 6 | (byte(at + i) & 0x3F);
  }
  // `least` rejects overlong forms: C0 80 decodes to 0, below 0x80. Leads F5 to F7 decode past
  // U+10FFFF and are rejected here.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  at += length;
  return true;
}

}  // namespace

// A start shorter than a mark never matches it, so an empty start gives Bytes with markLength 0.
ETextEncoding EncodingOf(std::string_view start, size_t& markLength) {
  const auto starts = [&](std::string_view mark) { return start.substr(0, mark.size()) == mark; };
  // UTF-32 LE first: its mark begins with UTF-16 LE's.
  for (ETextEncoding encoding : {ETextEncoding::UTF32LE, ETextEncoding::UTF32BE, ETextEncoding::UTF8WithBOM,
                                 ETextEncoding::UTF16LE, ETextEncoding::UTF16BE}) {
    if (starts(ByteOrderMark(encoding))) {
      markLength = ByteOrderMark(encoding).size();
      return encoding;
    }
  }
  markLength = 0;
  return ETextEncoding::Bytes;
}

std::string_view ByteOrderMark(ETextEncoding encoding) {
  using namespace std::string_view_literals;
  switch (encoding) {
    case ETextEncoding::UTF8WithBOM:
      return "\xEF\xBB\xBF"sv;
    case ETextEncoding::UTF16LE:
      return "\xFF\xFE"sv;
    case ETextEncoding::UTF16BE:
      return "\xFE\xFF"sv;
    case ETextEncoding::UTF32LE:
      return "\xFF\xFE\0\0"sv;
    case ETextEncoding::UTF32BE:
      return "\0\0\xFE\xFF"sv;
    case ETextEncoding::Bytes:
      break;
  }
  // Bytes carries no mark.
  return {};
}

std::string EncodingName(ETextEncoding encoding) {
  switch (encoding) {
    case ETextEncoding::Bytes:
      return "8-bit text";
    case ETextEncoding::UTF8WithBOM:
      return "UTF-8 with a byte-order mark";
    case ETextEncoding::UTF16LE:
      return "UTF-16 LE";
    case ETextEncoding::UTF16BE:
      return "UTF-16 BE";
    case ETextEncoding::UTF32LE:
      return "UTF-32 LE";
    case ETextEncoding::UTF32BE:
      return "UTF-32 BE";
  }
  return "?";
}

bool IsWideEncoding(ETextEncoding encoding) {
  return encoding != ETextEncoding::Bytes && encoding != ETextEncoding::UTF8WithBOM;
}

bool WideToUTF8(ETextEncoding encoding, std::string_view wide, std::string& utf8, std::string& why) {
  const size_t size = UnitSize(encoding);
  const bool little = LittleEndian(encoding);
  const std::string name = EncodingName(encoding);
  // Only whole code units are converted.
  if (wide.size() % size != 0) {
    why = "it ends in the middle of a " + name + " character";
    return false;
  }
  utf8.clear();
  utf8.reserve(wide.size() / size * 3 / 2);
  for (size_t at = 0; at < wide.size(); at += size) {
    uint32_t cp = ReadUnit(wide, at, size, little);
    // A high surrogate with another unit after it may start a pair. Example: D83D DE00 gives
    // 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The extra `at += 2` and the loop step skip both
    // units.
    if (size == 2 && cp >= 0xD800 && cp <= 0xDBFF && at + 2 < wide.size()) {
      const uint32_t low = ReadUnit(wide, at + 2, 2, little);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        at += 2;
      }
    }
    // A lone high or low surrogate, or a UTF-32 unit in the surrogate range, ends up here.
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      why = "it holds an unpaired " + name + " surrogate";
      return false;
    }
    if (cp > 0x10FFFF) {
      why = "it holds a value that is no " + name + " character";
      return false;
    }
    if (cp == 0) {
      why = "it holds a NUL character";
      return false;
    }
    AppendUTF8(utf8, cp);
  }
  return true;
}

bool UTF8ToWide(ETextEncoding encoding, std::string_view utf8, std::string& wide, std::string& why) {
  const size_t size = UnitSize(encoding);
  const bool little = LittleEndian(encoding);
  wide.clear();
  wide.reserve(utf8.size() * size);
  for (size_t at = 0; at < utf8.size();) {
    uint32_t cp;
    // On success NextUTF8 has moved `at` past the code point.
    if (!NextUTF8(utf8, at, cp)) {
      why = "a line is not UTF-8 text, which " + EncodingName(encoding) + " cannot carry";
      return false;
    }
    // Splits into a surrogate pair. Example: U+1F600 gives 0xF600 >> 10 = 0x3D, so D83D, and
    // 0xF600 & 0x3FF = 0x200, so DE00.
    if (size == 2 && cp >= 0x10000) {
      WriteUnit(wide, 0xD800 + ((cp - 0x10000) >> 10), 2, little);
      WriteUnit(wide, 0xDC00 + ((cp - 0x10000) & 0x3FF), 2, little);
    } else {
      WriteUnit(wide, cp, size, little);
    }
  }
  return true;
}

}  // namespace merovix
