// Splits arbitrary bytes into protocol fields. Beyond memory safety it checks
// that no field holds a NUL (a line ends at its first NUL) and that fields
// needing no quotes come back unchanged after joining them with ':'.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "wire/WireFields.h"

namespace {

bool NeedsNoQuotes(const std::string& field) {
  if (!field.empty() && field.front() == '"') return false;
  for (unsigned char c : field)
    if (c <= 32 || c == ':') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> fields = merovix::SplitFields(line);

  bool plain = true;
  for (const std::string& f : fields) {
    if (f.find('\0') != std::string::npos) std::abort();
    plain = plain && NeedsNoQuotes(f);
  }
  // A single empty field joins to the empty line, which holds no field.
  if (plain && !(fields.size() == 1 && fields[0].empty())) {
    std::string joined;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i) joined += ':';
      joined += fields[i];
    }
    if (merovix::SplitFields(joined) != fields) std::abort();
  }
  return 0;
}
