/*
 * Finds a text's line-ending style and rebuilds text from lines in that style. The detector keeps
 * its state across Append calls, so a CR at the end of one piece and an LF at the start of the
 * next still count as CRLF. Result then settles a pending CR and the final break.
 */
#include "store/TextLines.h"

namespace merovix {

namespace {
// Copied rather than assigned from literals: GCC 12 at -O3 reports a false
// -Wrestrict for assigning a literal to a std::string (GCC bug 105329).
const std::string kLF = "\n", kCR = "\r", kCRLF = "\r\n";
}  // namespace

TLineStyle DetectLineStyle(std::string_view text) {
  TLineStyleDetector detector;
  detector.Append(text);
  return detector.Result();
}

void TLineStyleDetector::Append(std::string_view piece) {
  if (piece.empty()) return;
  // The previous piece ended in the first break's CR. Example: "a\r" then "\nb" gives CRLF.
  if (first_ == EFirstBreak::CarriageReturn) {
    style_.Break = piece.front() == '\n' ? kCRLF : kCR;
    first_ = EFirstBreak::Known;
  }
  if (first_ == EFirstBreak::NotYet) {
    // Only the first break sets the style; once it is known, later pieces skip the search.
    const size_t at = piece.find_first_of("\r\n");
    if (at != std::string_view::npos) {
      first_ = EFirstBreak::Known;
      if (piece[at] == '\n')
        style_.Break = kLF;
      else if (at + 1 == piece.size())
        first_ = EFirstBreak::CarriageReturn;
      else
        style_.Break = piece[at + 1] == '\n' ? kCRLF : kCR;
    }
  }
  empty_ = false;
  last_ = piece.back();
}

TLineStyle TLineStyleDetector::Result() const {
  TLineStyle style = style_;
  if (first_ == EFirstBreak::CarriageReturn) style.Break = kCR;  // the text ended in it
  // Empty text counts as ending in a break; "abc" gives false.
  style.FinalBreak = empty_ || last_ == '\n' || last_ == '\r';
  return style;
}

std::string JoinTextLines(const std::vector<std::string>& lines, const TLineStyle& style) {
  size_t total = 0;
  for (const std::string& line : lines) total += line.size() + style.Break.size();
  std::string text;
  text.reserve(total);
  for (size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    // Example: {"a","b"} with CRLF and no final break gives "a\r\nb".
    if (i + 1 < lines.size() || style.FinalBreak) text += style.Break;
  }
  return text;
}

}  // namespace merovix
