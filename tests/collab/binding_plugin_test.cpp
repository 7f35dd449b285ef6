// The gutter plug-in: the user's line inserts and deletes reach the manager
// as announced deltas, and each row gets the mark of its lock state.
#include <gtest/gtest.h>

#include "binding_test_util.h"
#include "collab/Plugin.h"

namespace merovix {
namespace {

using testing_binding::ManagerTexts;
using testing_binding::Numbered;
using testing_binding::Peer;
using testing_binding::ServerCopy;

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerCopy server(Numbered(10));
    peer.Load(server.Snapshot());
    for (int i = 0; i < 10; ++i) ids.push_back(peer.IdAt(i));
  }
  TMerovixPlugin& plugin() { return *peer.Proxy->Plugin; }

  Peer peer;
  std::vector<TGUID> ids;
};

TEST_F(PluginTest, RowsInsertedAddsLockedEmptyLinesAfterTheLineAbove) {
  plugin().RowsInserted(6, 1);
  ASSERT_EQ(peer.Manager.Count(), 11);
  EXPECT_EQ(peer.Manager.GetText(5), "");
  EXPECT_EQ(peer.LockOf(5).LockType, qlLocked);
  EXPECT_EQ(peer.LockOf(5).OwnerID, peer.UserID);
  EXPECT_EQ(peer.IdAt(4), ids[4]);
  EXPECT_EQ(peer.IdAt(6), ids[5]);
  ASSERT_EQ(peer.Sent.size(), 1u);
  EXPECT_EQ(peer.Sent[0].Kind, mxInsert);
  EXPECT_EQ(peer.Sent[0].PrevLineID, ids[4]);
  EXPECT_EQ(peer.Sent[0].LineID, peer.IdAt(5));
  EXPECT_EQ(peer.Sent[0].NewType, qlLocked);
  EXPECT_EQ(peer.Editor.PendingEventRuns, 1);
}

TEST_F(PluginTest, SeveralInsertedRowsChainOneAfterAnother) {
  plugin().RowsInserted(6, 3);
  ASSERT_EQ(peer.Sent.size(), 3u);
  EXPECT_EQ(peer.Sent[0].PrevLineID, ids[4]);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(peer.Sent[k].LineID, peer.IdAt(5 + k)) << k;
    if (k > 0) {
      EXPECT_EQ(peer.Sent[k].PrevLineID, peer.Sent[k - 1].LineID) << k;
    }
  }
  EXPECT_EQ(peer.IdAt(8), ids[5]);
  EXPECT_EQ(peer.Editor.PendingEventRuns, 1);
}

TEST_F(PluginTest, RowInsertedAtTheTopGoesFirstWithNullPredecessor) {
  plugin().RowsInserted(1, 1);
  ASSERT_EQ(peer.Sent.size(), 1u);
  EXPECT_TRUE(peer.Sent[0].PrevLineID.IsNull());
  EXPECT_EQ(peer.IdAt(0), peer.Sent[0].LineID);
  EXPECT_EQ(peer.IdAt(1), ids[0]);
}

TEST_F(PluginTest, RowsDeletedRemovesTheRunAndAnnouncesEachLine) {
  plugin().RowsDeleted(3, 4);
  EXPECT_EQ(ManagerTexts(peer.Manager),
            (std::vector<std::string>{"line 0", "line 1", "line 2", "line 7", "line 8", "line 9"}));
  ASSERT_EQ(peer.Sent.size(), 4u);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(peer.Sent[k].Kind, mxDelete);
    EXPECT_EQ(peer.Sent[k].Index, 3);
    EXPECT_EQ(peer.Sent[k].LineID, ids[3 + k]);
  }
  EXPECT_EQ(peer.Editor.PendingEventRuns, 1);
}

TEST_F(PluginTest, RowsDeletedPastTheEndStopsAtTheLastLine) {
  plugin().RowsDeleted(8, 5);
  EXPECT_EQ(peer.Manager.Count(), 8);
  EXPECT_EQ(peer.Sent.size(), 2u);
}

