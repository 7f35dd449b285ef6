/*
 * Checks that the line style of a text, meaning its break sequence and whether the text ends with
 * a break, comes out the same from DetectLineStyle and from a detector fed one or two bytes at a
 * time. It also checks that joining split lines with that style rebuilds the text byte for byte.
 */
#include <gtest/gtest.h>

#include "store/TextLines.h"

namespace merovix {
namespace {

TEST(TextLines, StyleComesFromTheFirstBreakAndTheEnd) {
  // An empty text reads as "\n" and ending with a break, while "abc" has no break and reads as
  // "\n" without one.
  const std::pair<std::string, TLineStyle> cases[] = {
      {"", {"\n", true}},
      {"abc", {"\n", false}},
      {"a\r\nb\n", {"\r\n", true}},
      {"a\nb\r\nc", {"\n", false}},
      {"a\rb\r", {"\r", true}},
      {"a\r", {"\r", true}},
  };
  for (const auto& [text, style] : cases) {
    EXPECT_EQ(DetectLineStyle(text), style) << text;
    // In pieces, a CR LF cut between its two bytes included.
    for (size_t piece = 1; piece <= 2; ++piece) {
      TLineStyleDetector detector;
      // Pieces of one byte cut "a\r\nb\n" between CR and LF, yet the expected style is still
      // "\r\n", so the detector cannot settle on "\r" from a CR at the end of a piece.
      for (size_t at = 0; at < text.size(); at += piece) detector.Append(text.substr(at, piece));
      EXPECT_EQ(detector.Result(), style) << text << " in pieces of " << piece;
    }
  }
}

TEST(TextLines, JoinRoundTripsWhatSplitRead) {
  for (std::string text : {"", "a", "a\n", "a\r\nb\r\n", "a\r\nb", "\n\n\n", "x\ry"}) {
    EXPECT_EQ(JoinTextLines(SplitTextLines(text), DetectLineStyle(text)), text) << text;
  }
}

}  // namespace
}  // namespace merovix
