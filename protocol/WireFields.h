#pragma once
// Splitting a protocol line into fields. Both directions use the same rules:
//  1. leading characters 1..32 are skipped;
//  2. a field starting with '"' runs to the closing quote, "" standing for ";
//  3. any other field ends before the next ':' or character below 33;
//  4. after a field, characters 1..32 are skipped, then a ':' is consumed with
//     the characters 1..32 after it; a ':' ending the line adds an empty last
//     field and "::" gives an empty field between;
//  5. a NUL byte ends the line, as the receiver reads lines as C strings.
#include <string>
#include <string_view>
#include <vector>

namespace merovix {

std::vector<std::string> SplitFields(std::string_view line);

}  // namespace merovix
