#include "core/Log.h"

#include "core/UnicodeText.h"

namespace merovix {

void TLog::Write(TLogLevel level, std::string_view message) const {
  if (!Enabled(level)) return;
  Sink->Write(level, PrintableText(message));
}

std::string PrintableText(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string printable;
  printable.reserve(text.size());
  auto escape = [&](unsigned char byte) {
    printable += "\\x";
    printable.push_back(kHex[byte >> 4]);
    printable.push_back(kHex[byte & 15]);
  };
  for (size_t pos = 0; pos < text.size();) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte >= 32 && byte < 127) {
      printable.push_back(text[pos++]);
      continue;
    }
    // Bytes that are not UTF-8 and the C1 and bidirectional controls could
    // drive a terminal or turn the line around as well.
    const size_t length = byte == 127 ? 0 : Utf8SequenceLength(text, pos);
    if (length == 0 || HiddenTextProblem(text.substr(pos, length)).size() > 0) {
      const size_t bytes = length == 0 ? 1 : length;
      for (size_t i = 0; i < bytes; ++i) escape(static_cast<unsigned char>(text[pos + i]));
      pos += bytes;
      continue;
    }
    printable.append(text.substr(pos, length));
    pos += length;
  }
  return printable;
}

}  // namespace merovix
