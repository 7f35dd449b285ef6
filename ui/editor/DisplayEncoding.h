#pragma once
// The encoding a document's bytes are shown in. The editor works in UTF-8;
// a document in another encoding is converted for the display only: its
// lines travel, and are committed, as the bytes they are, and what the user
// types into one of its lines is converted back to the document's encoding.
#include <string>
#include <string_view>
#include <vector>

namespace merovix {

enum class TTextEncoding {
  Utf8,         // shown as it is
  Windows1252,  // Western (Windows-1252): Latin-1 with printable characters at 0x80 to 0x9F
  Latin1,       // Western (ISO-8859-1)
};

struct TEncodingChoice {
  TTextEncoding Encoding;
  const char* Caption;  // for the "Encoding" menu, with its access key
  const char* Name;     // its menu item's object name
};
// The encodings the user may choose, in the menu's order.
const std::vector<TEncodingChoice>& EncodingChoices();

bool IsValidUtf8(std::string_view bytes);
// The encoding the lines most likely have: UTF-8 when they all are valid
// UTF-8, else Windows-1252 (whose characters are a superset of Latin-1's
// printable ones).
TTextEncoding GuessEncoding(const std::vector<std::string>& lines);

// A document's bytes as UTF-8 for the editor, and back. Every byte of a
// one-byte encoding has a character, so bytes shown and read back are the
// same bytes; a typed character the encoding lacks becomes "?".
std::string ToDisplay(TTextEncoding encoding, std::string_view bytes);
std::string FromDisplay(TTextEncoding encoding, std::string_view utf8);

}  // namespace merovix
