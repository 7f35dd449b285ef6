// The lines of a user whose connection closed: theirs for the lock grace, so
// that their program finds them again on reconnecting, then released with
// their last published text, so that nobody else is kept from them for good.
#include <string>
#include <vector>

#include "collab/Delta.h"
#include "server_test_support.h"

namespace merovix::server_test {
namespace {

class LockGraceTest : public TwoMembersTest {
 protected:
  static constexpr int kGraceMs = 5000;
  void SetUp() override {
    TwoMembersTest::SetUp();
    server->LockGraceMs = kGraceMs;
  }
  TMessengingManager& Live() { return *server->FindDocument(doc); }
  TGUID LineAt(int index) {
    TGUID id;
    EXPECT_TRUE(Live().LineIDAt(index, id));
    return id;
  }
  std::string Change(int index, TMerovixLockType from, TMerovixLockType to, const TGUID& user) {
    TMXDelta d;
    d.Kind = mxChange;
    d.DeltaID = NewGUID();
    d.DocumentID = doc;
    d.LineID = LineAt(index);
    if (index > 0) d.PrevLineID = LineAt(index - 1);
    d.Index = index;
    d.UserID = user;
    d.OldType = from;
    d.NewType = to;
    d.Text = Live().GetText(index);
    return DeltaLine(doc, d.Encode());
  }
  // Ann holds lines 0 and 2, then her connection drops.
  std::pair<RawPeer&, RawPeer&> AnnHoldsTwoLinesAndDrops() {
    auto [a, b] = BothOpen(doc);
    a.Send(Change(0, qlNone, qlLocked, a.user));
    a.Send(Change(2, qlNone, qlLocked, a.user));
    Run();
    EXPECT_EQ(b.Take().size(), 2u);
    annUser = a.user;
    a.connection->Close();
    Run();
    EXPECT_FALSE(server->IsLoggedIn(annUser));
    return {a, b};
  }
  static TMXDelta Decoded(const std::string& line) {
    const std::vector<std::string> f = SplitFields(line);
    EXPECT_EQ(f.size(), 2u);
    TMXDelta d;
    d.Decode(f.at(1));
    return d;
  }
  TGUID annUser;
};

TEST_F(LockGraceTest, LinesOfAUserWhoDoesNotComeBackAreReleasedWithTheirTextAfterTheGrace) {
  auto [a, b] = AnnHoldsTwoLinesAndDrops();
  transport.Advance(kGraceMs - 1);
  EXPECT_TRUE(b.Take().empty());
  EXPECT_EQ(Live().FindLock(LineAt(0))->LockType, qlLocked);
  EXPECT_EQ(Live().FindLock(LineAt(2))->OwnerID, annUser);

  transport.Advance(1);
  Run();
  // Ordinary releases, as ann's own would have been: no owner, the text the live copy holds.
  const std::vector<std::string> releases = b.Take();
  ASSERT_EQ(releases.size(), 2u);
  const int rows[] = {0, 2};
  for (size_t i = 0; i < releases.size(); ++i) {
    const TMXDelta d = Decoded(releases[i]);
    EXPECT_EQ(SplitFields(releases[i]).at(0), DocumentEventName(doc));
    EXPECT_EQ(d.Kind, mxChange);
    EXPECT_EQ(d.LineID, LineAt(rows[i]));
    EXPECT_EQ(d.OldType, qlLocked);
    EXPECT_EQ(d.NewType, qlNone);
    EXPECT_TRUE(d.UserID.IsNull());
    EXPECT_EQ(d.Text, Live().GetText(rows[i]));
    EXPECT_EQ(Live().FindLock(LineAt(rows[i]))->LockType, qlNone);
    EXPECT_TRUE(Live().FindLock(LineAt(rows[i]))->OwnerID.IsNull());
  }
  EXPECT_TRUE(log.Mentions("Released 2 line(s) of \"ann\""));

  // Bob may now take the line.
  b.Send(Change(0, qlNone, qlLocked, b.user));
  Run();
  for (const std::string& reply : b.Take()) EXPECT_EQ(Decoded(reply).UserID, b.user);
  EXPECT_EQ(Live().FindLock(LineAt(0))->OwnerID, b.user);
  EXPECT_EQ(Live().FindLock(LineAt(0))->LockType, qlLocked);
}

TEST_F(LockGraceTest, AUserWhoComesBackWithinTheGraceKeepsTheLines) {
  auto [a, b] = AnnHoldsTwoLinesAndDrops();
  transport.Advance(kGraceMs / 2);
  RawPeer& again = LoggedIn("ann");
  Request(again, doc);
  const std::vector<std::string> body = again.Take();
  ASSERT_FALSE(body.empty());
  transport.Advance(kGraceMs * 2);
  Run();
  EXPECT_TRUE(b.Take().empty());
  EXPECT_EQ(Live().FindLock(LineAt(0))->OwnerID, annUser);
  EXPECT_EQ(Live().FindLock(LineAt(2))->LockType, qlLocked);
  // Her new connection may release them as her own.
  again.Send(Change(2, qlLocked, qlNone, NullGUID));
  Run();
  EXPECT_EQ(b.Take().size(), 1u);
  EXPECT_EQ(Live().FindLock(LineAt(2))->LockType, qlNone);

  // Leaving again starts a new grace, which runs out this time.
  again.connection->Close();
  Run();
  transport.Advance(kGraceMs);
  Run();
  EXPECT_EQ(b.Take().size(), 1u);
  EXPECT_EQ(Live().FindLock(LineAt(0))->LockType, qlNone);
}

TEST_F(LockGraceTest, ANegativeGraceKeepsTheLinesAndAZeroGraceFreesThemAtOnce) {
  server->LockGraceMs = -1;
  {
    auto [a, b] = AnnHoldsTwoLinesAndDrops();
    transport.Advance(3600 * 1000);
    Run();
    EXPECT_TRUE(b.Take().empty());
    EXPECT_EQ(Live().FindLock(LineAt(0))->LockType, qlLocked);
    b.connection->Close();
    Run();
  }
  server->LockGraceMs = 0;
  RawPeer& ann = LoggedIn("ann");
  RawPeer& bob = LoggedIn("bob");
  Request(ann, doc);
  Request(bob, doc);
  ann.Take();
  bob.Take();
  ann.Send(Change(1, qlNone, qlLocked, ann.user));
  Run();
  bob.Take();
  ann.connection->Close();
  Run();
  // Lines ann held before (0 and 2) and the one she took now.
  EXPECT_EQ(bob.Take().size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Live().FindLock(LineAt(i))->LockType, qlNone);
}

}  // namespace
}  // namespace merovix::server_test