TEST_F(PluginTest, WithTrackingOffNothingIsMirrored) {
  peer.Proxy->SetTracking(false);
  plugin().RowsInserted(2, 2);
  plugin().RowsDeleted(0, 3);
  EXPECT_EQ(peer.Manager.Count(), 10);
  EXPECT_TRUE(peer.Sent.empty());
  EXPECT_EQ(peer.Editor.PendingEventRuns, 0);
}

// The user's own editing in the in-memory editor goes through the same path.
TEST_F(PluginTest, LineBreakAndJoinInTheEditorReachTheManager) {
  peer.Editor.SetCaret(3, 1);
  peer.Editor.UserClick(peer.Editor.GutterPoint(3));  // lock row 3
  peer.Sent.clear();
  peer.Editor.SetCaret(3, 5);  // "line| 2"
  ASSERT_TRUE(peer.Editor.UserKeyDown(vk::Return));
  EXPECT_EQ(peer.Editor.Line(2), "line");
  EXPECT_EQ(peer.Editor.Line(3), " 2");
  ASSERT_EQ(peer.Manager.Count(), 11);
  ASSERT_EQ(peer.Sent.size(), 1u);
  EXPECT_EQ(peer.Sent[0].PrevLineID, ids[2]);
  EXPECT_EQ(peer.IdAt(3), peer.Sent[0].LineID);
  EXPECT_EQ(peer.LockOf(3).OwnerID, peer.UserID);

  // The new line is the user's, so Back at its start is allowed and joins it.
  ASSERT_EQ(peer.Editor.CaretRow(), 4);
  ASSERT_TRUE(peer.Editor.UserKeyDown(vk::Home));
  ASSERT_TRUE(peer.Editor.UserKeyDown(vk::Back));
  EXPECT_EQ(peer.Editor.Line(2), "line 2");
  EXPECT_EQ(peer.Manager.Count(), 10);
  ASSERT_EQ(peer.Sent.size(), 2u);
  EXPECT_EQ(peer.Sent[1].Kind, mxDelete);
  EXPECT_EQ(peer.Sent[1].Index, 3);
  EXPECT_EQ(ManagerTexts(peer.Manager).size(), static_cast<size_t>(peer.Editor.LineCount()));
}

TEST(PluginMarks, EachLockStateDrawsItsMarkAtTheRowsPosition) {
  const TGUID other = NewGUID();
  Peer peer;
  testing_binding::LoadEveryLockState(peer, other, 6);
  peer.Editor.RowHeightPixels = 20;

  peer.Editor.Paint();  // rows 1 to 6
  std::vector<std::pair<int, int>> marks;  // (y, image)
  for (const auto& call : peer.Glyphs.Calls) {
    EXPECT_EQ(call.X, kGutterGlyphX);
    EXPECT_TRUE(call.Enabled);
    marks.emplace_back(call.Y, call.Index);
  }
  // y = (20 - 14) div 2 + (row - 1) * 20
  EXPECT_EQ(marks, (std::vector<std::pair<int, int>>{{23, 3}, {43, 1}, {63, 0}, {83, 6}}));

  // Scrolled down: rows are placed relative to the top row.
  peer.Glyphs.Calls.clear();
  peer.Editor.VisibleRowCount = 2;
  peer.Editor.ScrollVertically(3);
  ASSERT_EQ(peer.Editor.TopRow(), 4);
  peer.Editor.Paint();  // rows 4 and 5
  ASSERT_EQ(peer.Glyphs.Calls.size(), 2u);
  EXPECT_EQ(peer.Glyphs.Calls[0].Y, 3);
  EXPECT_EQ(peer.Glyphs.Calls[0].Index, giOtherLocked);
  EXPECT_EQ(peer.Glyphs.Calls[1].Y, 23);
  EXPECT_EQ(peer.Glyphs.Calls[1].Index, giAnnotated);
}

