// Lines with the break each one ended in: split in any pieces, joined again
// they give the text back byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/LineBreak.h"

namespace merovix {
namespace {

using B = ELineBreak;

struct TSplitCase {
  std::string text;
  std::vector<std::string> lines;
  std::vector<ELineBreak> breaks;
};

TEST(LineBreaks, EveryLineKeepsItsOwnBreakWhereverTheTextIsCut) {
  const std::vector<TSplitCase> cases = {
      {"", {}, {}},
      {"a", {"a"}, {B::None}},
      {"\n", {""}, {B::LF}},
      {"\r", {""}, {B::CR}},
      {"\r\n", {""}, {B::CRLF}},
      {"a\r\nb\nc\n", {"a", "b", "c"}, {B::CRLF, B::LF, B::LF}},
      {"s = \"x\ry\"\nprint(s)\n", {"s = \"x", "y\"", "print(s)"}, {B::CR, B::LF, B::LF}},
      {"\r\r\n\n\r", {"", "", "", ""}, {B::CR, B::CRLF, B::LF, B::CR}},
      {"a\n\rb", {"a", "", "b"}, {B::LF, B::CR, B::None}},
  };
  for (const TSplitCase& c : cases) {
    // Whole, and cut in two at every place (a CR LF cut between its bytes included).
    for (size_t cut = 0; cut <= c.text.size(); ++cut) {
      SCOPED_TRACE("\"" + c.text + "\" cut at " + std::to_string(cut));
      TLineBreakSplitter splitter;
      std::vector<std::string> lines;
      std::vector<ELineBreak> breaks;
      splitter.Append(std::string_view(c.text).substr(0, cut), lines, breaks);
      splitter.Append(std::string_view(c.text).substr(cut), lines, breaks);
      splitter.Finish(lines, breaks);
      EXPECT_EQ(lines, c.lines);
      EXPECT_EQ(breaks, c.breaks);
      EXPECT_EQ(JoinLinesWithBreaks(lines, breaks), c.text);
    }
  }
}

TEST(LineBreaks, TheUsualBreakIsTheMostCommonOne) {
  EXPECT_EQ(UsualLineBreak({}), B::LF);
  EXPECT_EQ(UsualLineBreak({B::None}), B::LF);
  EXPECT_EQ(UsualLineBreak({B::CR, B::CRLF, B::CRLF, B::None}), B::CRLF);
  EXPECT_EQ(UsualLineBreak({B::CR, B::LF, B::CR}), B::CR);
  EXPECT_EQ(UsualLineBreak({B::CRLF, B::LF}), B::LF) << "a tie goes to LF";
}

}  // namespace
}  // namespace merovix
