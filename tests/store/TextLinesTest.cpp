#include <gtest/gtest.h>

#include "store/TextLines.h"

namespace merovix {
namespace {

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
