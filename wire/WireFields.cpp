#include "wire/WireFields.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/Base64.h"

namespace merovix {
namespace {

// Every delta a peer sends and every relay a peer reads is split here, so
// the scans go by table and by memchr rather than by a test per rule.
struct TByteClasses {
  bool blank[256]{};      // 1..32: skipped around fields and separators
  bool endsPlain[256]{};  // NUL, 1..32 and ':' end an unquoted field
  constexpr TByteClasses() {
    for (int c = 1; c <= 32; ++c) blank[c] = true;
    for (int c = 0; c <= 32; ++c) endsPlain[c] = true;
    endsPlain[static_cast<unsigned char>(':')] = true;
  }
};
constexpr TByteClasses kClasses;

inline unsigned char At(const char* p) { return static_cast<unsigned char>(*p); }

char* SkipBlanks(char* p, const char* end) {
  while (p < end && kClasses.blank[At(p)]) ++p;
  return p;
}

// Where an unquoted field from p ends: at the first NUL, byte 1..32 or ':',
// or at the end. A delta's field is a few hundred Base64 characters; where
// the processor has SSE2 (every x86-64), sixteen bytes are looked at at once.
const char* PlainFieldEnd(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i colon = _mm_set1_epi8(':');
  const __m128i blankMax = _mm_set1_epi8(32);
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Unsigned byte <= 32 exactly where the smaller of it and 32 is itself.
    const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(bytes, blankMax), bytes);
    const int stops = _mm_movemask_epi8(_mm_or_si128(low, _mm_cmpeq_epi8(bytes, colon)));
    if (stops != 0) return p + __builtin_ctz(static_cast<unsigned>(stops));
    p += 16;
  }
#endif
  while (p < end && !kClasses.endsPlain[At(p)]) ++p;
  return p;
}

// Unquotes the quoted field whose text starts at `from`, after its opening
// quote, writing it at `to` ("" read as "); returns where the field ends in
// the line (after the closing quote, or at the line's end when it is never
// closed) and moves `to` past the text written.
char* UnquoteInPlace(char* from, char* end, char*& to) {
  for (;;) {
    auto* quote = static_cast<char*>(std::memchr(from, '"', static_cast<size_t>(end - from)));
    char* const chunkEnd = quote ? quote : end;
    std::memmove(to, from, static_cast<size_t>(chunkEnd - from));
    to += chunkEnd - from;
    if (!quote) return end;
    if (quote + 1 < end && quote[1] == '"') {
      *to++ = '"';
      from = quote + 2;
      continue;
    }
    return quote + 1;
  }
}

}  // namespace

void SplitFieldsInPlace(std::string& line, std::vector<TFieldSpan>& fields) {
  fields.clear();
  char* const begin = line.data();
  // A NUL byte ends the line: nothing after it is looked at.
  char* end = begin + line.size();
  if (void* nul = std::memchr(begin, 0, line.size())) end = static_cast<char*>(nul);

  const auto at = [begin](const char* p) { return static_cast<size_t>(p - begin); };
  char* p = SkipBlanks(begin, end);
  while (p < end) {
    char* const start = p;
    if (*p == '"') {
      char* to = start;
      p = UnquoteInPlace(p + 1, end, to);
      fields.push_back({at(start), at(to) - at(start)});
    } else {
      p += PlainFieldEnd(p, end) - p;
      fields.push_back({at(start), at(p) - at(start)});
    }
    p = SkipBlanks(p, end);
    if (p < end && *p == ':') {
      if (p + 1 == end) fields.push_back({at(end), 0});
      p = SkipBlanks(p + 1, end);
    }
  }
}

size_t UnquotedFieldLength(std::string_view text) {
  return static_cast<size_t>(PlainFieldEnd(text.data(), text.data() + text.size()) - text.data());
}

std::vector<std::string> SplitFields(std::string_view line) {
  std::string copy(line);
  std::vector<TFieldSpan> spans;
  SplitFieldsInPlace(copy, spans);
  std::vector<std::string> fields;
  fields.reserve(spans.size());
  for (const TFieldSpan& span : spans) fields.emplace_back(copy, span.Start, span.Size);
  return fields;
}

TWireFields::TWireFields(std::string_view line) : line_(line) {
  fields_.reserve(8);  // more than most lines have: no regrowth
  SplitFieldsInPlace(line_, fields_);
}

std::string_view TWireFields::Text(size_t index) const {
  if (index < fields_.size()) return std::string_view(line_).substr(fields_[index].Start, fields_[index].Size);
  const std::string head = fields_.empty() ? std::string() : std::string(Text(0).substr(0, 40));
  throw EWireFormatError("the line \"" + head + "...\" has no field " + std::to_string(index));
}

std::string TWireFields::Decoded(size_t index) const { return DecodeField(Text(index)); }

TGUID TWireFields::EventID(size_t index) const {
  if (std::optional<TGUID> id = StringToGUID(Text(index))) return *id;
  throw EWireFormatError("field " + std::to_string(index) + " is not a braced GUID");
}

std::string DecodeField(std::string_view text) {
  try {
    return Base64Decode(text);
  } catch (const EBase64Error&) {
    throw EWireFormatError("a field of " + std::to_string(text.size()) + " characters is not Base64 text");
  }
}

}  // namespace merovix
