// The lines a user holds when the server's copy of the document replaces
// this window's: every case of what becomes of their text, and the deltas
// that carry it to the server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "binding_test_util.h"
#include "collab/DeltaApply.h"
#include "collab/HeldLines.h"
#include "collab/LiveCopyReferee.h"
#include "collab/OfflineChanges.h"
#include "model_test_util.h"

namespace merovix {
namespace {

using testing_binding::Peer;
using testing_binding::ServerCopy;
using testing_model::Id;
using ::testing::ElementsAre;

const TGUID kAnn = Id(100), kBob = Id(200);

// The server's copy: a b c d, with ids 1 to 4; line 5 is one it never had.
struct Fresh {
  TLocalMerovixManager Manager;
  Fresh() {
    TGUID after;
    for (int i = 1; i <= 4; ++i) {
      Manager.ApplyInsert(Id(i), NullGUID, after, std::string(1, static_cast<char>('a' + i - 1)));
      after = Id(i);
    }
  }
  void Set(int line, TMerovixLockType state, const TGUID& owner) {
    Manager.ApplyUpdate(Id(line), owner, state, Manager.GetText(Manager.IndexOfLine(Id(line))), "");
  }
};

struct Held {
  int Line;
  std::string Text;
  std::vector<int> Above;
  std::string LastText = "published";
  std::vector<std::string> AboveTexts = {};
};

struct Step {
  TReconcileKind Kind;
  int Line;       // the held line
  int After;      // a line of the copy (n), a new line (-k: the k-th made), or 0: first
  std::string Text;
  friend bool operator==(const Step&, const Step&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Step& s) {
    return os << static_cast<int>(s.Kind) << "/" << s.Line << "/after " << s.After << "/" << s.Text;
  }
};

TEST(HeldLines, EveryHeldLineKeepsTheUsersText) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, TMerovixLockType>> ownedByAnn, ownedByBob;  // states in the fresh copy
    std::vector<Held> held;
    std::vector<Step> steps;
  };
  using K = TReconcileKind;
  const Case cases[] = {
      {"still held, nothing typed", {{2, qlLocked}}, {}, {{2, "b", {1}}}, {}},
      {"still held, typed", {{2, qlLocked}}, {}, {{2, "b!", {1}}}, {{K::Publish, 2, 0, "b!"}}},
      {"released meanwhile, typed", {}, {}, {{2, "b!", {1}}}, {{K::KeepBelow, 2, 2, "b!"}}},
      {"released meanwhile, nothing typed", {}, {}, {{2, "b", {1}}}, {}},
      {"bob holds it now, typed", {}, {{2, qlLocked}}, {{2, "b!", {1}}}, {{K::KeepBelow, 2, 2, "b!"}}},
      {"highlighted now, typed", {}, {{2, qlHighlighted}}, {{2, "b!", {1}}}, {{K::KeepBelow, 2, 2, "b!"}}},
      {"gone: after the line above", {}, {}, {{5, "new", {3, 2, 1}}}, {{K::KeepWhereGone, 5, 3, "new"}}},
      {"gone, and the line above too", {}, {}, {{5, "new", {6, 2, 1}}}, {{K::KeepWhereGone, 5, 2, "new"}}},
      {"gone, nothing above is left: first", {}, {}, {{5, "new", {6, 7}}}, {{K::KeepWhereGone, 5, 0, "new"}}},
      {"gone with nothing typed", {}, {}, {{5, " ", {4}, ""}}, {}},
      {"gone, but its text is in the copy", {}, {}, {{5, "c", {4}, "c"}}, {}},
      {"gone, its typing published before the copy was read again", {}, {}, {{5, "new", {4}, "new"}},
       {{K::KeepWhereGone, 5, 4, "new"}}},
      {"gone, its neighbours too: after its last text",
       {},
       {},
       {{8, "c!", {6, 7}, "c", {"x", "y"}}},
       {{K::KeepWhereGone, 8, 3, "c!"}}},
      {"gone, its neighbours too: after the text above it",
       {},
       {},
       {{8, "z!", {6, 7}, "z", {"x", "b"}}},
       {{K::KeepWhereGone, 8, 2, "z!"}}},
      {"two gone lines stay in their order",
       {},
       {},
       {{5, "one", {1}}, {6, "two", {5, 1}}},
       {{K::KeepWhereGone, 5, 1, "one"}, {K::KeepWhereGone, 6, -1, "two"}}},
      {"a gone line follows the text kept below a lost line",
       {},
       {},
       {{2, "b!", {1}}, {6, "more", {2, 1}}},
       {{K::KeepBelow, 2, 2, "b!"}, {K::KeepWhereGone, 6, -1, "more"}}},
      {"a mix: published, kept below, gone",
       {{1, qlLocked}},
       {{3, qlLocked}},
       {{1, "a!", {}}, {3, "c!", {2, 1}}, {5, "e", {4, 3, 2, 1}}},
       {{K::Publish, 1, 0, "a!"}, {K::KeepBelow, 3, 3, "c!"}, {K::KeepWhereGone, 5, 4, "e"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh fresh;
    for (auto [line, state] : c.ownedByAnn) fresh.Set(line, state, kAnn);
    for (auto [line, state] : c.ownedByBob) fresh.Set(line, state, kBob);
    std::vector<THeldLine> held;
    for (const Held& h : c.held) {
      THeldLine line;
      line.LineID = Id(h.Line);
      line.Text = h.Text;
      line.LastText = h.LastText;
      line.AboveTexts = h.AboveTexts;
      line.Row = 4;
      for (int above : h.Above) line.Above.push_back(Id(above));
      held.push_back(line);
    }
    std::vector<TGUID> made;
    const auto steps = ReconcileHeldLines(fresh.Manager, kAnn, held, [&] { return made.emplace_back(Id(1000 + static_cast<int>(made.size()))); });
    std::vector<Step> got;
    for (const TReconcileStep& s : steps) {
      int after = 0;
      for (int i = 1; i <= 8; ++i)
        if (s.AfterID == Id(i)) after = i;
      for (size_t k = 0; k < made.size(); ++k)
        if (s.AfterID == made[k]) after = -static_cast<int>(k + 1);
      int line = 0;
      for (int i = 1; i <= 8; ++i)
        if (s.LineID == Id(i)) line = i;
      got.push_back({s.Kind, line, s.Kind == K::Publish ? 0 : after, s.Text});
      if (s.Kind != K::Publish) {
        EXPECT_FALSE(s.NewLineID.IsNull());
      }
    }
    EXPECT_EQ(got, c.steps);
  }
}

// A window whose connection was lost: ann held line 1 and typed in it, and
// typed a new line below line 2 that the server never heard of; meanwhile
// the server released line 1. The steps go out as deltas the referee takes,
// and the server's copy ends as ann's editor shows it.
TEST(HeldLines, TheStepsReachTheServerAsChangesItTakes) {
  ServerCopy server({"zero", "one", "two"});
  Peer ann;
  ann.Load(server.Snapshot());
  // Before: ann held "one" and "two" and typed in both, and made a new line.
  ann.Proxy->GutterClick(2);
  ann.Proxy->GutterClick(3);
  ann.Editor.SetLine(1, "one, ann's");
  ann.Editor.SetLine(2, "two, ann's");
  ann.Manager.InsertLine(Id(77), ann.UserID, server.IdAt(2), "");
  ann.Editor.InsertLine(3, "new by ann");
  const std::vector<THeldLine> held = CaptureHeldLines(*ann.Proxy);
  ASSERT_EQ(held.size(), 3u);
  EXPECT_EQ(held[0].Text, "one, ann's");
  EXPECT_EQ(held[2].Row, 4);

  // The server kept ann's lock of "two" but released "one" (its grace ran out).
  server.SetState(2, qlLocked, ann.UserID);
  Peer again;  // the same user's window, reloaded from the server
  again.UserID = ann.UserID;
  again.Manager.UserID = ann.UserID;
  again.Proxy.reset();  // one binding on the editor at a time
  again.Proxy = std::make_unique<TMerovixProxy>(&again.Editor, &again.Manager, &again.PopupMenu, &again.Glyphs,
                                                ann.UserID);
  again.Load(server.Snapshot());
  const auto steps = ReconcileHeldLines(again.Manager, ann.UserID, held, [] { return NewGUID(); });
  ApplyReconciliation(*again.Proxy, steps);

  EXPECT_THAT(again.Editor.Lines(), ElementsAre("zero", "one", "one, ann's", "two, ann's", "new by ann"));
  TLiveCopyReferee referee(server.Manager);
  const TGUID session = NewGUID();
  for (const TMXDelta& d : again.Sent) {
    const TRuling ruling = referee.Judge(session, ann.UserID, d);
    EXPECT_TRUE(ruling.Taken) << ruling.Refusal;
  }
  EXPECT_THAT(testing_model::Texts(server.Manager),
              ElementsAre("zero", "one", "one, ann's", "two, ann's", "new by ann"));
  for (int i = 2; i <= 4; ++i) EXPECT_TRUE(HeldBy(server.Manager.LockAt(i), ann.UserID)) << i;
}

// While the link is down the window's own deltas are recorded: the last
// word on each line counts.
TEST(HeldLines, ChangesWhileTheLinkIsDownAreRecordedByTheirLastWord) {
  const auto delta = [](uint8_t kind, int line, TMerovixLockType from = qlNone, TMerovixLockType to = qlNone) {
    TMXDelta d;
    d.Kind = kind;
    d.LineID = Id(line);
    d.OldType = from;
    d.NewType = to;
    return d;
  };
  TOfflineChanges offline;
  offline.Record(delta(mxChange, 1, qlLocked, qlNone));    // released
  offline.Record(delta(mxChange, 2, qlLocked, qlNone));    // released, then locked again
  offline.Record(delta(mxChange, 2, qlNone, qlLocked));
  offline.Record(delta(mxInsert, 7));                      // made
  offline.Record(delta(mxInsert, 8));                      // made, then deleted: nothing
  offline.Record(delta(mxDelete, 8, qlLocked));
  offline.Record(delta(mxDelete, 3, qlLocked));            // a line of the server's, deleted
  offline.Record(delta(mxChange, 4, qlNone, qlLocked));    // locked: held lines are taken down anyway
  EXPECT_TRUE(offline.Released(Id(1)));
  EXPECT_FALSE(offline.Released(Id(2)));
  EXPECT_FALSE(offline.Released(Id(4)));
  EXPECT_TRUE(offline.Made(Id(7)));
  EXPECT_FALSE(offline.Made(Id(8)));
  EXPECT_THAT(offline.Deleted(), ElementsAre(Id(3)));

  // Against the server's copy: a released line still held there is
  // published and released; a blank line made is kept without a word; a
  // deleted line goes only while the user still holds it.
  Fresh fresh;
  fresh.Set(1, qlLocked, kAnn);
  fresh.Set(3, qlLocked, kAnn);
  THeldLine released;
  released.LineID = Id(1);
  released.Text = "a!";
  released.Released = true;
  THeldLine made;
  made.LineID = Id(7);
  made.Made = true;
  made.Above = {Id(1)};
  const auto steps = ReconcileHeldLines(fresh.Manager, kAnn, {released, made}, [] { return Id(1000); },
                                        {Id(3), Id(2)});
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].Kind, TReconcileKind::Publish);
  EXPECT_TRUE(steps[0].Release);
  EXPECT_EQ(steps[1].Kind, TReconcileKind::KeepWhereGone);
  EXPECT_EQ(steps[1].AfterID, Id(1));
  EXPECT_TRUE(steps[1].Quiet);
  EXPECT_EQ(steps[2].Kind, TReconcileKind::Delete);
  EXPECT_EQ(steps[2].LineID, Id(3)) << "line 2 is not ann's to delete";
}

// Before a commit the typing in held lines goes out with the lock kept.
TEST(HeldLines, PublishingSendsOnlyTheTypedLinesAndKeepsTheirLocks) {
  ServerCopy server({"zero", "one", "two"});
  Peer ann;
  ann.Load(server.Snapshot());
  ann.Proxy->GutterClick(1);
  ann.Proxy->GutterClick(2);
  ann.Editor.SetLine(1, "one, typed");
  ann.Sent.clear();
  EXPECT_TRUE(HasUnpublishedTyping(*ann.Proxy));
  EXPECT_EQ(PublishHeldLines(*ann.Proxy), 1);
  EXPECT_FALSE(HasUnpublishedTyping(*ann.Proxy));
  ASSERT_EQ(ann.Sent.size(), 1u);
  EXPECT_EQ(ann.Sent[0].Kind, mxChange);
  EXPECT_EQ(ann.Sent[0].OldType, qlLocked);
  EXPECT_EQ(ann.Sent[0].NewType, qlLocked);
  EXPECT_EQ(ann.Sent[0].UserID, ann.UserID);
  EXPECT_EQ(ann.Sent[0].Text, "one, typed");
  EXPECT_TRUE(HeldBy(ann.LockOf(1), ann.UserID));
  EXPECT_EQ(PublishHeldLines(*ann.Proxy), 0) << "nothing new to send";

  // Another peer applies it as any change: the text, the lock still ann's.
  Peer bob;
  bob.Load(server.Snapshot());
  bob.Proxy->ApplyDelta(ann.Sent[0]);
  EXPECT_EQ(bob.Editor.Line(1), "one, typed");
  EXPECT_TRUE(HeldBy(bob.LockOf(1), ann.UserID));
}

}  // namespace
}  // namespace merovix
