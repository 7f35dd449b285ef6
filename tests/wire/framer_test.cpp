#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire/LineFramer.h"

namespace merovix {
namespace {

std::vector<std::string> Drain(TLineFramer& framer) {
  std::vector<std::string> lines;
  std::string line;
  while (framer.NextLine(line)) lines.push_back(line);
  return lines;
}

TEST(LineFramer, SameLinesWhateverTheChunkBoundaries) {
  const std::string stream = "first\r\n\r\nse\rcond\n\r\n" + std::string(5000, 'x') + "\r\nlast\r\n";
  const std::vector<std::string> expected = {"first", "", "se\rcond\n", std::string(5000, 'x'), "last"};
  for (size_t cut1 = 0; cut1 <= stream.size(); cut1 += (cut1 < 40 || cut1 > stream.size() - 40) ? 1 : 97) {
    for (size_t cut2 : {cut1, cut1 + 1, cut1 + 2, stream.size()}) {
      if (cut2 > stream.size()) continue;
      TLineFramer framer;
      std::vector<std::string> got;
      for (auto piece : {stream.substr(0, cut1), stream.substr(cut1, cut2 - cut1), stream.substr(cut2)}) {
        framer.Append(piece);
        for (auto& l : Drain(framer)) got.push_back(l);
      }
      ASSERT_EQ(got, expected) << "cuts " << cut1 << "," << cut2;
      EXPECT_EQ(framer.PendingBytes(), 0u);
    }
  }
}

TEST(LineFramer, ByteByByteAndCrWaitingForLf) {
  TLineFramer framer;
  std::string line;
  framer.Append("ab\r");
  EXPECT_FALSE(framer.NextLine(line));
  EXPECT_EQ(framer.PendingBytes(), 3u);
  framer.Append("\n");
  ASSERT_TRUE(framer.NextLine(line));
  EXPECT_EQ(line, "ab");

  const std::string stream = "x\r\ny\r\r\n\r\n";
  std::vector<std::string> got;
  for (char c : stream) {
    framer.Append(std::string(1, c));
    for (auto& l : Drain(framer)) got.push_back(l);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"x", "y\r", ""}));
}

TEST(LineFramer, PartialLineStaysUntilMoreArrives) {
  TLineFramer framer;
  framer.Append("one\r\ntwo-part");
  EXPECT_EQ(Drain(framer), std::vector<std::string>{"one"});
  EXPECT_EQ(framer.PendingBytes(), 8u);
  framer.Append("-more\r\nthree\r\n");
  EXPECT_EQ(Drain(framer), (std::vector<std::string>{"two-part-more", "three"}));
  framer.Append("left");
  framer.Clear();
  EXPECT_EQ(framer.PendingBytes(), 0u);
  framer.Append("\r\n");
  EXPECT_EQ(Drain(framer), std::vector<std::string>{""});
}

// A reader that consumed the front of a long line as it arrived lets it go:
// the line comes out without it, the lines after it as ever, and bytes
// already scanned are not scanned for a line end again.
TEST(LineFramer, DroppedFrontOfAnIncompleteLineIsLeftOut) {
  TLineFramer framer;
  framer.Append("done\r\nheader:0123456789");
  EXPECT_EQ(Drain(framer), std::vector<std::string>{"done"});
  framer.DropPending(7);
  EXPECT_EQ(framer.Pending(), "0123456789");
  framer.Append("ab\r");
  EXPECT_TRUE(Drain(framer).empty());
  framer.DropPending(11);
  EXPECT_EQ(framer.Pending(), "b\r") << "the CR waiting for its LF stays";
  framer.Append("\nnext\r\ntail");
  EXPECT_EQ(Drain(framer), (std::vector<std::string>{"b", "next"}));
  framer.DropPending(100);
  EXPECT_EQ(framer.PendingBytes(), 0u) << "never more than is pending";
  framer.Append("\r\n");
  EXPECT_EQ(Drain(framer), std::vector<std::string>{""});
}

// A line long enough to be handed over whole: the lines after it, complete
// or not, are still there, and the framer goes on as before.
TEST(LineFramer, LongLineHandedOverKeepsWhatFollows) {
  const std::string body(TLineFramer::kLongLine + 10, 'b');
  TLineFramer framer;
  framer.Append(body.substr(0, 1000));
  framer.Append(body.substr(1000) + "\r\nnext\r\npart");
  EXPECT_EQ(Drain(framer), (std::vector<std::string>{body, "next"}));
  EXPECT_EQ(framer.Pending(), "part");
  framer.Append("ial\r\n" + body + "\r\n");
  EXPECT_EQ(Drain(framer), (std::vector<std::string>{"partial", body}));
  EXPECT_EQ(framer.PendingBytes(), 0u);
}

}  // namespace
}  // namespace merovix
