#pragma once
// What a name or a log line may not carry unseen: bytes that are not
// UTF-8, control characters (C0, DEL and C1), and the bidirectional
// controls that make a text read differently from how it is stored.
#include <string>
#include <string_view>

namespace merovix {

// The length of the well-formed UTF-8 sequence that starts at pos (1 for
// ASCII), 0 when none starts there (overlong forms and surrogates included).
size_t Utf8SequenceLength(std::string_view text, size_t pos);
// Why the text may not be a name: "" when it may, otherwise what is wrong
// ("invalid UTF-8", "a control character", "a bidirectional control").
std::string HiddenTextProblem(std::string_view text);
// Whether the code point is a C0 or C1 control, DEL, or a bidirectional
// mark, embedding, override or isolate.
bool IsHiddenCodePoint(char32_t code);

}  // namespace merovix
