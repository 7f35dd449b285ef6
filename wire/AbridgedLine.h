#pragma once
// A protocol line as a log shows it: the password hash of a login never
// appears, and long fields (document bodies, the texts inside deltas) are cut
// to their start and their length, so a log stays readable and holds no
// document's content.
#include <cstddef>
#include <string>
#include <string_view>

namespace merovix {

// Fields longer than this are abridged.
inline constexpr size_t kAbridgeAbove = 64;

std::string AbridgedLine(std::string_view line);

}  // namespace merovix
