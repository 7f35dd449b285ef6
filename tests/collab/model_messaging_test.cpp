/*
 * Checks the messaging manager, which acts on lines like the local manager but reports local edits
 * through OnDelta as TMXDelta values. It also checks the snapshot renderer and ApplyDelta. Tests
 * record each delta the fixture manager sends, compare its fields with the line's state, and check
 * that Apply calls, LoadFromStrings and ClearLines stay silent. Several tests feed deltas into
 * other managers through ApplyDelta, directly or after an Encode and Decode round trip, and
 * compare Dump outputs to show the copies match. Snapshots are split into CR LF records and
 * replayed to rebuild a document.
 */
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collab/DeltaApply.h"
#include "collab/MessagingManager.h"
#include "model_test_util.h"

namespace merovix {
namespace {

using testing_model::Dump;
using testing_model::Id;
using testing_model::Texts;
using ::testing::ElementsAre;

// The manager has user 100, document 300 and lines one, two and three; OnDelta checks the sender
// and appends each announced delta to sent.
class MessagingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m.UserID = me;
    m.DocumentID = doc;
    m.ApplyInsert(Id(1), NullGUID, NullGUID, "one");
    m.ApplyInsert(Id(2), NullGUID, Id(1), "two");
    m.ApplyInsert(Id(3), NullGUID, Id(2), "three");
    m.OnDelta = [this](TMessengingManager* sender, const TMXDelta& d) {
      EXPECT_EQ(sender, &m);
      sent.push_back(d);
    };
  }
  // Asserts that exactly one delta was sent and returns it, so every call re-checks the count.
  const TMXDelta& Only() {
    EXPECT_EQ(sent.size(), 1u);
    return sent.back();
  }
  TMessengingManager m;
  TGUID me = Id(100), other = Id(200), doc = Id(300);
  std::vector<TMXDelta> sent;
};

// Each delta gets its own non-null DeltaID, the manager's DocumentID and a timestamp above a fixed
// lower bound.
TEST_F(MessagingTest, EveryDeltaIsFreshAndNamesTheDocument) {
  m.Lock(Id(1), me);
  m.Unlock(Id(1));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(sent[0].DeltaID.IsNull());
  EXPECT_NE(sent[0].DeltaID, sent[1].DeltaID);
  for (const auto& d : sent) {
    EXPECT_EQ(d.DocumentID, doc);
    EXPECT_GT(d.Timestamp, 36526.0);
  }
}

// The new line lands at index 2 after Id(2); the insert delta names that predecessor and its index
// 1, goes from qlNone to qlLocked, and carries the new line's id.
TEST_F(MessagingTest, AddLineSendsInsertLockedByTheLocalUser) {
  m.AddLine(me, Id(2), "");
  const TMXDelta& d = Only();
  EXPECT_EQ(d.Kind, mxInsert);
  EXPECT_EQ(d.UserID, me);
  EXPECT_EQ(d.PrevLineID, Id(2));
  EXPECT_EQ(d.Index, 1);
  EXPECT_EQ(d.OldType, qlNone);
  EXPECT_EQ(d.NewType, qlLocked);
  EXPECT_EQ(d.Text, "");
  TGUID added;
  m.LineIDAt(2, added);
  EXPECT_EQ(d.LineID, added);
  EXPECT_EQ(m.FindLock(d.LineID)->OwnerID, me);
}

// With a null predecessor the insert delta's Index is -1 and the line lands at index 0.
TEST_F(MessagingTest, InsertWithoutOwnerSendsAFreeLineFirst) {
  m.InsertLine(Id(9), NullGUID, NullGUID, "");
  const TMXDelta& d = Only();
  EXPECT_EQ(d.Index, -1);
  EXPECT_EQ(d.NewType, qlNone);
  // The receivers must end up with a free line too.
  EXPECT_TRUE(d.UserID.IsNull());
  EXPECT_EQ(m.IndexOfLine(Id(9)), 0);
}

// Text set with PutText travels with the next Lock or Unlock delta; for a change, Index is the
// line's own index (Id(2) at 1) and PrevLineID the line before it.
TEST_F(MessagingTest, LockAndUnlockCarryTheLineText) {
  m.PutText(1, "typed text");  // not announced
  EXPECT_TRUE(sent.empty());
  m.Lock(Id(2), me);
  {
    const TMXDelta& d = Only();
    EXPECT_EQ(d.Kind, mxChange);
    EXPECT_EQ(d.LineID, Id(2));
    EXPECT_EQ(d.PrevLineID, Id(1));
    EXPECT_EQ(d.Index, 1);
    EXPECT_EQ(d.OldType, qlNone);
    EXPECT_EQ(d.NewType, qlLocked);
    EXPECT_EQ(d.UserID, me);
    EXPECT_EQ(d.Text, "typed text");
  }
  sent.clear();
  m.PutText(1, "final text");
  m.Unlock(Id(2));
  const TMXDelta& d = Only();
  EXPECT_EQ(d.OldType, qlLocked);
  EXPECT_EQ(d.NewType, qlNone);
  EXPECT_TRUE(d.UserID.IsNull());
  EXPECT_EQ(d.Text, "final text");
}

