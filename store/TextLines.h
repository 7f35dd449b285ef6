#pragma once
// Splitting a document's text into lines and joining them again in the
// document's own line-ending style, so that a commit rewrites only the lines
// that changed.
#include <string>
#include <string_view>
#include <vector>

namespace merovix {

struct TLineStyle {
  std::string Break = "\n";  // "\n", "\r\n" or "\r"
  bool FinalBreak = true;    // whether the last line is followed by a break
  friend bool operator==(const TLineStyle&, const TLineStyle&) = default;
};

// The style of the first line break in the text; LF when there is none. A
// non-empty text without a break at its end has FinalBreak false.
TLineStyle DetectLineStyle(std::string_view text);

// CR LF, a lone CR and a lone LF each end a line; a break at the very end
// does not start another line, so "" gives no lines and "a\n" gives one.
std::vector<std::string> SplitTextLines(std::string_view text);

// Each line followed by the style's break, except the last one when the
// style has no final break.
std::string JoinTextLines(const std::vector<std::string>& lines, const TLineStyle& style);

}  // namespace merovix
