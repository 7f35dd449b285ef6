#pragma once
// Rich text as RTF, which Qt reads nowhere and writes nowhere, for saving a
// transcript that word processors open with its colours and bold intact.
//
// What is kept: paragraphs, tabs and line breaks; per run of text its
// colour (through the colour table), bold, italic, underline and point
// size; the document's default font and size. Everything else (images,
// tables, other fonts) is left out. The result is 7-bit ASCII: "\", "{" and
// "}" are escaped, and every other character outside printable ASCII is
// written as \uN? with N the signed 16-bit value of each UTF-16 unit, so a
// character beyond the Basic Multilingual Plane becomes its surrogate pair.
// Control characters other than tab carry no text and are dropped.
#include <string>

class QTextDocument;

namespace merovix {

std::string DocumentToRtf(const QTextDocument& document);

}  // namespace merovix
