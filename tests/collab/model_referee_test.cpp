// The live copy's referee: which changes it takes, what it answers, and the
// answers that bring a peer whose change crossed other lines back in step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "collab/DeltaApply.h"
#include "collab/LiveCopyReferee.h"
#include "collab/MessagingManager.h"
#include "collab/StandInLine.h"
#include "model_test_util.h"

namespace merovix {
namespace {

using testing_model::Dump;
using testing_model::Id;
using testing_model::Texts;
using ::testing::ElementsAre;

const TGUID kAnn = Id(100), kBob = Id(200);

// A delta as a peer's messaging manager sends it, reduced to what the
// referee reads.
TMXDelta Change(const TGUID& line, TMerovixLockType oldType, TMerovixLockType newType, const TGUID& user,
                const std::string& text, const std::string& note = "") {
  TMXDelta d;
  d.Kind = mxChange;
  d.LineID = line;
  d.OldType = oldType;
  d.NewType = newType;
  d.UserID = user;
  d.Text = text;
  d.Note = note;
  return d;
}

TMXDelta Insert(const TGUID& line, const TGUID& after, const TGUID& owner) {
  TMXDelta d;
  d.Kind = mxInsert;
  d.LineID = line;
  d.PrevLineID = after;
  d.UserID = owner;
  d.NewType = owner.IsNull() ? qlNone : qlLocked;
  return d;
}

TMXDelta Delete(const TGUID& line) {
  TMXDelta d;
  d.Kind = mxDelete;
  d.LineID = line;
  return d;
}

class RefereeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    live.LoadFromStrings({"zero", "one", "two"});
    for (int i = 0; i < 3; ++i) live.LineIDAt(i, line[i]);
  }
  TRuling Judge(const TGUID& user, const TMXDelta& d) { return referee.Judge(user, user, d); }
  void Set(int i, TMerovixLockType state, const TGUID& owner, const std::string& note = "") {
    live.ApplyUpdate(line[i], owner, state, live.GetText(i), note);
  }

  TMessengingManager live;
  TLiveCopyReferee referee{live};
  TGUID line[3];
};

// Every change of an existing line: taken, or refused with the line's state.
TEST_F(RefereeTest, ChangesOfALineFollowItsHolder) {
  struct Case {
    const char* name;
    TMerovixLockType state;  // the live line's state
    TGUID owner;             // and owner
    TMXDelta change;         // sent by ann, for the line "one"
    bool taken;
  };
  const TGUID l = Id(0);  // replaced by the line's id below
  const Case cases[] = {
      {"lock of a free line", qlNone, NullGUID, Change(l, qlNone, qlLocked, kAnn, "one"), true},
      {"lock of a line bob holds", qlLocked, kBob, Change(l, qlNone, qlLocked, kAnn, "one"), false},
      {"lock again of ann's own line", qlLocked, kAnn, Change(l, qlLocked, qlLocked, kAnn, "one"), true},
      {"ann's own line locked as she saw it before", qlLocked, kAnn, Change(l, qlNone, qlLocked, kAnn, "old"), false},
      {"lock made to an older text", qlNone, NullGUID, Change(l, qlNone, qlLocked, kAnn, "old"), false},
      {"lock made to an older state", qlNone, NullGUID, Change(l, qlHighlighted, qlLocked, kAnn, "one"), false},
      {"lock of a highlighted line", qlHighlighted, kBob, Change(l, qlHighlighted, qlLocked, kAnn, "one"), false},
      {"lock taken for bob", qlNone, NullGUID, Change(l, qlNone, qlLocked, kBob, "one"), false},
      {"release of ann's line with her text", qlLocked, kAnn, Change(l, qlLocked, qlNone, NullGUID, "ONE!"), true},
      {"ann's text published, her lock kept", qlLocked, kAnn, Change(l, qlLocked, qlLocked, kAnn, "ONE!"), true},
      {"a text published for a line bob holds", qlLocked, kBob, Change(l, qlLocked, qlLocked, kAnn, "ONE!"), false},
      {"ann's line handed to bob", qlLocked, kAnn, Change(l, qlLocked, qlLocked, kBob, "one"), false},
      {"release of bob's line", qlLocked, kBob, Change(l, qlLocked, qlNone, NullGUID, "one"), false},
      {"release of a free line", qlNone, NullGUID, Change(l, qlNone, qlNone, NullGUID, "one"), false},
      {"highlight of a free line", qlNone, NullGUID, Change(l, qlNone, qlHighlighted, kAnn, "one"), true},
      {"note on a free line", qlNone, NullGUID, Change(l, qlNone, qlAnnotated, kAnn, "one", "why?"), true},
      {"note on a highlighted line", qlHighlighted, kBob, Change(l, qlNone, qlAnnotated, kAnn, "one"), false},
      {"removal of bob's highlight", qlHighlighted, kBob, Change(l, qlHighlighted, qlNone, NullGUID, "one"), true},
      {"removal of bob's note", qlAnnotated, kBob, Change(l, qlAnnotated, qlNone, NullGUID, "one"), true},
      {"removal of a note that became a lock", qlLocked, kBob, Change(l, qlAnnotated, qlNone, NullGUID, "one"),
       false},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.name);
    Set(1, c.state, c.owner, c.state == qlAnnotated ? "bob's note" : "");
    live.PutText(1, "one");
    const auto before = Dump(live);
    c.change.LineID = line[1];
    TLiveCopyReferee fresh(live);  // that has told ann nothing
    const TRuling ruling = fresh.Judge(kAnn, kAnn, c.change);
    EXPECT_EQ(ruling.Taken, c.taken);
    EXPECT_EQ(ruling.Refusal.empty(), c.taken);
    if (c.taken) {
      EXPECT_TRUE(ruling.Replies.empty()) << "nothing was sent ann about the line";
      EXPECT_EQ(live.FindLock(line[1])->LockType, c.change.NewType);
      EXPECT_EQ(live.FindLock(line[1])->OwnerID, c.change.UserID);
      EXPECT_EQ(live.GetText(1), c.change.Text);
    } else {
      EXPECT_EQ(Dump(live), before);
      // The line as the live copy holds it goes back to ann.
      ASSERT_EQ(ruling.Replies.size(), 1u);
      const TMXDelta& back = ruling.Replies[0];
      EXPECT_EQ(back.Kind, mxChange);
      EXPECT_EQ(back.LineID, line[1]);
      EXPECT_EQ(back.UserID, c.owner);
      EXPECT_EQ(back.NewType, c.state);
      EXPECT_EQ(back.Text, "one");
      EXPECT_EQ(back.Note, live.FindLock(line[1])->Note);
    }
  }
}

