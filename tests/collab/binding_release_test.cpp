// Releasing every line the user holds at once: each release carries the
// line's text as the editor shows it, as a gutter click on it would.
#include <gtest/gtest.h>

#include "binding_test_util.h"
#include "collab/ReleaseLines.h"

namespace merovix {
namespace {

using testing_binding::LoadEveryLockState;
using testing_binding::ManagerTexts;
using testing_binding::Peer;

TEST(ReleaseAllHeldLines, ReleasesEachOfTheUsersLinesWithItsTextAndNothingElse) {
  Peer peer;
  const TGUID other = NewGUID();
  LoadEveryLockState(peer, other, 8);  // row 3 is the user's
  for (int row : {6, 8}) peer.Proxy->GutterClick(row);
  peer.Editor.SetLine(2, "typed 2");
  peer.Editor.SetLine(7, "typed 7");
  peer.Sent.clear();

  EXPECT_EQ(ReleaseAllHeldLines(*peer.Proxy), 3);
  ASSERT_EQ(peer.Sent.size(), 3u);
  const int indexes[] = {2, 5, 7};
  const std::string texts[] = {"typed 2", "line 5", "typed 7"};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(peer.Sent[i].Kind, mxChange);
    EXPECT_EQ(peer.Sent[i].NewType, qlNone);
    EXPECT_TRUE(SameGUID(peer.Sent[i].LineID, peer.IdAt(indexes[i])));
    EXPECT_EQ(peer.Sent[i].Text, texts[i]);
  }
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(HeldBy(peer.LockOf(i), peer.UserID)) << i;
  EXPECT_EQ(peer.LockOf(1).LockType, qlHighlighted);
  EXPECT_EQ(peer.LockOf(3).LockType, qlLocked) << "another user's lock stays";
  EXPECT_TRUE(SameGUID(peer.LockOf(3).OwnerID, other));
  EXPECT_EQ(peer.LockOf(4).LockType, qlAnnotated);
  EXPECT_EQ(ManagerTexts(peer.Manager)[7], "typed 7");

  peer.Sent.clear();
  EXPECT_EQ(ReleaseAllHeldLines(*peer.Proxy), 0) << "nothing left to release";
  EXPECT_TRUE(peer.Sent.empty());
}

}  // namespace
}  // namespace merovix
