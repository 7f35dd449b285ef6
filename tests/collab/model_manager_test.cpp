/*
 * Exercises the local line manager and the manager list through their public calls. It covers
 * inserting after a predecessor, range checks, the first line LockAt creates, deletions and their
 * removal event, and the lock-state machine. It also covers unconditional updates, snapshot and
 * bulk loading, repeated ids, and virtual dispatch between edit methods. Fixtures build documents
 * with ApplyInsert, drive one operation, and compare results through the Texts and Dump helpers.
 * Lock-state cases run as one parameterised test: it seeds a single line with ApplySnapshotLine
 * and then applies one operation.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "collab/LocalMerovixManager.h"
#include "collab/MerovixManagerList.h"
#include "model_test_util.h"

namespace merovix {
namespace {

using testing_model::Dump;
using testing_model::Id;
using testing_model::Texts;
using ::testing::ElementsAre;

// Holds three free lines, one, two and three, with ids 1 to 3, each inserted after the previous
// one so the list order is the insertion order; UserID is set first so operations that take the
// local user have one.
class LocalManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m.UserID = me;
    m.ApplyInsert(Id(1), NullGUID, NullGUID, "one");
    // A predecessor id places the new line right after that line; a null predecessor puts it
    // first.
    m.ApplyInsert(Id(2), NullGUID, Id(1), "two");
    m.ApplyInsert(Id(3), NullGUID, Id(2), "three");
  }
  TLocalMerovixManager m;
  TGUID me = Id(100);
  TGUID other = Id(200);
};

TEST_F(LocalManagerTest, ApplyInsertPlacesAfterPredecessorOrFirst) {
  m.ApplyInsert(Id(4), NullGUID, Id(1), "after one");
  m.ApplyInsert(Id(5), NullGUID, Id(999), "unknown predecessor");
  m.ApplyInsert(Id(6), other, Id(3), "last");
  EXPECT_THAT(Texts(m), ElementsAre("unknown predecessor", "one", "after one", "two", "three", "last"));
  EXPECT_EQ(m.FindLock(Id(6))->LockType, qlLocked);
  EXPECT_EQ(m.FindLock(Id(6))->OwnerID, other);
  EXPECT_EQ(m.FindLock(Id(4))->LockType, qlNone);
  // Indexes count from zero: unknown predecessor 0, one 1, after one 2.
  EXPECT_EQ(m.IndexOfLine(Id(4)), 2);
  EXPECT_EQ(m.IndexOfLine(Id(999)), -1);
  EXPECT_EQ(m.FindLock(Id(999)), nullptr);
}

// Valid indexes run from 0 to Count()-1, so 3 is already out of range for three lines; LineIDAt
// reports failure by returning false and nulling its out-parameter, while GetText and PutText
// throw std::out_of_range.
TEST_F(LocalManagerTest, LineIDAtAndTextAccessChecksRange) {
  TGUID id = Id(77);
  EXPECT_TRUE(m.LineIDAt(2, id));
  EXPECT_EQ(id, Id(3));
  for (int bad : {-1, 3, 1000}) {
    id = Id(77);
    EXPECT_FALSE(m.LineIDAt(bad, id));
    EXPECT_TRUE(id.IsNull());
    EXPECT_THROW(m.GetText(bad), std::out_of_range);
    EXPECT_THROW(m.PutText(bad, "x"), std::out_of_range);
  }
  m.PutText(1, "TWO");
  EXPECT_EQ(m.GetText(1), "TWO");
  // PutText changes only the text; the record keeps its LineID.
  EXPECT_EQ(m.FindLock(Id(2))->LineID, Id(2));
}

// On an empty manager LockAt(0) adds one empty line locked by UserID and returns its record; a
// repeat call within range returns that same record.
TEST(LocalManager, LockAtCreatesFirstLineLockedByUser) {
  TLocalMerovixManager m;
  m.UserID = Id(100);
  TMerovixLineLock* lock = m.LockAt(0);
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(m.Count(), 1);
  EXPECT_EQ(lock->LockType, qlLocked);
  EXPECT_EQ(lock->OwnerID, Id(100));
  EXPECT_EQ(m.GetText(0), "");
  EXPECT_EQ(m.LockAt(0), lock);  // in range: nothing added
  EXPECT_EQ(m.Count(), 1);
}

// Index 8 lies past the end of three lines: LockAt still adds one empty line locked by the user,
// but at the front, and returns null since 8 is still out of range for the four lines.
TEST_F(LocalManagerTest, LockAtFarPastTheEndAddsOneFirstLineAndGivesNone) {
  EXPECT_EQ(m.LockAt(3 + 5), nullptr);
  ASSERT_EQ(m.Count(), 4);
  EXPECT_EQ(m.GetText(0), "");
  EXPECT_EQ(m.LockAt(0)->OwnerID, me);
  EXPECT_EQ(m.GetText(1), "one");
}

// Dump captures every field of every line, so any change by these no-op deletes would show.
TEST_F(LocalManagerTest, DeleteUnknownOrOutOfRangeLeavesManagerUnchanged) {
  auto before = Dump(m);
  m.DeleteLine(Id(999));
  m.ApplyDelete(Id(999));
  m.DeleteLineAt(-1);
  m.DeleteLineAt(3);
  EXPECT_EQ(Dump(m), before);
}

// The handler runs after the record has left the list (two of three lines remain) and gets the
// index it had, 1 for line two.
TEST_F(LocalManagerTest, DeleteLineFiresOnLineRemovedWithRecordAndIndex) {
  std::vector<std::pair<TGUID, int>> removed;
  m.OnLineRemoved = [&](TMerovixManager* sender, TMerovixLineLock* lock, int index) {
    EXPECT_EQ(sender, &m);
    EXPECT_EQ(sender->Count(), 2);  // already out of the list
    removed.emplace_back(lock->LineID, index);
  };
  m.DeleteLine(Id(2));
  // ApplyDelete removes line one without firing OnLineRemoved, so only one event is recorded.
  m.ApplyDelete(Id(1));  // never fires
  EXPECT_THAT(removed, ElementsAre(std::make_pair(Id(2), 1)));
  EXPECT_THAT(Texts(m), ElementsAre("three"));
  EXPECT_EQ(m.FindLock(Id(1)), nullptr);
  EXPECT_EQ(m.IndexOfLine(Id(3)), 0);
}

// The lock-state operations, from every starting state.
enum class Op { Lock, LockByNull, Unlock, Annotate, RemoveNote, Highlight, RemoveHighlight };

// One row of the lock-state table: starting state and owner, the operation, the expected end
// state, whether OnLockChange fires exactly once, and the note expected afterwards; every line
// starts with the note "old note".
struct Transition {
  const char* name;
  TMerovixLockType from;
  bool ownedByMe;  // owner of the starting state (ignored for qlNone: null owner)
  Op op;
  TMerovixLockType to;
  bool fires;
  const char* noteAfter;
};

class LockTransitionTest : public ::testing::TestWithParam<Transition> {};

TEST_P(LockTransitionTest, MovesOnlyAsAllowed) {
  const Transition& t = GetParam();
  const TGUID me = Id(100), other = Id(200), line = Id(1);
  TLocalMerovixManager m;
  m.UserID = me;
  // A free line starts with a null owner; other states get me or other according to ownedByMe.
  const TGUID startOwner = t.from == qlNone ? NullGUID : (t.ownedByMe ? me : other);
  m.ApplySnapshotLine(line, startOwner, 0, t.from, "text", "old note");

  int events = 0;
  // Checks the order inside each operation: the record still shows the old state when the event
  // fires, newState carries the target, and for Lock the owner was already switched to the
  // requesting user.
  m.OnLockChange = [&](TMerovixManager*, TMerovixLineLock* lock, TMerovixLockType newState, const std::string& text) {
    ++events;
    EXPECT_EQ(lock->LockType, t.from) << "state changes after the event";
    EXPECT_EQ(newState, t.to);
    EXPECT_EQ(text, "text");
    if (t.op == Op::Lock) {
      EXPECT_EQ(lock->OwnerID, other) << "owner is set before the event";
    }
  };
  switch (t.op) {
    case Op::Lock: m.Lock(line, other); break;
    case Op::LockByNull: m.Lock(line, NullGUID); break;
    case Op::Unlock: m.Unlock(line); break;
    case Op::Annotate: m.Annotate(line, "new note"); break;
    case Op::RemoveNote: m.RemoveNote(line, ""); break;
    case Op::Highlight: m.Highlight(line, ""); break;
    case Op::RemoveHighlight: m.RemoveHighlight(line); break;
  }
  const TMerovixLineLock* lock = m.FindLock(line);
  EXPECT_EQ(lock->LockType, t.to);
  EXPECT_EQ(events, t.fires ? 1 : 0);
  EXPECT_EQ(lock->Note, t.noteAfter);
  EXPECT_EQ(m.GetText(0), "text");
  // Only a Lock that fires changes the owner; UnlockMine, for example, ends qlNone yet still owned
  // by me.
  const TGUID expectedOwner = (t.op == Op::Lock && t.fires) ? other : startOwner;  // Unlock keeps the owner
  EXPECT_EQ(lock->OwnerID, expectedOwner);
}

// Lock succeeds from every non-locked state and leaves a locked line as it is; a null owner is
// ignored; Unlock frees only the user's own lock; Annotate and Highlight act only on a free line;
// the two removals act only on their own state and leave an empty note.
INSTANTIATE_TEST_SUITE_P(
    States, LockTransitionTest,
    ::testing::Values(
        Transition{"LockFree", qlNone, false, Op::Lock, qlLocked, true, "old note"},
        Transition{"LockHighlighted", qlHighlighted, true, Op::Lock, qlLocked, true, "old note"},
        Transition{"LockAnnotated", qlAnnotated, true, Op::Lock, qlLocked, true, "old note"},
        Transition{"LockLockedByOther", qlLocked, false, Op::Lock, qlLocked, false, "old note"},
        Transition{"LockLockedByMe", qlLocked, true, Op::Lock, qlLocked, false, "old note"},
        Transition{"LockWithoutOwner", qlNone, false, Op::LockByNull, qlNone, false, "old note"},
        Transition{"UnlockMine", qlLocked, true, Op::Unlock, qlNone, true, "old note"},
        Transition{"UnlockOthers", qlLocked, false, Op::Unlock, qlLocked, false, "old note"},
        Transition{"UnlockFree", qlNone, false, Op::Unlock, qlNone, false, "old note"},
        Transition{"AnnotateFree", qlNone, false, Op::Annotate, qlAnnotated, true, "new note"},
        Transition{"AnnotateLocked", qlLocked, true, Op::Annotate, qlLocked, false, "old note"},
        Transition{"AnnotateHighlighted", qlHighlighted, true, Op::Annotate, qlHighlighted, false, "old note"},
        Transition{"AnnotateAnnotated", qlAnnotated, true, Op::Annotate, qlAnnotated, false, "old note"},
        Transition{"RemoveNoteAnnotated", qlAnnotated, true, Op::RemoveNote, qlNone, true, ""},
        Transition{"RemoveNoteFree", qlNone, false, Op::RemoveNote, qlNone, false, "old note"},
        Transition{"HighlightFree", qlNone, false, Op::Highlight, qlHighlighted, true, ""},
        Transition{"HighlightLocked", qlLocked, false, Op::Highlight, qlLocked, false, "old note"},
        Transition{"HighlightAnnotated", qlAnnotated, true, Op::Highlight, qlAnnotated, false, "old note"},
        Transition{"RemoveHighlightHighlighted", qlHighlighted, true, Op::RemoveHighlight, qlNone, true, ""},
        Transition{"RemoveHighlightLocked", qlLocked, true, Op::RemoveHighlight, qlLocked, false, "old note"}),
    [](const ::testing::TestParamInfo<Transition>& info) { return std::string(info.param.name); });

// Each operation finds nothing for Id(999), so nothing changes and no event fires.
TEST_F(LocalManagerTest, LockStateOperationsIgnoreUnknownIds) {
  int events = 0;
  m.OnLockChange = [&](auto*, auto*, auto, const auto&) { ++events; };
  auto before = Dump(m);
  m.Lock(Id(999), me);
  m.Unlock(Id(999));
  m.Annotate(Id(999), "n");
  m.RemoveNote(Id(999), "");
  m.Highlight(Id(999), "");
  m.RemoveHighlight(Id(999));
  EXPECT_EQ(Dump(m), before);
  EXPECT_EQ(events, 0);
}

// The handler deletes the very line whose lock is changing; Lock must still return with the list
// intact, leaving one and three.
TEST_F(LocalManagerTest, HandlerThatRemovesTheLineDuringLockChangeIsSafe) {
  m.OnLockChange = [&](TMerovixManager* sender, TMerovixLineLock* lock, auto, const auto&) {
    sender->ApplyDelete(lock->LineID);
  };
  m.Lock(Id(2), me);
  EXPECT_THAT(Texts(m), ElementsAre("one", "three"));
}

// ApplyUpdate writes owner, state, text and note exactly as given, whatever the line held, and
// returns the record, or null for an unknown id.
TEST_F(LocalManagerTest, ApplyUpdateOverwritesWithoutConditions) {
  TMerovixLineLock* lock = m.ApplyUpdate(Id(2), other, qlAnnotated, "new text", "a note");
  ASSERT_NE(lock, nullptr);
  EXPECT_EQ(Dump(m)[1], testing_model::LineState(Id(2), other, qlAnnotated, "new text", "a note"));
  // The received state wins even over a lock.
  m.ApplyUpdate(Id(2), NullGUID, qlNone, "x", "");
  EXPECT_EQ(m.FindLock(Id(2))->LockType, qlNone);
  EXPECT_EQ(m.ApplyUpdate(Id(999), other, qlLocked, "t", "n"), nullptr);
}

// Each line's position is its loop index, so lines append in order; odd positions get owner
// Id(100) and qlLocked, even ones a null owner and qlNone.
TEST(LocalManager, ApplySnapshotLinesInOrderBuildTheDocument) {
  TLocalMerovixManager m;
  for (int i = 0; i < 5; ++i)
    m.ApplySnapshotLine(Id(i + 1), i % 2 ? Id(100) : NullGUID, i, i % 2 ? qlLocked : qlNone,
                        "line " + std::to_string(i), "");
  EXPECT_THAT(Texts(m), ElementsAre("line 0", "line 1", "line 2", "line 3", "line 4"));
  EXPECT_EQ(m.FindLock(Id(2))->OwnerID, Id(100));
  // A held id is overwritten in place, wherever the record says it goes.
  m.ApplySnapshotLine(Id(2), NullGUID, 4, qlAnnotated, "changed", "note");
  // Position 4 is ignored for the held Id(2), which stays at index 1.
  EXPECT_EQ(m.IndexOfLine(Id(2)), 1);
  EXPECT_EQ(Dump(m)[1], testing_model::LineState(Id(2), NullGUID, qlAnnotated, "changed", "note"));
  // A damaged position keeps the line at the nearest end.
  m.ApplySnapshotLine(Id(50), NullGUID, 1000, qlNone, "tail", "");
  m.ApplySnapshotLine(Id(51), NullGUID, -3, qlNone, "head", "");
  // With five lines, position 1000 appends Id(50) at index 5; placing Id(51) first at -3 then
  // shifts it to 6.
  EXPECT_EQ(m.IndexOfLine(Id(50)), 6);
  EXPECT_EQ(m.IndexOfLine(Id(51)), 0);
}

// Each string gets a fresh non-null id, a null owner and qlNone; the set, ordered by raw bytes,
// proves the three ids differ.
TEST(LocalManager, LoadFromStringsGivesFreshFreeLinesInOrder) {
  TLocalMerovixManager m;
  m.LoadFromStrings({"a", "b", "c"});
  auto lines = Dump(m);
  ASSERT_EQ(lines.size(), 3u);
  std::set<TGUID, bool (*)(const TGUID&, const TGUID&)> ids(
      [](const TGUID& x, const TGUID& y) { return x.Bytes() < y.Bytes(); });
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(std::get<2>(lines[i]), qlNone);
    EXPECT_TRUE(std::get<1>(lines[i]).IsNull());
    EXPECT_FALSE(std::get<0>(lines[i]).IsNull());
    ids.insert(std::get<0>(lines[i]));
  }
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_THAT(Texts(m), ElementsAre("a", "b", "c"));
  // Into a non-empty manager the new block goes first, in order.
  m.LoadFromStrings({"x", "y"});
  EXPECT_THAT(Texts(m), ElementsAre("x", "y", "a", "b", "c"));
  // ClearLines also empties the id lookup, so an id from the first load finds nothing.
  m.ClearLines();
  EXPECT_EQ(m.Count(), 0);
  EXPECT_EQ(m.FindLock(std::get<0>(lines[0])), nullptr);
}

TEST(LocalManager, RepeatedLineIdsStayConsistent) {
  // A repeated insert (a replayed delta) gives two lines with one id; the id
  // names the older one until it goes, and removing either never leaves a
  // dangling entry behind.
  TLocalMerovixManager m;
  m.ApplyInsert(Id(1), NullGUID, NullGUID, "first");
  m.ApplyInsert(Id(1), NullGUID, Id(1), "second");
  EXPECT_THAT(Texts(m), ElementsAre("first", "second"));
  EXPECT_EQ(m.IndexOfLine(Id(1)), 0);
  // Deleting by index removes the newer duplicate at 1; the id still finds the older line at 0.
  m.DeleteLineAt(1);
  EXPECT_EQ(m.IndexOfLine(Id(1)), 0);
  m.ApplyInsert(Id(1), NullGUID, Id(1), "third");
  // ApplyDelete removes the older, first line with this id, so the id now names third.
  m.ApplyDelete(Id(1));
  EXPECT_THAT(Texts(m), ElementsAre("third"));
  EXPECT_EQ(m.IndexOfLine(Id(1)), 0);
  m.Lock(Id(1), Id(100));
  EXPECT_EQ(m.FindLock(Id(1))->LockType, qlLocked);
  m.ApplyDelete(Id(1));
  EXPECT_EQ(m.Count(), 0);
  EXPECT_EQ(m.FindLock(Id(1)), nullptr);
}

// Local edits reach one another through the virtual table.
class RecordingManager : public TLocalMerovixManager {
 public:
  std::vector<std::string> calls;
  TMerovixLineLock* InsertLine(const TGUID& a, const TGUID& b, const TGUID& c, const std::string& d) override {
    calls.push_back("InsertLine");
    return TLocalMerovixManager::InsertLine(a, b, c, d);
  }
  void AddLine(const TGUID& a, const TGUID& b, const std::string& c) override {
    calls.push_back("AddLine");
    TLocalMerovixManager::AddLine(a, b, c);
  }
  void DeleteLineAt(int index) override {
    calls.push_back("DeleteLineAt");
    TLocalMerovixManager::DeleteLineAt(index);
  }
  TMerovixLineLock* ApplyInsert(const TGUID& a, const TGUID& b, const TGUID& c, const std::string& d) override {
    calls.push_back("ApplyInsert");
    return TLocalMerovixManager::ApplyInsert(a, b, c, d);
  }
};

// LockAt on an empty manager reaches AddLine, InsertLine and ApplyInsert in turn through virtual
// calls. DeleteLine delegates to DeleteLineAt, and LoadFromStrings calls ApplyInsert once per
// string. ApplyDelete calls none of the recorded methods, and Create gives an empty manager with a
// null UserID.
TEST(LocalManager, LocalEditsDispatchVirtuallyAndApplyNeverAnnounces) {
  RecordingManager m;
  m.LockAt(0);
  EXPECT_THAT(m.calls, ElementsAre("AddLine", "InsertLine", "ApplyInsert"));
  m.calls.clear();
  TGUID id;
  m.LineIDAt(0, id);
  m.DeleteLine(id);
  EXPECT_THAT(m.calls, ElementsAre("DeleteLineAt"));
  m.calls.clear();
  m.LoadFromStrings({"a", "b"});
  m.ApplyDelete(id);
  EXPECT_THAT(m.calls, ElementsAre("ApplyInsert", "ApplyInsert"));
  auto copy = m.Create();
  EXPECT_EQ(copy->Count(), 0);
  EXPECT_TRUE(copy->UserID.IsNull());
}

// FindManager scans in list order and returns the first manager whose DocumentID matches, so b
// wins over c; the managers live on the stack and the list only holds pointers to them.
TEST(ManagerList, FindManagerGivesFirstMatchAndDoesNotOwn) {
  TLocalMerovixManager a, b, c;
  a.DocumentID = Id(1);
  b.DocumentID = Id(2);
  c.DocumentID = Id(2);
  TMerovixManagerList list;
  list.push_back(&a);
  list.push_back(&b);
  list.push_back(&c);
  EXPECT_EQ(list.FindManager(Id(2)), &b);
  EXPECT_EQ(list.FindManager(Id(1)), &a);
  EXPECT_EQ(list.FindManager(Id(3)), nullptr);
  EXPECT_TRUE(SameGUID(Id(5), Id(5)));
  EXPECT_FALSE(SameGUID(Id(5), Id(6)));
}

}  // namespace
}  // namespace merovix