TEST_F(RefereeTest, NewLinesGoAfterAnyLineTheDocumentHolds) {
  EXPECT_TRUE(Judge(kAnn, Insert(Id(7), line[2], kAnn)).Taken);
  EXPECT_TRUE(Judge(kAnn, Insert(Id(8), NullGUID, NullGUID)).Taken);
  EXPECT_TRUE(Judge(kBob, Insert(Id(9), line[0], kBob)).Taken) << "after a free line";
  EXPECT_THAT(Texts(live), ElementsAre("", "zero", "", "one", "two", ""));
  EXPECT_EQ(live.FindLock(Id(9))->OwnerID, kBob);

  // A line the live copy no longer holds: the new line's deletion goes back.
  live.ApplyDelete(line[0]);
  TRuling after = Judge(kAnn, Insert(Id(10), line[0], kAnn));
  EXPECT_FALSE(after.Taken);
  ASSERT_EQ(after.Replies.size(), 1u);
  EXPECT_EQ(after.Replies[0].Kind, mxDelete);
  EXPECT_EQ(after.Replies[0].LineID, Id(10));
  // A line locked for somebody else.
  TRuling forBob = Judge(kAnn, Insert(Id(11), line[1], kBob));
  EXPECT_FALSE(forBob.Taken);
  ASSERT_EQ(forBob.Replies.size(), 1u);
  EXPECT_EQ(forBob.Replies[0].LineID, Id(11));
  // A new line with a text of its own.
  TMXDelta withText = Insert(Id(12), line[1], kAnn);
  withText.Text = "early";
  TRuling early = Judge(kAnn, withText);
  EXPECT_FALSE(early.Taken);
  ASSERT_EQ(early.Replies.size(), 1u);
  EXPECT_EQ(early.Replies[0].LineID, Id(12));
  // The null id or a held one: dropped without a word.
  for (const TGUID& id : {NullGUID, line[2]}) {
    TRuling dropped = Judge(kAnn, Insert(id, line[1], kAnn));
    EXPECT_FALSE(dropped.Taken);
    EXPECT_TRUE(dropped.Replies.empty());
  }
  EXPECT_EQ(live.Count(), 5);
}

