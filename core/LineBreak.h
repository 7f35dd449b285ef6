#pragma once
// Every line of a document keeps the break that ended it in its file, so
// that writing the lines back gives the file's bytes again whatever mix of
// CR LF, LF and lone CR it holds, and whether or not its last line ends in
// a break. A lone CR inside a line of an LF file is such a break too: the
// line is cut there (a line's text never holds CR or LF), and the CR comes
// back when the lines are joined.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace merovix {

enum class ELineBreak : uint8_t { None, LF, CRLF, CR };

std::string_view LineBreakText(ELineBreak lineBreak);

// Lines of a text that arrives in pieces, each with its break: CR LF, a lone
// CR and a lone LF each end a line (as TTextLineReader cuts them); a last
// line without a break has None, and a text that ends in a break has no
// empty line after it, so "" has no lines and "a\n" one.
class TLineBreakSplitter {
 public:
  void Append(std::string_view piece, std::vector<std::string>& lines, std::vector<ELineBreak>& breaks);
  // Adds the last line, unless the text ended with a break.
  void Finish(std::vector<std::string>& lines, std::vector<ELineBreak>& breaks);

 private:
  std::string partial_;   // the start of a line whose break has not come yet
  bool afterCR_ = false;  // the last piece ended in CR: an LF next belongs to it
};

// The break most lines end in (of LF, CR LF and CR; the earliest of equals
// in that order); LF when no line has one. It is what a line whose break is
// unknown gets.
ELineBreak UsualLineBreak(const std::vector<ELineBreak>& breaks);

// Each line followed by its own break. Breaks holds one per line.
std::string JoinLinesWithBreaks(const std::vector<std::string>& lines, const std::vector<ELineBreak>& breaks);

}  // namespace merovix
