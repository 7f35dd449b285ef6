#include "wire/WireFields.h"

#include "core/Base64.h"

namespace merovix {
namespace {
inline bool IsBlank(unsigned char c) { return c >= 1 && c <= 32; }
}  // namespace

std::vector<std::string> SplitFields(std::string_view line) {
  std::vector<std::string> fields;
  const size_t end = line.size();
  size_t p = 0;
  auto at = [&](size_t i) -> unsigned char { return i < end ? static_cast<unsigned char>(line[i]) : 0; };

  while (IsBlank(at(p))) ++p;
  while (at(p) != 0) {
    std::string field;
    if (at(p) == '"') {
      ++p;
      for (;;) {
        unsigned char c = at(p);
        if (c == 0) break;  // an unclosed quote runs to the end of the line
        if (c == '"') {
          if (at(p + 1) == '"') {
            field.push_back('"');
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        field.push_back(static_cast<char>(c));
        ++p;
      }
    } else {
      size_t start = p;
      while (at(p) > 32 && at(p) != ':') ++p;
      field.assign(line.substr(start, p - start));
    }
    fields.push_back(std::move(field));

    while (IsBlank(at(p))) ++p;
    if (at(p) == ':') {
      if (at(p + 1) == 0) fields.emplace_back();
      ++p;
      while (IsBlank(at(p))) ++p;
    }
  }
  return fields;
}

const std::string& TWireFields::Text(size_t index) const {
  if (index < fields_.size()) return fields_[index];
  const std::string head = fields_.empty() ? std::string() : fields_[0].substr(0, 40);
  throw EWireFormatError("the line \"" + head + "...\" has no field " + std::to_string(index));
}

std::string TWireFields::Decoded(size_t index) const { return DecodeField(Text(index)); }

TGUID TWireFields::EventID(size_t index) const {
  const std::string& text = Text(index);
  if (std::optional<TGUID> id = StringToGUID(text)) return *id;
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
