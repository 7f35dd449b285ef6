#pragma once
// The vector halves of the Base64 codec: they take the long middle of a text
// in blocks, the scalar code in Base64.cpp does the rest (the last group's
// filler and padding rules among it). Chosen at run time by what the
// processor offers; where it offers nothing usable, they do nothing.
#include <cstddef>
#include <cstdint>

namespace merovix::base64_vector {

// Encodes whole three-byte groups from the start of `in` (of `groups`
// groups) into `out`; returns how many it did (possibly 0). It reads no
// byte beyond in[3 * groups] and writes none beyond out[4 * done].
size_t EncodeGroups(const uint8_t* in, size_t groups, char* out);
// Decodes whole four-character groups from the start of `in` (of `groups`
// groups) into `out`, which has room for 3 * groups bytes; returns how many
// it did. Every character outside the alphabet's first 63 counts as 63.
size_t DecodeGroups(const uint8_t* in, size_t groups, uint8_t* out);
// Whether the vector code runs on this processor.
bool Available();

}  // namespace merovix::base64_vector