// Lock always takes the manager's own UserID as owner, yet the delta names the owner passed in;
// line one has no predecessor, so PrevLineID is null.
TEST_F(MessagingTest, LockTakesTheLocalUserButNamesTheGivenOwner) {
  m.Lock(Id(1), other);
  EXPECT_EQ(m.FindLock(Id(1))->OwnerID, me);
  EXPECT_EQ(Only().UserID, other);
  EXPECT_TRUE(Only().PrevLineID.IsNull());
}

// Operations on unknown ids or an index past the end send nothing.
TEST_F(MessagingTest, OperationsThatChangeNothingStillAnnounceUnlessGuarded) {
  m.ApplyUpdate(Id(1), other, qlLocked, "one", "");
  // Unlock of another user's line: sent, state unchanged.
  m.Unlock(Id(1));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].OldType, qlLocked);
  EXPECT_EQ(sent[0].NewType, qlLocked);
  EXPECT_EQ(m.FindLock(Id(1))->OwnerID, other);
  // Highlight and Annotate of another user's line: nothing at all.
  m.Highlight(Id(1), "");
  m.Annotate(Id(1), "note");
  EXPECT_EQ(sent.size(), 1u);
  EXPECT_EQ(m.FindLock(Id(1))->LockType, qlLocked);
  // Unknown ids: nothing.
  m.Lock(Id(99), me);
  m.Unlock(Id(99));
  m.RemoveNote(Id(99), "");
  m.RemoveHighlight(Id(99));
  m.DeleteLine(Id(99));
  m.DeleteLineAt(7);
  EXPECT_EQ(sent.size(), 1u);
}

// Annotate and Highlight send the local user and the new state; RemoveNote and RemoveHighlight
// send a null user, qlNone and the note the line is left with.
TEST_F(MessagingTest, NoteOperationsCarryTheNoteTheLineIsLeftWith) {
  m.Annotate(Id(3), "look");
  EXPECT_EQ(Only().Note, "look");
  EXPECT_EQ(Only().UserID, me);
  EXPECT_EQ(Only().NewType, qlAnnotated);
  sent.clear();
  m.RemoveNote(Id(3), "");
  EXPECT_EQ(Only().Note, "");
  EXPECT_TRUE(Only().UserID.IsNull());
  EXPECT_EQ(Only().OldType, qlAnnotated);
  EXPECT_EQ(Only().NewType, qlNone);
  EXPECT_EQ(m.FindLock(Id(3))->Note, "");
  sent.clear();
  m.Highlight(Id(3), "");
  EXPECT_EQ(Only().NewType, qlHighlighted);
  EXPECT_EQ(Only().UserID, me);
  sent.clear();
  m.RemoveHighlight(Id(3));
  EXPECT_EQ(Only().OldType, qlHighlighted);
  EXPECT_EQ(Only().NewType, qlNone);
  EXPECT_TRUE(Only().UserID.IsNull());
}

