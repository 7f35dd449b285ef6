// The server as referee of its live copies: which changes it relays, what
// the sender of a change it does not take hears back, and the stand-in line
// of an empty file.
#include <string>
#include <utility>
#include <vector>

#include "collab/Delta.h"
#include "server_test_support.h"

namespace merovix::server_test {
namespace {

// Builds deltas the way a peer would, about lines of the server's live copy, so each test can
// check what the server relays or sends back.
class RefereeTest : public TwoMembersTest {
 protected:
  // Requests the document and throws away the body.
  void Open(RawPeer& peer, const TGUID& document) {
    Request(peer, document);
    peer.Take();
  }
  // Dereferences without a check: the document must already be open on the server.
  TMessengingManager& Live(const TGUID& document) { return *server->FindDocument(document); }
  // Records a failure when the live copy has no line at the index.
  TGUID LineAt(int index, const TGUID& document) {
    TGUID id;
    EXPECT_TRUE(Live(document).LineIDAt(index, id));
    return id;
  }
  TGUID LineAt(int index) { return LineAt(index, doc); }

  // Deltas as a peer's messaging manager makes them, about the line at index.
  TMXDelta PeerDelta(uint8_t kind, int index, const TGUID& user) {
    TMXDelta d;
    d.Kind = kind;
    d.DeltaID = NewGUID();
    d.DocumentID = doc;
    d.LineID = LineAt(index);
    if (index > 0) d.PrevLineID = LineAt(index - 1);
    d.Index = index;
    d.UserID = user;
    return d;
  }
  TMXDelta Change(int index, TMerovixLockType from, TMerovixLockType to, const TGUID& user,
                  const std::string& text) {
    TMXDelta d = PeerDelta(mxChange, index, user);
    d.OldType = from;
    d.NewType = to;
    d.Text = text;
    return d;
  }
  TMXDelta Deletion(int index, const TGUID& user) { return PeerDelta(mxDelete, index, user); }
  std::string Line(const TMXDelta& d) { return DeltaLine(doc, d.Encode()); }
  // A relayed delta line has two fields, the event name and the encoded delta.
  static TMXDelta Decoded(const std::string& line) {
    const std::vector<std::string> f = SplitFields(line);
    EXPECT_EQ(f.size(), 2u);
    TMXDelta d;
    d.Decode(f.at(1));
    return d;
  }
};

// Both lock the same free line before either hears of the other's lock.
TEST_F(RefereeTest, TheFirstLockWinsAndTheOtherPeerGetsTheLineBack) {
  auto [a, b] = BothOpen(doc);
  const std::string annLock = Line(Change(1, qlNone, qlLocked, a.user, "  return 0;"));
  // Both locks are sent before Run, so the server handles ann's first and bob's finds the line
  // taken.
  a.Send(annLock);
  b.Send(Line(Change(1, qlNone, qlLocked, b.user, "  return 0;")));
  Run();

  EXPECT_TRUE(a.Take().empty()) << "bob's lock is not relayed";
  // Bob gets ann's lock relayed, then a change that restores the line as the live copy holds it:
  // owner ann, locked, her text.
  const std::vector<std::string> toBob = b.Take();
  ASSERT_EQ(toBob.size(), 2u);
  EXPECT_EQ(toBob[0], annLock);
  const TMXDelta back = Decoded(toBob[1]);
  EXPECT_EQ(back.Kind, mxChange);
  EXPECT_EQ(back.LineID, LineAt(1));
  EXPECT_EQ(back.UserID, a.user);
  EXPECT_EQ(back.NewType, qlLocked);
  EXPECT_EQ(back.Text, "  return 0;");
  EXPECT_EQ(Live(doc).FindLock(LineAt(1))->OwnerID, a.user);
  EXPECT_TRUE(log.Mentions("refused: another user holds the line"));

  // Bob, still believing he holds it, releases it with his typing: refused too.
  b.Send(Line(Change(1, qlLocked, qlNone, NullGUID, "  return 1;")));
  Run();
  EXPECT_TRUE(a.Take().empty());
  ASSERT_EQ(b.Take().size(), 1u);
  EXPECT_EQ(Live(doc).GetText(1), "  return 0;");
  EXPECT_EQ(Live(doc).FindLock(LineAt(1))->LockType, qlLocked);

  // Ann releases hers with her text: relayed as before.
  const std::string annRelease = Line(Change(1, qlLocked, qlNone, NullGUID, "  return 2;"));
  a.Send(annRelease);
  Run();
  EXPECT_EQ(b.Take(), std::vector<std::string>{annRelease});
  EXPECT_TRUE(a.Take().empty());
  EXPECT_EQ(Live(doc).GetText(1), "  return 2;");
}

TEST_F(RefereeTest, ADeleteOfALineAnotherUserHoldsPutsTheLineBack) {
  auto [a, b] = BothOpen(doc);
  const std::string annLock = Line(Change(1, qlNone, qlLocked, a.user, "  return 0;"));
  a.Send(annLock);
  Run();
  b.Take();
  // Bob deletes the line ann holds.
  b.Send(Line(Deletion(1, b.user)));
  Run();
  EXPECT_TRUE(a.Take().empty());
  const std::vector<std::string> toBob = b.Take();
  ASSERT_EQ(toBob.size(), 3u);
  const TMXDelta insert = Decoded(toBob[1]);
  EXPECT_EQ(insert.Kind, mxInsert);
  EXPECT_EQ(insert.LineID, LineAt(1));
  EXPECT_EQ(insert.PrevLineID, LineAt(0));
  const TMXDelta state = Decoded(toBob[2]);
  EXPECT_EQ(state.Kind, mxChange);
  EXPECT_EQ(state.UserID, a.user);
  EXPECT_EQ(state.NewType, qlLocked);
  EXPECT_EQ(state.Text, "  return 0;");
  // The live copy still has all three lines.
  EXPECT_EQ(Live(doc).Count(), 3);
}

// Ann deletes her line; bob, who has not heard of it yet, locks it.
TEST_F(RefereeTest, AChangeOfALineTheLiveCopyLostGetsItsDeletionBack) {
  auto [a, b] = BothOpen(doc);
  const TGUID gone = LineAt(2);
  const TMXDelta bobLock = Change(2, qlNone, qlLocked, b.user, "}");
  a.Send(Line(Change(2, qlNone, qlLocked, a.user, "}")));
  a.Send(Line(Deletion(2, a.user)));
  b.Send(Line(bobLock));
  Run();
  EXPECT_EQ(Live(doc).IndexOfLine(gone), -1);
  EXPECT_TRUE(a.Take().empty()) << "nothing of bob's lock reaches ann";
  const std::vector<std::string> toBob = b.Take();
  // The answer is a delete of that line, so bob's copy drops it too.
  ASSERT_EQ(toBob.size(), 3u);  // ann's lock and delete, then the answer
  const TMXDelta answer = Decoded(toBob[2]);
  EXPECT_EQ(answer.Kind, mxDelete);
  EXPECT_EQ(answer.LineID, gone);
}

// Records that bring a line with the null id or an id the document holds
// would be placed differently by every receiver: the server drops them.
TEST_F(RefereeTest, NewLinesWithANullOrTakenIdAreNeitherAppliedNorRelayed) {
  auto [a, b] = BothOpen(doc);
  for (uint8_t kind : {mxInsert, mxSnapshotLine}) {
    for (bool nullId : {true, false}) {
      SCOPED_TRACE(testing::Message() << "kind " << int(kind) << (nullId ? ", null id" : ", taken id"));
      TMXDelta d;
      d.Kind = kind;
      d.DocumentID = doc;
      d.LineID = nullId ? NullGUID : LineAt(2);
      d.PrevLineID = LineAt(0);
      d.UserID = a.user;
      d.Index = 1;
      d.NewType = qlLocked;
      a.Send(Line(d));
      Run();
      EXPECT_TRUE(b.Take().empty());
      EXPECT_TRUE(a.Take().empty());
      EXPECT_EQ(Live(doc).Count(), 3);
      EXPECT_EQ(Live(doc).IndexOfLine(LineAt(2)), 2);
    }
  }
}

TEST_F(RefereeTest, AnEmptyFileIsSentWithOneLineAndWrittenBackEmptyUntilChanged) {
  // A document with no lines at all.
  const TGUID empty = files.AddDocument(share, "empty.txt", {});
  RawPeer& a = LoggedIn("ann");
  RawPeer& b = LoggedIn("bob");
  std::vector<std::string> bodies;
  // Each peer opens the file; after the pause its one line holds the Base64 body in field 3.
  for (RawPeer* p : {&a, &b}) {
    p->Send(SyncDocumentRefreshLine(share, empty, p->session));
    Run();
    transport.Advance(TMerovixServer::kDocumentPauseMs);
    const std::vector<std::string> got = p->Take();
    ASSERT_EQ(got.size(), 1u);
    bodies.push_back(Base64Decode(SplitFields(got[0]).at(3)));
  }
  TMXDelta first, second;
  // CutToSeparator takes the first record up to CRLF out of the body, so an empty rest means the
  // body had one record.
  first.Decode(CutToSeparator(bodies[0], "\r\n"));
  second.Decode(CutToSeparator(bodies[1], "\r\n"));
  EXPECT_TRUE(bodies[0].empty() && bodies[1].empty()) << "one record each";
  EXPECT_EQ(first.LineID, second.LineID) << "both get the same line";
  EXPECT_EQ(first.LineID, LineAt(0, empty));
  EXPECT_EQ(first.Text, "");
  EXPECT_EQ(first.NewType, qlNone);

  // Committing before any change leaves the stored file with no lines.
  a.Send(SyncCommitLine(empty, a.session));
  Run();
  EXPECT_TRUE(files.contents[empty].empty()) << "untouched: still the empty file";

  TMXDelta lock;
  lock.Kind = mxChange;
  lock.LineID = first.LineID;
  lock.NewType = qlLocked;
  lock.UserID = a.user;
  a.Send(DeltaLine(empty, lock.Encode()));
  TMXDelta release = lock;
  release.OldType = qlLocked;
  release.NewType = qlNone;
  release.UserID = NullGUID;
  release.Text = "hello";
  a.Send(DeltaLine(empty, release.Encode()));
  a.Send(SyncCommitLine(empty, a.session));
  Run();
  EXPECT_EQ(files.contents[empty], std::vector<std::string>{"hello"});
  // Bob hears the lock and the release.
  EXPECT_EQ(b.Take().size(), 2u);
}

TEST_F(RefereeTest, TheLastLineOfADocumentStays) {
  const TGUID single = files.AddDocument(share, "one.txt", {"only"});
  auto [a, b] = BothOpen(single);
  TMXDelta lock;
  lock.Kind = mxChange;
  lock.LineID = LineAt(0, single);
  lock.NewType = qlLocked;
  lock.UserID = a.user;
  lock.Text = "only";
  // Ann locks the only line, then deletes it.
  a.Send(DeltaLine(single, lock.Encode()));
  TMXDelta deletion;
  deletion.Kind = mxDelete;
  deletion.LineID = lock.LineID;
  a.Send(DeltaLine(single, deletion.Encode()));
  Run();
  // The delete is not applied: one line remains.
  EXPECT_EQ(Live(single).Count(), 1);
  EXPECT_EQ(b.Take().size(), 1u) << "the lock only";
  const std::vector<std::string> toAnn = a.Take();
  // Ann's second and third lines put the line back at the top (no previous line) and restore her
  // lock.
  ASSERT_EQ(toAnn.size(), 3u);
  EXPECT_EQ(Decoded(toAnn[1]).LineID, lock.LineID);
  EXPECT_TRUE(Decoded(toAnn[1]).PrevLineID.IsNull());
  EXPECT_EQ(Decoded(toAnn[2]).UserID, a.user);
}

}  // namespace
}  // namespace merovix::server_test
