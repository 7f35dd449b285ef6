/*
 * Computes which rows an edit's line records name, and where word deletions inside one line stop.
 * Each byte is classed as blank, word or punctuation.
 */
#include "collab/LineEdits.h"

namespace merovix {

namespace {

enum TWordClass { wcBlank, wcWord, wcPunctuation };

TWordClass WordClass(char Character) {
  const unsigned char c = static_cast<unsigned char>(Character);
  if (c == ' ' || c == '\t') return wcBlank;
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80)
    return wcWord;
  return wcPunctuation;
}

}  // namespace

TLineChange InsertedLines(int Line, bool AtLineStart, bool EndsWithBreak, int Added) {
  const bool before = AtLineStart && EndsWithBreak;
  return {true, before ? Line + 1 : Line + 2, Added};
}

TLineChange DeletedLines(int Line, bool FromLineStart, bool ToLineStart, int Removed) {
  const bool whole = FromLineStart && ToLineStart;
  return {false, whole ? Line : Line + 1, Removed};
}

size_t WordDeleteStart(std::string_view Line, size_t Caret) {
  // A caret past the end counts as the end; caret 0 or an empty line gives 0.
  size_t p = Caret < Line.size() ? Caret : Line.size();
  while (p > 0 && WordClass(Line[p - 1]) == wcBlank) --p;
  if (p > 0)
    for (const TWordClass cls = WordClass(Line[p - 1]); p > 0 && WordClass(Line[p - 1]) == cls;) --p;
  return p;
}

size_t WordDeleteEnd(std::string_view Line, size_t Caret) {
  size_t p = Caret;
  if (p >= Line.size()) return Line.size();
  for (const TWordClass cls = WordClass(Line[p]); p < Line.size() && WordClass(Line[p]) == cls;) ++p;
  while (p < Line.size() && WordClass(Line[p]) == wcBlank) ++p;
  return p;
}

}  // namespace merovix