TEST(PluginMarks, TheSameLockShowsOpenForItsOwnerAndClosedForTheOther) {
  Peer owner, partner;
  ServerCopy server(Numbered(2));
  server.SetState(0, qlLocked, owner.UserID);
  owner.Load(server.Snapshot());
  partner.Load(server.Snapshot());
  owner.Editor.Paint();
  partner.Editor.Paint();
  ASSERT_EQ(owner.Glyphs.Calls.size(), 1u);
  ASSERT_EQ(partner.Glyphs.Calls.size(), 1u);
  EXPECT_EQ(owner.Glyphs.Calls[0].Index, giOwnLocked);
  EXPECT_EQ(partner.Glyphs.Calls[0].Index, giOtherLocked);
}

TEST(PluginMarks, RowsPastTheEndGetNoMarkAndAddNoLine) {
  Peer peer;
  ServerCopy server(Numbered(3));
  server.SetState(2, qlHighlighted, NullGUID);
  peer.Load(server.Snapshot());
  peer.Editor.NotifyAfterRowsPainted(nullptr, {}, 1, 8);
  EXPECT_EQ(peer.Manager.Count(), 3);
  EXPECT_TRUE(peer.Sent.empty());
  ASSERT_EQ(peer.Glyphs.Calls.size(), 1u);
  EXPECT_EQ(peer.Glyphs.Calls[0].Index, giHighlighted);
}

// Every document the server sends has a line; a copy is empty only while
// lines are on their way. Looking at it, clicking or typing there must not
// make a line of its own: every peer would get it.
TEST(PluginMarks, LookingAtAnEmptyCopyAddsNoLine) {
  Peer peer;
  peer.Load("");
  ASSERT_TRUE(peer.Proxy->Tracking());
  peer.Editor.Paint();
  peer.Editor.UserClick(peer.Editor.GutterPoint(1));
  EXPECT_EQ(peer.Editor.UserType("x"), 0);
  peer.Editor.UserKeyDown(vk::Return);
  EXPECT_EQ(peer.Manager.Count(), 0);
  EXPECT_TRUE(peer.Sent.empty());
  EXPECT_TRUE(peer.Glyphs.Calls.empty());
}

// Refresh empties the manager and switches tracking off until the body
// arrives; a repaint in between must not put a new line into the document.
TEST(PluginMarks, AnEmptiedDocumentAwaitingItsSnapshotStaysEmpty) {
  Peer peer;
  ServerCopy server(Numbered(3));
  peer.Load(server.Snapshot());
  peer.Manager.ClearLines();
  peer.Proxy->SetTracking(false);
  peer.Editor.ClearAll();
  peer.Editor.Paint();
  int key = 'a';
  peer.Proxy->KeyPress(key);
  peer.Proxy->Click();
  EXPECT_EQ(peer.Manager.Count(), 0);
  EXPECT_TRUE(peer.Sent.empty());
  peer.Load(server.Snapshot());
  EXPECT_EQ(ManagerTexts(peer.Manager), Numbered(3));
  EXPECT_EQ(peer.Editor.Lines(), Numbered(3));
}

TEST(PluginLifetime, ReleasingThePluginUnregistersItFromTheEditor) {
  TMemoryEditor editor;
  {
    TMerovixPlugin plugin(&editor);
    ASSERT_EQ(editor.Plugins().size(), 1u);
  }
  EXPECT_TRUE(editor.Plugins().empty());
  editor.UserInsertLines(1, {"a"});  // no plug-in left to call
  EXPECT_EQ(editor.LineCount(), 1);
}

TEST(PluginLifetime, APluginReleasedWhilePendingEventsRunIsNotCalledAgain) {
  TMemoryEditor editor;
  auto first = std::make_unique<TMerovixPlugin>(&editor);
  TMessengingManager manager;
  first->Manager = &manager;
  first->Tracking = true;
  auto second = std::make_unique<TMerovixPlugin>(&editor);
  second->Manager = &manager;
  second->Tracking = true;
  editor.OnPendingEvents = [&] { second.reset(); };
  editor.UserInsertLines(1, {"a"});
  EXPECT_EQ(manager.Count(), 1);  // only the first plug-in mirrored the line
}

}  // namespace
}  // namespace merovix
