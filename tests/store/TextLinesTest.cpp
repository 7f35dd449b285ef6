#include <gtest/gtest.h>

#include "store/TextLines.h"

namespace merovix {
namespace {

TEST(TextLines, SplitFollowsCrLfCrAndLf) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"\n", {""}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\nc\r\n\r\n", {"a", "b", "c", ""}},
      {"a\n\rb", {"a", "", "b"}},
      {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitTextLines(c.text), c.lines) << c.text;
}

TEST(TextLines, StyleComesFromTheFirstBreakAndTheEnd) {
  EXPECT_EQ(DetectLineStyle(""), (TLineStyle{"\n", true}));
  EXPECT_EQ(DetectLineStyle("abc"), (TLineStyle{"\n", false}));
  EXPECT_EQ(DetectLineStyle("a\r\nb\n"), (TLineStyle{"\r\n", true}));
  EXPECT_EQ(DetectLineStyle("a\nb\r\nc"), (TLineStyle{"\n", false}));
  EXPECT_EQ(DetectLineStyle("a\rb\r"), (TLineStyle{"\r", true}));
}

TEST(TextLines, JoinRoundTripsWhatSplitRead) {
  for (std::string text : {"", "a", "a\n", "a\r\nb\r\n", "a\r\nb", "\n\n\n", "x\ry"}) {
    EXPECT_EQ(JoinTextLines(SplitTextLines(text), DetectLineStyle(text)), text) << text;
  }
}

}  // namespace
}  // namespace merovix