// A refused delete puts the line back behind its predecessor, then states it.
TEST_F(RefereeTest, OnlyTheHolderDeletesALineAndNeverTheLastOne) {
  struct Case {
    const char* name;
    TMerovixLockType state;
    TGUID owner;
    bool taken;
  };
  const Case cases[] = {
      {"ann's own line", qlLocked, kAnn, true},
      {"a line bob holds", qlLocked, kBob, false},
      {"a free line", qlNone, NullGUID, false},
      {"a highlighted line", qlHighlighted, kAnn, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMessengingManager copy;
    copy.LoadFromStrings({"zero", "one", "two"});
    TLiveCopyReferee judge(copy);
    TGUID zero, one;
    copy.LineIDAt(0, zero);
    copy.LineIDAt(1, one);
    copy.ApplyUpdate(one, c.owner, c.state, "one", "");
    const TRuling ruling = judge.Judge(kAnn, kAnn, Delete(one));
    EXPECT_EQ(ruling.Taken, c.taken);
    if (c.taken) {
      EXPECT_THAT(Texts(copy), ElementsAre("zero", "two"));
      EXPECT_TRUE(ruling.Replies.empty());
      continue;
    }
    EXPECT_THAT(Texts(copy), ElementsAre("zero", "one", "two"));
    ASSERT_EQ(ruling.Replies.size(), 3u);
    EXPECT_EQ(ruling.Replies[0].Kind, mxDelete);
    EXPECT_EQ(ruling.Replies[1].Kind, mxInsert);
    EXPECT_EQ(ruling.Replies[1].LineID, one);
    EXPECT_EQ(ruling.Replies[1].PrevLineID, zero);
    EXPECT_EQ(ruling.Replies[2].Kind, mxChange);
    EXPECT_EQ(ruling.Replies[2].UserID, c.owner);
    EXPECT_EQ(ruling.Replies[2].NewType, c.state);
    EXPECT_EQ(ruling.Replies[2].Text, "one");
    // Ann's copy, which deleted the line, has it back in place.
    TMessengingManager ann;
    ann.LoadFromStrings({});
    for (int i : {0, 2}) {
      TGUID id;
      copy.LineIDAt(i, id);
      ann.ApplySnapshotLine(id, NullGUID, ann.Count(), qlNone, copy.GetText(i), "");
    }
    for (const TMXDelta& reply : ruling.Replies) ApplyDelta(ann, reply);
    EXPECT_EQ(Dump(ann), Dump(copy));
  }

  // The last line stays, even with its holder's consent.
  TMessengingManager single;
  single.LoadFromStrings({"only"});
  TLiveCopyReferee judge(single);
  TGUID only;
  single.LineIDAt(0, only);
  single.ApplyUpdate(only, kAnn, qlLocked, "only", "");
  const TRuling last = judge.Judge(kAnn, kAnn, Delete(only));
  EXPECT_FALSE(last.Taken);
  EXPECT_EQ(single.Count(), 1);
  ASSERT_EQ(last.Replies.size(), 3u);
  EXPECT_EQ(last.Replies[1].LineID, only);
  EXPECT_TRUE(last.Replies[1].PrevLineID.IsNull());
}

TEST_F(RefereeTest, AChangeOfAGoneLineGetsItsDeletionBack) {
  live.ApplyDelete(line[1]);
  const TRuling change = Judge(kAnn, Change(line[1], qlNone, qlLocked, kAnn, "one"));
  EXPECT_FALSE(change.Taken);
  ASSERT_EQ(change.Replies.size(), 1u);
  EXPECT_EQ(change.Replies[0].Kind, mxDelete);
  EXPECT_EQ(change.Replies[0].LineID, line[1]);
  // Deleting it again changes nothing and needs no answer.
  const TRuling again = Judge(kAnn, Delete(line[1]));
  EXPECT_FALSE(again.Taken);
  EXPECT_TRUE(again.Replies.empty());
  EXPECT_THAT(Texts(live), ElementsAre("zero", "two"));
}

// Peers that apply their own changes at once and the server's lines when
// they arrive, each with its own queue, as over the network.
class CrossingTest : public ::testing::Test {
 protected:
  struct Peer {
    TGUID user;
    TMessengingManager copy;
    std::deque<TMXDelta> inbox;
  };
  void SetUp() override {
    live.LoadFromStrings({"zero", "one", "two"});
    for (Peer* p : {&ann, &bob}) {
      for (int i = 0; i < live.Count(); ++i) {
        TGUID id;
        live.LineIDAt(i, id);
        p->copy.ApplySnapshotLine(id, NullGUID, i, qlNone, live.GetText(i), "");
      }
      referee.SnapshotSent(p->user);
    }
  }
  TGUID At(int i) const {
    TGUID id;
    live.LineIDAt(i, id);
    return id;
  }
  // The peer made the change in its own copy already; the server judges it.
  void Arrives(Peer& from, const TMXDelta& d) {
    TRuling ruling = referee.Judge(from.user, from.user, d);
    if (ruling.Taken) {
      Peer& to = &from == &ann ? bob : ann;
      to.inbox.push_back(d);
      referee.Relayed(from.user, d);
    }
    for (TMXDelta& reply : ruling.Replies) from.inbox.push_back(reply);
  }
  static void Deliver(Peer& p, size_t count = SIZE_MAX) {
    for (; count > 0 && !p.inbox.empty(); --count) {
      ApplyDelta(p.copy, p.inbox.front());
      p.inbox.pop_front();
    }
  }
  void ExpectInStep() {
    Deliver(ann);
    Deliver(bob);
    EXPECT_EQ(Dump(ann.copy), Dump(live));
    EXPECT_EQ(Dump(bob.copy), Dump(live));
  }
  // Bob locks the line and releases it with a new text.
  void BobRetypes(const TGUID& line, const std::string& before, const std::string& after) {
    bob.copy.ApplyUpdate(line, kBob, qlLocked, before, "");
    Arrives(bob, Change(line, qlNone, qlLocked, kBob, before));
    bob.copy.ApplyUpdate(line, NullGUID, qlNone, after, "");
    Arrives(bob, Change(line, qlLocked, qlNone, NullGUID, after));
  }
  // A line as the peer's binding inserts it and announces it.
  static TMXDelta Inserted(Peer& p, const TGUID& line, const TGUID& after) {
    p.copy.ApplyInsert(line, p.user, after, "");
    return Insert(line, after, p.user);
  }

  TMessengingManager live;
  TLiveCopyReferee referee{live};
  Peer ann{kAnn, {}, {}}, bob{kBob, {}, {}};
};

// Both break the same line; bob's new line reaches the server first. Ann
// put hers directly after line one, and bob's arrives there after it.
TEST_F(CrossingTest, TwoNewLinesAfterTheSameLineEndInOneOrder) {
  const TGUID p = At(1);
  const TMXDelta fromBob = Inserted(bob, Id(20), p);
  const TMXDelta fromAnn = Inserted(ann, Id(10), p);
  Arrives(bob, fromBob);
  Arrives(ann, fromAnn);
  ExpectInStep();
  EXPECT_EQ(live.IndexOfLine(Id(10)), 2);
  EXPECT_EQ(live.IndexOfLine(Id(20)), 3);
}

// Bob breaks a line and ann deletes the line before he hears of it; bob's
// new line has lost its predecessor in ann's copy.
TEST_F(CrossingTest, ANewLineWhosePredecessorTheOtherDeletedMeanwhile) {
  live.ApplyUpdate(At(1), kAnn, qlLocked, "one", "");
  ann.copy.ApplyUpdate(At(1), kAnn, qlLocked, "one", "");
  bob.copy.ApplyUpdate(At(1), kAnn, qlLocked, "one", "");
  const TMXDelta fromBob = Inserted(bob, Id(20), At(1));  // after ann's line
  Arrives(bob, fromBob);
  const TGUID gone = At(1);
  ann.copy.ApplyDelete(gone);
  Arrives(ann, Delete(gone));
  ExpectInStep();
  EXPECT_THAT(Texts(live), ElementsAre("zero", "", "two"));
}

// Bob locks, edits and releases a line and breaks it, all before ann's lock
// of it, made to the line as she last saw it, reaches the server.
TEST_F(CrossingTest, ALockThatCrossedAWholeEditOfTheLine) {
  const TGUID l = At(1);
  ann.copy.ApplyUpdate(l, kAnn, qlLocked, "one", "");
  const TMXDelta annLock = Change(l, qlNone, qlLocked, kAnn, "one");
  bob.copy.ApplyUpdate(l, kBob, qlLocked, "one", "");
  Arrives(bob, Change(l, qlNone, qlLocked, kBob, "one"));
  const TMXDelta bobLine = Inserted(bob, Id(20), l);
  Arrives(bob, bobLine);
  bob.copy.ApplyUpdate(l, NullGUID, qlNone, "one", "");
  Arrives(bob, Change(l, qlLocked, qlNone, NullGUID, "one"));  // the text unchanged

  Arrives(ann, annLock);  // taken: the line is free again and holds that text
  EXPECT_EQ(live.FindLock(l)->OwnerID, kAnn);
  // Ann breaks the line before any of bob's lines arrived.
  const TMXDelta annLine = Inserted(ann, Id(10), l);
  Arrives(ann, annLine);
  ExpectInStep();
  EXPECT_EQ(ann.copy.FindLock(l)->OwnerID, kAnn);
  EXPECT_EQ(live.IndexOfLine(Id(10)), 2);
}

// Ann's new line and bob's crossed: the server moves bob's line behind ann's
// in her copy. Before that move arrives, ann takes bob's released line and
// deletes it; the move must not bring it back there.
TEST_F(CrossingTest, ADeletedLineIsNotBroughtBackByAMoveStillOnItsWay) {
  const TGUID one = At(1);
  Arrives(bob, Inserted(bob, Id(20), one));
  bob.copy.ApplyUpdate(Id(20), NullGUID, qlNone, "", "");
  Arrives(bob, Change(Id(20), qlLocked, qlNone, NullGUID, ""));
  Arrives(ann, Inserted(ann, Id(10), one));
  ASSERT_GT(ann.inbox.size(), 2u) << "the move of bob's line follows his insert and release";
  Deliver(ann, 2);
  ann.copy.ApplyUpdate(Id(20), kAnn, qlLocked, "", "");
  Arrives(ann, Change(Id(20), qlNone, qlLocked, kAnn, ""));
  ann.copy.ApplyDelete(Id(20));
  Arrives(ann, Delete(Id(20)));
  ExpectInStep();
  EXPECT_EQ(live.IndexOfLine(Id(20)), -1);
}

// Ann breaks bob's new line after she got it but before the move that puts
// it behind her own earlier line: her second line must follow it there.
TEST_F(CrossingTest, ANewLineFollowsItsPredecessorThroughAMoveStillOnItsWay) {
  const TGUID one = At(1);
  Arrives(bob, Inserted(bob, Id(20), one));
  Arrives(ann, Inserted(ann, Id(10), one));
  Deliver(ann, 1);  // bob's line, not yet its move
  Arrives(ann, Inserted(ann, Id(11), Id(20)));
  ExpectInStep();
  EXPECT_THAT(Texts(live), ElementsAre("zero", "one", "", "", "", "two"));
  EXPECT_EQ(live.IndexOfLine(Id(11)), live.IndexOfLine(Id(20)) + 1);
}

// The same crossing, but ann had applied bob's lines before she locked: the
// answers change nothing in her copy.
TEST_F(CrossingTest, AnswersToAPeerThatWasNotBehindChangeNothing) {
  const TGUID l = At(1);
  bob.copy.ApplyUpdate(l, kBob, qlLocked, "one", "");
  Arrives(bob, Change(l, qlNone, qlLocked, kBob, "one"));
  Arrives(bob, Inserted(bob, Id(20), l));
  bob.copy.ApplyUpdate(l, NullGUID, qlNone, "one", "");
  Arrives(bob, Change(l, qlLocked, qlNone, NullGUID, "one"));
  Deliver(ann);
  const auto seen = Dump(ann.copy);

  ann.copy.ApplyUpdate(l, kAnn, qlLocked, "one", "");
  Arrives(ann, Change(l, qlNone, qlLocked, kAnn, "one"));
  Arrives(ann, Inserted(ann, Id(10), l));
  const auto mine = Dump(ann.copy);
  ASSERT_NE(mine, seen);
  ExpectInStep();
  EXPECT_EQ(Dump(ann.copy), mine);
}

// A change that proves the sender had a line that arrived late proves it
// had everything sent before: no more answers for what came earlier.
TEST_F(CrossingTest, NamingALineThatArrivedLateProvesEverythingBeforeIt) {
  const TGUID l = At(0);
  BobRetypes(l, "zero", "ZERO");
  Arrives(bob, Inserted(bob, Id(20), At(2)));
  Deliver(ann);
  ASSERT_TRUE(referee.View(kAnn)->MayLackNewsOf(l));

  // Ann breaks the line bob inserted: she has it, so she has his release too.
  TRuling insert = referee.Judge(kAnn, kAnn, Inserted(ann, Id(30), Id(20)));
  EXPECT_TRUE(insert.Taken);
  EXPECT_TRUE(insert.Replies.empty());
  EXPECT_FALSE(referee.View(kAnn)->MayLackNewsOf(l));
  ann.copy.ApplyUpdate(l, kAnn, qlLocked, "ZERO", "");
  TRuling own = referee.Judge(kAnn, kAnn, Change(l, qlNone, qlLocked, kAnn, "ZERO"));
  EXPECT_TRUE(own.Taken);
  EXPECT_TRUE(own.Replies.empty());
}

// Ann's snapshot is still going out when bob's new line comes, and takes
// it: she holds the line before the relays sent ahead of its insert, so
// naming it proves none of them.
TEST_F(CrossingTest, ALineTakenInASnapshotStillGoingOutProvesNothing) {
  const TGUID l = At(0);
  BobRetypes(l, "zero", "ZERO");
  const TMXDelta insert = Inserted(bob, Id(20), At(2));
  ASSERT_TRUE(referee.Judge(kBob, kBob, insert).Taken);
  referee.Relayed(kBob, insert, {kAnn});
  ann.copy.ApplyInsert(Id(20), kBob, At(2), "");  // from her snapshot
  ann.inbox.push_back(insert);
  ASSERT_TRUE(referee.View(kAnn)->MayLackNewsOf(l));

  Arrives(ann, Inserted(ann, Id(30), Id(20)));
  EXPECT_NE(live.FindLock(Id(30)), nullptr);
  EXPECT_TRUE(referee.View(kAnn)->MayLackNewsOf(l)) << "bob's release may still be on its way to ann";
  ExpectInStep();
}

// Too many places told and never proven: the server no longer knows which
// lines the peer may hold out of order, so its next structural change puts
// every line back in the live copy's order.
TEST_F(CrossingTest, APeerTooFarBehindGetsEveryLinePutBack) {
  for (size_t i = 0; i <= TPeerView::kMaxPlacements; ++i) referee.Relayed(bob.user, Insert(NewGUID(), At(0), kBob));
  ASSERT_TRUE(referee.View(ann.user)->Overflowed());
  // Ann's copy in a different order, as lines still on their way could leave it.
  ann.copy.ApplyDelete(At(0));
  ann.copy.ApplyInsert(At(0), NullGUID, At(2), "");
  ann.copy.ApplyUpdate(At(0), NullGUID, qlNone, "zero", "");
  const TRuling ruling = referee.Judge(ann.user, ann.user, Inserted(ann, Id(10), At(1)));
  EXPECT_TRUE(ruling.Taken);
  EXPECT_EQ(ruling.Replies.size(), 3u * live.Count()) << "the new line too";
  EXPECT_FALSE(referee.View(ann.user)->Overflowed());
  for (const TMXDelta& reply : ruling.Replies) ApplyDelta(ann.copy, reply);
  EXPECT_EQ(Dump(ann.copy), Dump(live));
}

TEST(StandInLine, AnEmptyFileGetsOneLineThatIsWrittenBackAsNothing) {
  TMessengingManager live;
  const TGUID standIn = AddStandInLine(live);
  ASSERT_FALSE(standIn.IsNull());
  ASSERT_EQ(live.Count(), 1);
  EXPECT_EQ(live.FindLock(standIn)->LockType, qlNone);
  EXPECT_TRUE(LinesToWrite(live, standIn).empty());
  live.ApplyUpdate(standIn, kAnn, qlLocked, "", "");
  EXPECT_TRUE(LinesToWrite(live, standIn).empty()) << "locked but still untouched";

  live.ApplyUpdate(standIn, NullGUID, qlNone, "text", "");
  EXPECT_THAT(LinesToWrite(live, standIn), ElementsAre("text"));
  live.ApplyUpdate(standIn, NullGUID, qlNone, "", "");
  live.ApplyInsert(Id(1), NullGUID, standIn, "");
  EXPECT_THAT(LinesToWrite(live, standIn), ElementsAre("", ""));
  live.ApplyDelete(standIn);
  EXPECT_THAT(LinesToWrite(live, standIn), ElementsAre("")) << "another empty line is a line";

  TMessengingManager full;
  full.LoadFromStrings({""});
  EXPECT_TRUE(AddStandInLine(full).IsNull());
  EXPECT_THAT(LinesToWrite(full, NullGUID), ElementsAre(""));
}

}  // namespace
}  // namespace merovix
