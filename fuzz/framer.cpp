// Feeds arbitrary bytes to the line framer in chunks of varying sizes, taking
// lines between chunks, and checks the lines against a plain split of the
// whole stream at each CR LF: chunk boundaries must never change the lines.
//
// Input: one byte seeding the chunk sizes, then the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "wire/LineFramer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint32_t state = data[0] * 2654435761u + 1;
  std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<std::string> expected;
  size_t start = 0;
  for (size_t at; (at = stream.find("\r\n", start)) != std::string_view::npos; start = at + 2)
    expected.emplace_back(stream.substr(start, at - start));
  const size_t pending = stream.size() - start;

  merovix::TLineFramer framer;
  std::vector<std::string> got;
  std::string line;
  size_t fed = 0;
  while (fed < stream.size()) {
    state = state * 1103515245u + 12345u;
    size_t chunk = 1 + (state >> 16) % 17;
    if ((state >> 8) % 8 == 0) chunk = stream.size();  // now and then the whole rest
    if (chunk > stream.size() - fed) chunk = stream.size() - fed;
    framer.Append(stream.substr(fed, chunk));
    fed += chunk;
    while (framer.NextLine(line)) got.push_back(line);
  }
  while (framer.NextLine(line)) got.push_back(line);

  if (got != expected) std::abort();
  if (framer.PendingBytes() != pending) std::abort();
  framer.Clear();
  if (framer.PendingBytes() != 0 || framer.NextLine(line)) std::abort();
  return 0;
}
