#pragma once
// Pieces of the server's log messages.
#include <cstddef>
#include <string>
#include <string_view>

namespace merovix {

// The text in double quotes. Built by appending: GCC 12 reports a false
// -Wrestrict for "..." + std::string at -O3 (GCC bug 105329).
inline std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back('"');
  quoted.append(text);
  quoted.push_back('"');
  return quoted;
}

// "1 line", "12 lines".
inline std::string LineCount(size_t lines) { return std::to_string(lines) + (lines == 1 ? " line" : " lines"); }

}  // namespace merovix
