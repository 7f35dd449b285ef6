#include "wire/AbridgedLine.h"

#include <vector>

#include "wire/WireFields.h"
#include "wire/WireLines.h"

namespace merovix {

namespace {

constexpr size_t kKeptStart = 24;
constexpr size_t kLoginShownFields = 3;  // "LOGIN", the session, the user name

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// Whether the server would read the line as a login: its first field is
// "LOGIN", however the fields are separated.
bool IsLogin(std::string_view line) {
  size_t start = 0;
  while (start < line.size() && IsBlank(line[start])) ++start;
  const std::string_view rest = line.substr(start);
  if (rest.substr(0, kw::Login.size()) != kw::Login) return false;
  return rest.size() == kw::Login.size() || rest[kw::Login.size()] == ':' || IsBlank(rest[kw::Login.size()]);
}

void AppendAbridged(std::string& shown, std::string_view text) {
  if (text.size() <= kAbridgeAbove) {
    shown.append(text);
    return;
  }
  shown.append(text.substr(0, kKeptStart));
  shown += "...<" + std::to_string(text.size()) + " bytes>";
}

}  // namespace

std::string AbridgedLine(std::string_view line) {
  std::string shown;
  if (IsLogin(line)) {
    // Shown by its fields, so that the hash stays hidden however a peer
    // separated them; everything after the user name is left out.
    const std::vector<std::string> fields = SplitFields(line);
    for (size_t i = 0; i < fields.size() && i < kLoginShownFields; ++i) {
      if (i > 0) shown.push_back(':');
      AppendAbridged(shown, fields[i]);
    }
    if (fields.size() > kLoginShownFields) shown += ":<hash>";
    return shown;
  }
  size_t start = 0;
  for (;;) {
    const size_t colon = line.find(':', start);
    AppendAbridged(shown, line.substr(start, colon == std::string_view::npos ? colon : colon - start));
    if (colon == std::string_view::npos) break;
    shown.push_back(':');
    start = colon + 1;
  }
  return shown;
}

}  // namespace merovix