// A receiver overwrites the line with what the delta states; the sender must
// hold the same afterwards, or the two copies keep different owners or notes.
TEST_F(MessagingTest, EveryChangeLeavesTheSenderHoldingWhatItAnnounced) {
  // Each case seeds line two on sender and receiver with the same state, owner and note. It then
  // makes one change on the sender and applies the single resulting delta to the receiver. Finally
  // it compares state, owner, note and text on both sides.
  struct Case {
    const char* name;
    TMerovixLockType state;  // the line's state before
    TGUID owner;             // and its owner
    std::string note;
    std::function<void(TMessengingManager&)> change;
  };
  const std::vector<Case> cases{
      {"lock", qlNone, NullGUID, "", [](TMessengingManager& x) { x.Lock(Id(2), x.UserID); }},
      {"unlock", qlLocked, me, "", [](TMessengingManager& x) { x.Unlock(Id(2)); }},
      {"highlight", qlNone, NullGUID, "", [](TMessengingManager& x) { x.Highlight(Id(2), ""); }},
      {"remove highlight", qlHighlighted, other, "", [](TMessengingManager& x) { x.RemoveHighlight(Id(2)); }},
      {"annotate", qlNone, NullGUID, "", [](TMessengingManager& x) { x.Annotate(Id(2), "why?"); }},
      {"remove note", qlAnnotated, other, "why?", [](TMessengingManager& x) { x.RemoveNote(Id(2), ""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sent.clear();
    m.ApplyUpdate(Id(2), c.owner, c.state, "two", c.note);
    TMessengingManager receiver;
    receiver.ApplyInsert(Id(2), NullGUID, NullGUID, "");
    receiver.ApplyUpdate(Id(2), c.owner, c.state, "two", c.note);
    c.change(m);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_NE(ApplyDelta(receiver, sent[0]), nullptr);
    const TMerovixLineLock* mine = m.FindLock(Id(2));
    const TMerovixLineLock* theirs = receiver.FindLock(Id(2));
    EXPECT_NE(mine->LockType, c.state) << "the change took effect";
    EXPECT_EQ(mine->LockType, theirs->LockType);
    EXPECT_EQ(mine->OwnerID, theirs->OwnerID);
    EXPECT_EQ(mine->Note, theirs->Note);
    EXPECT_EQ(m.GetText(1), receiver.GetText(0));
  }
}

// Deleting line one at index 0 gives a null predecessor, the deleted text and the local user as
// sender.
TEST_F(MessagingTest, DeleteSendsThePositionNeighbourAndText) {
  m.DeleteLineAt(0);
  {
    const TMXDelta& d = Only();
    EXPECT_EQ(d.Kind, mxDelete);
    EXPECT_EQ(d.LineID, Id(1));
    EXPECT_TRUE(d.PrevLineID.IsNull());
    EXPECT_EQ(d.Index, 0);
    EXPECT_EQ(d.Text, "one");
    EXPECT_EQ(d.UserID, me);
    EXPECT_EQ(d.NewType, qlNone);
  }
  sent.clear();
  m.Lock(Id(3), me);
  sent.clear();
  m.DeleteLine(Id(3));
  const TMXDelta& d = Only();
  // With line one gone, Id(3) sits at index 1 behind Id(2), and OldType shows the lock taken just
  // before.
  EXPECT_EQ(d.PrevLineID, Id(2));
  EXPECT_EQ(d.Index, 1);
  EXPECT_EQ(d.OldType, qlLocked);
  EXPECT_THAT(Texts(m), ElementsAre("two"));
}

// None of these calls reach OnDelta.
TEST_F(MessagingTest, ApplyAndLoadNeverAnnounce) {
  m.ApplyInsert(Id(5), me, Id(1), "x");
  m.ApplyUpdate(Id(5), NullGUID, qlNone, "y", "");
  m.ApplySnapshotLine(Id(6), NullGUID, 0, qlNone, "z", "");
  m.ApplyDelete(Id(5));
  m.LoadFromStrings({"a", "b"});
  m.ClearLines();
  EXPECT_TRUE(sent.empty());
}

// With no OnDelta set, the same calls must give both managers equal owners, states, texts and
// notes. Field 0 (the id) is skipped because AddLine and LockAt generate a new id in each manager.
// Create on a messaging manager yields a messaging manager.
TEST(Messaging, WithoutOnDeltaBehavesLikeTheLocalManager) {
  TMessengingManager a;
  TLocalMerovixManager b;
  for (TMerovixManager* m : {static_cast<TMerovixManager*>(&a), static_cast<TMerovixManager*>(&b)}) {
    m->UserID = Id(100);
    m->ApplyInsert(Id(1), NullGUID, NullGUID, "one");
    m->AddLine(NullGUID, Id(1), "two");
    m->Lock(Id(1), Id(100));
    m->PutText(0, "ONE");
    m->Unlock(Id(1));
    m->Annotate(Id(1), "n");
    m->DeleteLineAt(1);
    m->LockAt(3);
  }
  auto da = Dump(a), db = Dump(b);
  ASSERT_EQ(da.size(), db.size());
  for (size_t i = 0; i < da.size(); ++i) {
    EXPECT_EQ(std::get<1>(da[i]), std::get<1>(db[i]));
    EXPECT_EQ(std::get<2>(da[i]), std::get<2>(db[i]));
    EXPECT_EQ(std::get<3>(da[i]), std::get<3>(db[i]));
    EXPECT_EQ(std::get<4>(da[i]), std::get<4>(db[i]));
  }
  EXPECT_NE(dynamic_cast<TMessengingManager*>(a.Create().get()), nullptr);
}

// Two peers and a server kept in step by the wire texts alone.
TEST(Messaging, PeersConvergeThroughEncodedDeltas) {
  TMessengingManager alice, bob, server;
  alice.UserID = Id(1);
  bob.UserID = Id(2);
  // Encodes each delta once and decodes a fresh copy for every other manager, so only what
  // survives the wire text reaches them; the sender is skipped since it already holds the change,
  // and the server, having no OnDelta, only receives.
  auto relay = [&](TMessengingManager* from, const TMXDelta& d) {
    const std::string wire = d.Encode();
    for (TMessengingManager* to : {&alice, &bob, &server}) {
      if (to == from) continue;
      TMXDelta r;
      r.Decode(wire);
      ApplyDelta(*to, r);
    }
  };
  alice.OnDelta = relay;
  bob.OnDelta = relay;
  alice.LockAt(0);  // the first line of an empty document
  TGUID first;
  alice.LineIDAt(0, first);
  alice.PutText(0, "int main() {");
  alice.Unlock(first);
  bob.AddLine(bob.UserID, first, "");
  TGUID second;
  bob.LineIDAt(1, second);
  bob.PutText(1, "  return 0;");
  bob.Unlock(second);
  alice.Annotate(second, "why zero?");
  bob.Lock(first, bob.UserID);
  alice.AddLine(alice.UserID, NullGUID, "");
  // Alice's line went first because of the null predecessor, so deleting index 0 removes it and
  // leaves the two typed lines.
  alice.DeleteLineAt(0);
  // Every line matches, owners of free and annotated lines included.
  EXPECT_EQ(Dump(alice), Dump(bob));
  EXPECT_EQ(Dump(alice), Dump(server));
  // Annotate made alice the owner of the second line, and every copy agrees.
  EXPECT_EQ(bob.FindLock(second)->OwnerID, alice.UserID);
  EXPECT_THAT(Texts(server), ElementsAre("int main() {", "  return 0;"));
  EXPECT_EQ(server.FindLock(first)->OwnerID, Id(2));
  EXPECT_EQ(server.FindLock(second)->LockType, qlAnnotated);
}

// Splits rendered text into records ending in CR LF; an unterminated tail fails the test and is
// dropped rather than becoming a record, and empty input gives no records.
std::vector<std::string> SplitRecords(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "every record ends with CR LF";
    if (end == std::string::npos) break;
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

TEST(Snapshot, EmptyDocumentRendersEmpty) {
  TLocalMerovixManager m;
  EXPECT_EQ(RenderSnapshot(m), "");
  EXPECT_EQ(m.Count(), 0);
}

// Snapshot records have a null DeltaID, the document id and their own index, and they chain by
// PrevLineID: the first names null, each later one the line before.
TEST(Snapshot, RecordsChainInOrder) {
  TLocalMerovixManager m;
  m.DocumentID = Id(300);
  m.LoadFromStrings({"a", "b", "c"});
  auto records = SplitRecords(RenderSnapshot(m));
  ASSERT_EQ(records.size(), 3u);
  TGUID prev = NullGUID;
  for (int i = 0; i < 3; ++i) {
    TMXDelta d;
    d.Decode(records[static_cast<size_t>(i)]);
    TGUID id;
    m.LineIDAt(i, id);
    EXPECT_EQ(d.Kind, mxSnapshotLine);
    EXPECT_TRUE(d.DeltaID.IsNull());
    EXPECT_EQ(d.DocumentID, Id(300));
    EXPECT_EQ(d.Index, i);
    EXPECT_EQ(d.LineID, id);
    EXPECT_EQ(d.PrevLineID, prev);
    prev = id;
  }
}

// The lines include an empty one, quotes, a tab and 3000 characters, and one note holds CR LF. The
// test passes only if all of these survive rendering, splitting on CR LF and decoding. That means
// the note's line break must not come out as a record end.
TEST(Snapshot, RenderAndReloadGiveTheSameDocument) {
  TMessengingManager m;
  m.UserID = Id(100);
  m.LoadFromStrings({"alpha", "", "gamma: \"x\"", "delta\ttab", std::string(3000, 'z')});
  TGUID ids[5];
  for (int i = 0; i < 5; ++i) m.LineIDAt(i, ids[i]);
  m.Lock(ids[0], m.UserID);
  m.Highlight(ids[1], "");
  m.Annotate(ids[2], "multi\r\nline: note");
  m.ApplyUpdate(ids[3], Id(200), qlLocked, "delta\ttab", "");
  const std::string snapshot = RenderSnapshot(m);

  TMessengingManager reloaded;
  int announced = 0;
  reloaded.OnDelta = [&](auto*, const auto&) { ++announced; };
  // Replaying through ApplyDelta rebuilds the copy without OnDelta firing.
  for (const std::string& record : SplitRecords(snapshot)) {
    TMXDelta d;
    d.Decode(record);
    ApplyDelta(reloaded, d);
  }
  EXPECT_EQ(Dump(reloaded), Dump(m));
  EXPECT_EQ(announced, 0);
  // Rendering the copy gives the same records.
  EXPECT_EQ(SplitRecords(RenderSnapshot(reloaded)).size(), 5u);
  // Reloading the same snapshot again overwrites in place.
  for (const std::string& record : SplitRecords(snapshot)) {
    TMXDelta d;
    d.Decode(record);
    ApplyDelta(reloaded, d);
  }
  EXPECT_EQ(Dump(reloaded), Dump(m));
}

}  // namespace
}  // namespace merovix
