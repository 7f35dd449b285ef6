#include "core/Log.h"

namespace merovix {

void TLog::Write(TLogLevel level, std::string_view message) const {
  if (!Enabled(level)) return;
  Sink->Write(level, PrintableText(message));
}

std::string PrintableText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string printable;
  printable.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte != 127) {
      printable.push_back(c);
      continue;
    }
    printable += "\\x";
    printable.push_back(kHex[byte >> 4]);
    printable.push_back(kHex[byte & 15]);
  }
  return printable;
}

}  // namespace merovix
