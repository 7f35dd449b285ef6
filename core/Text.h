#pragma once
// Byte-string helpers shared by every layer. Text is bytes: letter case is
// ASCII only, so names compare the same whatever the locale, and bytes above
// 127 are left as they are.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace merovix {

constexpr char UpperASCII(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
std::string UpperASCII(std::string_view text);
// Equal when upper-cased as above; no copies are made.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

// The text without spaces and control characters (bytes up to 32) at either
// end; bytes above 127 are kept, so UTF-8 text stays whole.
std::string Trim(std::string_view text);

// Reads a text line by line: CR LF, a lone CR and a lone LF each end a line;
// a break at the very end does not start another line, so "" has no lines
// and "a\n" has one. The lines are views into the text.
class TTextLineReader {
 public:
  explicit TTextLineReader(std::string_view text) : text_(text) {}
  // The next line without its break; false when the text is used up.
  bool Next(std::string_view& line);

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

// SplitTextLines (below) of a text that arrives in pieces: a line, or a
// CR LF, cut between two pieces is joined again, and Finish adds the last
// line.
class TTextLineSplitter {
 public:
  // Adds every line the piece ends.
  void Append(std::string_view piece, std::vector<std::string>& lines);
  // Adds the last line, unless the text ended with a break; the splitter is
  // then fresh again.
  void Finish(std::vector<std::string>& lines);

 private:
  std::string partial_;  // the start of a line whose break has not come yet
  bool afterCR_ = false;  // the last piece ended in CR: an LF next belongs to it
};

// Every line of the text, read as TTextLineReader reads them.
std::vector<std::string> SplitTextLines(std::string_view text);

// The parts one after another, in one allocation: Concat({"the port \"", text,
// "\" ..."}). Messages are built this way because GCC 12 reports a false
// -Wrestrict for "literal" + std::string at -O3 (GCC bug 105329).
std::string Concat(std::initializer_list<std::string_view> parts);

}  // namespace merovix
