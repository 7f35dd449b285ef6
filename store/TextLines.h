#pragma once
// A document's line-ending style, and joining its lines again in that
// style, so that a commit rewrites only the lines that changed. The lines
// come from SplitTextLines (core/Text.h).
#include <string>
#include <string_view>
#include <vector>

#include "core/Text.h"  // SplitTextLines

namespace merovix {

struct TLineStyle {
  std::string Break = "\n";  // "\n", "\r\n" or "\r"
  bool FinalBreak = true;    // whether the last line is followed by a break
  friend bool operator==(const TLineStyle&, const TLineStyle&) = default;
};

// The style of the first line break in the text; LF when there is none. A
// non-empty text without a break at its end has FinalBreak false.
TLineStyle DetectLineStyle(std::string_view text);

// DetectLineStyle of a text that arrives in pieces.
class TLineStyleDetector {
 public:
  void Append(std::string_view piece);
  TLineStyle Result() const;

 private:
  enum class EFirstBreak { NotYet, CarriageReturn, Known };
  EFirstBreak first_ = EFirstBreak::NotYet;  // CarriageReturn: a piece ended in the first break's CR
  TLineStyle style_;
  bool empty_ = true;
  char last_ = 0;
};

// Each line followed by the style's break, except the last one when the
// style has no final break.
std::string JoinTextLines(const std::vector<std::string>& lines, const TLineStyle& style);

}  // namespace merovix
