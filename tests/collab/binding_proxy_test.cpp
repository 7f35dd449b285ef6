// The document binding: loading a snapshot, applying remote changes with the
// caret kept on its line, hot tracking, row colours, the key filter, gutter
// locking over a press-to-release range and the note balloon.
#include <gtest/gtest.h>

#include "binding_test_util.h"
#include "collab/DeltaApply.h"
#include "collab/ProxyList.h"
#include "model_test_util.h"

namespace merovix {
namespace {

using testing_binding::LoadEveryLockState;
using testing_binding::ManagerTexts;
using testing_binding::Numbered;
using testing_binding::Peer;
using testing_binding::ServerCopy;

// ---- Loading ------------------------------------------------------------

TEST(BindingLoad, SnapshotRebuildsIdsStatesTextsAndNotes) {
  const TGUID other = NewGUID();
  ServerCopy server({"alpha", "", "gamma: with colon", "delta"});
  server.SetState(0, qlLocked, other);
  server.SetState(2, qlAnnotated, other, "first\r\nsecond");
  server.SetState(3, qlHighlighted, other);
  Peer peer;
  peer.Load(server.Snapshot());

  EXPECT_EQ(peer.Editor.Lines(), (std::vector<std::string>{"alpha", "", "gamma: with colon", "delta"}));
  ASSERT_EQ(peer.Manager.Count(), 4);
  for (int i = 0; i < 4; ++i) {
    const TMerovixLineLock& mine = peer.LockOf(i);
    const TMerovixLineLock& theirs = *server.Manager.FindLock(server.IdAt(i));
    EXPECT_EQ(mine.LineID, theirs.LineID) << i;
    EXPECT_EQ(mine.OwnerID, theirs.OwnerID) << i;
    EXPECT_EQ(mine.LockType, theirs.LockType) << i;
    EXPECT_EQ(mine.Note, theirs.Note) << i;
  }
  EXPECT_TRUE(peer.Proxy->Tracking());
  EXPECT_TRUE(peer.Sent.empty());
  EXPECT_FALSE(peer.Editor.Updating());
}

TEST(BindingLoad, AcceptsEveryLineBreakAndSkipsEmptyLines) {
  ServerCopy server(Numbered(3));
  std::string text = server.Snapshot();  // CR LF separated
  std::vector<std::string> records;
  for (size_t at = 0, next; (next = text.find("\r\n", at)) != std::string::npos; at = next + 2)
    records.push_back(text.substr(at, next - at));
  ASSERT_EQ(records.size(), 3u);
  Peer peer;
  peer.Load(records[0] + "\r" + records[1] + "\n\n" + records[2]);
  EXPECT_EQ(peer.Editor.Lines(), Numbered(3));
  EXPECT_EQ(ManagerTexts(peer.Manager), Numbered(3));
}

// A snapshot still arriving: its front goes into the manager at once and
// into the editor in one step at the end; anything else that must reach
// the editor meanwhile brings it up to the manager first.
TEST(BindingLoad, TheFrontOfASnapshotFillsTheManagerAndTheEditorFollowsOnce) {
  ServerCopy server(Numbered(6));
  const std::string text = server.Snapshot();
  size_t cut = 0;
  for (int i = 0; i < 3; ++i) cut = text.find("\r\n", cut) + 2;
  for (const bool deltaBetween : {false, true}) {
    SCOPED_TRACE(deltaBetween ? "a delete between" : "nothing between");
    Peer peer;
    peer.Proxy->SetTracking(false);
    peer.Proxy->LoadTextFront(std::string_view(text).substr(0, cut));
    EXPECT_EQ(ManagerTexts(peer.Manager), Numbered(3));
    EXPECT_EQ(peer.Editor.LineCount(), 0);
    EXPECT_FALSE(peer.Proxy->Tracking());
    std::vector<std::string> expected = Numbered(6);
    if (deltaBetween) {
      TMXDelta d;
      d.Kind = mxDelete;
      d.LineID = server.IdAt(1);
      peer.Proxy->ApplyDelta(d);
      EXPECT_EQ(peer.Editor.Lines(), (std::vector<std::string>{"line 0", "line 2"}));
      expected.erase(expected.begin() + 1);
    }
    peer.Proxy->LoadText(std::string_view(text).substr(cut));
    EXPECT_EQ(peer.Editor.Lines(), expected);
    EXPECT_EQ(ManagerTexts(peer.Manager), expected);
    EXPECT_TRUE(peer.Proxy->Tracking());
    EXPECT_FALSE(peer.Editor.Updating());
  }
  // A load whose rest never comes: the editor is brought up to the manager.
  Peer cut_off;
  cut_off.Proxy->SetTracking(false);
  cut_off.Proxy->LoadTextFront(std::string_view(text).substr(0, cut));
  cut_off.Proxy->CatchUpEditor();
  EXPECT_EQ(cut_off.Editor.Lines(), Numbered(3));
}

TEST(BindingLoad, UndecodableLineThrowsAndKeepsTheLinesBeforeIt) {
  ServerCopy server(Numbered(2));
  Peer peer;
  EXPECT_THROW(peer.Load(server.Snapshot() + "abc\r\n"), EBase64Error);
  EXPECT_EQ(peer.Editor.Lines(), Numbered(2));
  EXPECT_EQ(peer.Manager.Count(), 2);
  EXPECT_FALSE(peer.Editor.Updating());
}

// An editor whose InsertLine fails for Times calls from its FailFrom-th call on.
struct FailingEditor : TMemoryEditor {
  int FailFrom = 0;
  int Times = 0;
  int Calls = 0;
  void InsertLine(int Index, const std::string& Text) override {
    ++Calls;
    if (Calls >= FailFrom && Calls < FailFrom + Times) throw std::runtime_error("no room for another row");
    TMemoryEditor::InsertLine(Index, Text);
  }
};

// A load that fails half-way leaves no row standing for a line the manager
// does not hold, nor the other way round, and edit tracking on, so that the
// user's next line break reaches the manager. The failure still reaches the
// caller.
TEST(BindingLoad, AFailedLoadLeavesEditorAndManagerInStepWithTrackingOn) {
  struct Case {
    const char* name;
    bool badRecord;
    int failFrom, times;
    int lines;  // what both hold afterwards
  };
  const Case cases[] = {
      {"a record that does not decode", true, 0, 0, 2},
      {"the editor fails once", false, 3, 1, 3},
      {"the editor keeps failing: both empty", false, 3, 1000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TGUID user = NewGUID();
    ServerCopy server(Numbered(4));
    server.SetState(0, qlLocked, user);
    std::string snapshot = server.Snapshot();
    if (c.badRecord) snapshot.insert(snapshot.find("\r\n", snapshot.find("\r\n") + 2) + 2, "abc\r\n");

    FailingEditor editor;
    editor.FailFrom = c.failFrom;
    editor.Times = c.times;
    TMessengingManager manager;
    manager.UserID = user;
    int sent = 0;
    manager.OnDelta = [&](TMessengingManager*, const TMXDelta&) { ++sent; };
    TMerovixProxy proxy(&editor, &manager, nullptr, nullptr, user);
    EXPECT_ANY_THROW(proxy.LoadText(snapshot));

    EXPECT_TRUE(proxy.Tracking());
    EXPECT_FALSE(editor.Updating());
    EXPECT_EQ(manager.Count(), c.lines);
    EXPECT_EQ(editor.Lines(), ManagerTexts(manager));
    EXPECT_EQ(sent, 0);
    if (c.lines > 0) {
      editor.SetCaret(1, 3);
      ASSERT_TRUE(editor.UserKeyDown(vk::Return));
      EXPECT_EQ(manager.Count(), c.lines + 1);
      EXPECT_EQ(sent, 1);
    }
  }
}

// A document is loaded into an emptied binding; a record for a line it
// already holds would make two receivers disagree, so it changes nothing.
TEST(BindingLoad, SnapshotRecordsOfHeldLinesAreIgnored) {
  ServerCopy server(Numbered(3));
  Peer peer;
  peer.Load(server.Snapshot());
  server.Manager.PutText(1, "changed");
  peer.Load(server.Snapshot());
  EXPECT_EQ(peer.Editor.Lines(), Numbered(3));
  EXPECT_EQ(ManagerTexts(peer.Manager), Numbered(3));
}

// ---- Remote changes and the caret ----------------------------------------

class BindingRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerCopy server(Numbered(10));
    peer.Load(server.Snapshot());
    peer.Sent.clear();
  }
  void InsertAfter(int Index, const TGUID& Line) {
    peer.Proxy->RemoteInsert(Line, other, Index < 0 ? NullGUID : peer.IdAt(Index), "ignored text");
  }
  void ExpectInStep() {
    EXPECT_EQ(peer.Editor.LineCount(), peer.Manager.Count());
    for (int i = 0; i < std::min(peer.Editor.LineCount(), peer.Manager.Count()); ++i)
      EXPECT_EQ(peer.Editor.Line(i), peer.Manager.GetText(i)) << i;
  }

  Peer peer;
  TGUID other = NewGUID();
};

TEST_F(BindingRemote, InsertPutsAnEmptyLineAfterItsPredecessorLockedByItsOwner) {
  const TGUID line = NewGUID();
  InsertAfter(3, line);
  EXPECT_EQ(peer.IdAt(4), line);
  EXPECT_EQ(peer.LockOf(4).OwnerID, other);
  EXPECT_EQ(peer.LockOf(4).LockType, qlLocked);
  EXPECT_EQ(peer.Editor.Line(4), "");
  EXPECT_GE(peer.Editor.RepaintCount, 1);
  EXPECT_TRUE(peer.Sent.empty());
  EXPECT_TRUE(peer.Proxy->Tracking());
  // The manager keeps the text it was given; the editor shows it on unlock.
  peer.Proxy->RemoteUpdate(line, NullGUID, qlNone, "typed there", "");
  EXPECT_EQ(peer.Editor.Line(4), "typed there");
  ExpectInStep();
}

// The manager puts a line whose predecessor it does not hold first; the
// editor must put its row there too, also when the predecessor named is
// the new line itself.
TEST(BindingRemoteInsert, AfterAnUnknownLineGoesFirstInEditorAndManager) {
  for (bool afterItself : {false, true}) {
    SCOPED_TRACE(afterItself ? "after itself" : "after an unknown line");
    ServerCopy server(Numbered(3));
    Peer peer;
    peer.Load(server.Snapshot());
    const TGUID line = NewGUID(), other = NewGUID();
    peer.Proxy->RemoteInsert(line, other, afterItself ? line : NewGUID(), "");
    peer.Proxy->RemoteUpdate(line, NullGUID, qlNone, "theirs", "");
    EXPECT_EQ(peer.IdAt(0), line);
    EXPECT_EQ(peer.Editor.Lines(), (std::vector<std::string>{"theirs", "line 0", "line 1", "line 2"}));
    EXPECT_EQ(ManagerTexts(peer.Manager), peer.Editor.Lines());
  }
}

// Records of kinds 1 and 2 bring a new line. With the null id, or an id the
// document holds already, receivers would place or merge it differently, so
// every receiver ignores them: binding, its manager and the server's copy.
TEST_F(BindingRemote, NewLineRecordsWithANullOrHeldIdAreIgnored) {
  ServerCopy server(Numbered(10));
  for (uint8_t kind : {mxInsert, mxSnapshotLine}) {
    for (bool nullId : {true, false}) {
      for (bool nullPredecessor : {true, false}) {
        SCOPED_TRACE(testing::Message() << "kind " << int(kind) << (nullId ? ", null id" : ", held id")
                                        << (nullPredecessor ? ", first" : ", after line 2"));
        TMXDelta d;
        d.Kind = kind;
        d.LineID = nullId ? NullGUID : peer.IdAt(4);
        d.UserID = other;
        d.PrevLineID = nullPredecessor ? NullGUID : peer.IdAt(2);
        d.Index = nullPredecessor ? 0 : 3;
        d.NewType = qlLocked;
        d.Text = "intruder";
        const auto before = testing_model::Dump(peer.Manager);
        peer.Proxy->ApplyDelta(d);
        EXPECT_EQ(testing_model::Dump(peer.Manager), before);
        EXPECT_EQ(peer.Editor.Lines(), Numbered(10));
        d.LineID = nullId ? NullGUID : server.IdAt(4);
        const auto serverBefore = testing_model::Dump(server.Manager);
        EXPECT_EQ(ApplyDelta(server.Manager, d), nullptr);
        EXPECT_EQ(testing_model::Dump(server.Manager), serverBefore);
      }
    }
  }
  peer.Proxy->RemoteInsert(NullGUID, other, NullGUID, "");
  peer.Proxy->RemoteInsert(peer.IdAt(7), other, peer.IdAt(1), "");
  EXPECT_EQ(peer.Editor.Lines(), Numbered(10));
  EXPECT_EQ(peer.Manager.Count(), 10);
}

// The caret stays on the line it was on, wherever the change happens.
TEST_F(BindingRemote, CaretFollowsItsLineThroughInsertsAndDeletes) {
  struct Case {
    const char* name;
    int caretRow;
    int change;  // insert after this index (-1: first), or delete it when del
    bool del;
    int expectedRow;
  };
  const Case cases[] = {
      {"insert above", 5, 1, false, 6},
      {"insert first", 5, -1, false, 6},
      {"insert directly below", 5, 4, false, 5},
      {"insert far below", 5, 8, false, 5},
      {"insert below, caret on last line", 10, 2, false, 11},
      {"insert after last, caret on last line", 10, 9, false, 10},
      {"delete above", 5, 1, true, 4},
      {"delete directly below", 5, 5, true, 5},
      {"delete below, caret on last line", 10, 3, true, 9},
      {"delete of the caret's own line", 5, 4, true, 5},
      {"delete of the last line under the caret", 10, 9, true, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerCopy server(Numbered(10));
    Peer fresh;
    fresh.Load(server.Snapshot());
    fresh.Editor.SetCaret(c.caretRow, 3);
    const std::string caretText = fresh.Editor.Line(c.caretRow - 1);
    if (c.del) {
      fresh.Proxy->RemoteDelete(fresh.IdAt(c.change));
    } else {
      fresh.Proxy->RemoteInsert(NewGUID(), other, c.change < 0 ? NullGUID : fresh.IdAt(c.change), "");
    }
    EXPECT_EQ(fresh.Editor.CaretRow(), c.expectedRow);
    EXPECT_EQ(fresh.Editor.CaretColumn(), 3);
    if (!(c.del && c.change == c.caretRow - 1)) {
      EXPECT_EQ(fresh.Editor.Line(c.expectedRow - 1), caretText);
    }
    EXPECT_EQ(fresh.Editor.LineCount(), fresh.Manager.Count());
  }
}

TEST_F(BindingRemote, UnknownLinesChangeNothing) {
  const int repaints = peer.Editor.RepaintCount;
  peer.Proxy->RemoteDelete(NewGUID());
  peer.Proxy->RemoteUpdate(NewGUID(), other, qlLocked, "x", "");
  EXPECT_EQ(peer.Editor.Lines(), Numbered(10));
  EXPECT_EQ(peer.Manager.Count(), 10);
  EXPECT_EQ(peer.Editor.RepaintCount, repaints);
}

TEST_F(BindingRemote, UpdateInstallsTheReceivedStateAndText) {
  peer.Proxy->RemoteUpdate(peer.IdAt(2), other, qlAnnotated, "new text", "a note");
  EXPECT_EQ(peer.Editor.Line(2), "new text");
  EXPECT_EQ(peer.LockOf(2).LockType, qlAnnotated);
  EXPECT_EQ(peer.LockOf(2).Note, "a note");
  EXPECT_EQ(peer.LockOf(2).OwnerID, other);
  EXPECT_TRUE(peer.Sent.empty());
}

// The server confirms a lock the user holds (its answer to a lock that may
// have crossed other changes of the line); the user may be typing there.
TEST_F(BindingRemote, AConfirmationOfTheUsersOwnLockKeepsWhatTheUserTyped) {
  struct Case {
    const char* name;
    bool toUser;              // the update names the local user
    TMerovixLockType state;   // and this state
    bool rowKept;
  };
  const Case cases[] = {
      {"own lock confirmed", true, qlLocked, true},
      {"lock given to another user", false, qlLocked, false},
      {"line released", false, qlNone, false},
      {"line highlighted by the user", true, qlHighlighted, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerCopy server(Numbered(4));
    Peer fresh;
    fresh.Load(server.Snapshot());
    fresh.Editor.UserClick(fresh.Editor.GutterPoint(2));
    fresh.Editor.SetCaret(2, 7);
    ASSERT_EQ(fresh.Editor.UserType(" typed"), 6);
    fresh.Proxy->RemoteUpdate(fresh.IdAt(1), c.toUser ? fresh.UserID : other, c.state, "line 1", "");
    EXPECT_EQ(fresh.Editor.Line(1), c.rowKept ? "line 1 typed" : "line 1");
    EXPECT_EQ(fresh.LockOf(1).LockType, c.state);
    EXPECT_EQ(fresh.Manager.GetText(1), "line 1");
  }
  // What the user kept typing is what the release publishes.
  ServerCopy server(Numbered(4));
  Peer fresh;
  fresh.Load(server.Snapshot());
  fresh.Editor.UserClick(fresh.Editor.GutterPoint(2));
  fresh.Editor.SetCaret(2, 7);
  fresh.Editor.UserType("!");
  fresh.Proxy->RemoteUpdate(fresh.IdAt(1), fresh.UserID, qlLocked, "line 1", "");
  fresh.Sent.clear();
  fresh.Editor.UserClick(fresh.Editor.GutterPoint(2));
  ASSERT_EQ(fresh.Sent.size(), 1u);
  EXPECT_EQ(fresh.Sent[0].Text, "line 1!");
}

// A reload empties the binding and asks for the document again; changes
// relayed before the snapshot arrives are already in it. Applied to the
// empty copy, an insert would go first and stay there.
TEST_F(BindingRemote, WhileAwaitingASnapshotOnlySnapshotRecordsApply) {
  ServerCopy server(Numbered(4));
  Peer fresh;
  fresh.Load(server.Snapshot());
  // The window's reload: manager emptied, tracking off, editor cleared.
  fresh.Manager.ClearLines();
  fresh.Proxy->SetTracking(false);
  fresh.Editor.ClearAll();
  EXPECT_TRUE(fresh.Proxy->AwaitingSnapshot());

  // A partner's line after line 2, relayed before the server read the request.
  TMXDelta insert;
  insert.Kind = mxInsert;
  insert.LineID = NewGUID();
  insert.PrevLineID = server.IdAt(2);
  insert.UserID = other;
  fresh.Proxy->ApplyDelta(insert);
  ApplyDelta(server.Manager, insert);
  EXPECT_EQ(fresh.Manager.Count(), 0);
  EXPECT_EQ(fresh.Editor.LineCount(), 0);

  fresh.Proxy->LoadText(server.Snapshot());
  EXPECT_FALSE(fresh.Proxy->AwaitingSnapshot());
  EXPECT_EQ(testing_model::Dump(fresh.Manager), testing_model::Dump(server.Manager));
  EXPECT_EQ(fresh.Editor.Lines(), (std::vector<std::string>{"line 0", "line 1", "line 2", "", "line 3"}));
}

TEST_F(BindingRemote, DeltasDispatchByKindAndOthersAreIgnored) {
  TMXDelta d;
  d.Kind = mxDelete;
  d.LineID = peer.IdAt(0);
  peer.Proxy->ApplyDelta(d);
  EXPECT_EQ(peer.Editor.Line(0), "line 1");
  d.Reset();
  d.Kind = mxInsert;
  d.LineID = NewGUID();
  d.UserID = other;
  d.PrevLineID = peer.IdAt(0);
  peer.Proxy->ApplyDelta(d);
  EXPECT_EQ(peer.IdAt(1), d.LineID);
  d.Kind = 7;
  d.LineID = NewGUID();
  peer.Proxy->ApplyDelta(d);
  EXPECT_EQ(peer.Manager.Count(), 10);
  ExpectInStep();
}

// Two peers and the server relay in between, the way the deltas travel.
TEST(BindingPeers, LockTypeUnlockReachesThePartner) {
  ServerCopy server(Numbered(4));
  Peer alice, bob;
  alice.Load(server.Snapshot());
  bob.Load(server.Snapshot());
  auto relay = [](Peer& from, Peer& to) {
    for (const TMXDelta& d : from.Sent) {
      TMXDelta received;
      received.Decode(d.Encode());
      to.Proxy->ApplyDelta(received);
    }
    from.Sent.clear();
  };

  alice.Editor.SetCaret(2, 1);
  EXPECT_EQ(alice.Editor.UserType("x"), 0);  // a free line takes no typing
  alice.Editor.UserClick(alice.Editor.GutterPoint(2));
  relay(alice, bob);
  EXPECT_EQ(alice.Editor.RowColors(2).Background, clOwnLockedLine);
  EXPECT_EQ(bob.Editor.RowColors(2).Background, clOtherLockedLine);
  bob.Editor.SetCaret(2, 1);
  EXPECT_EQ(bob.Editor.UserType("y"), 0);  // nor a line the partner holds

  alice.Editor.SetCaret(2, 7);
  EXPECT_EQ(alice.Editor.UserType("!"), 1);
  ASSERT_TRUE(alice.Editor.UserKeyDown(vk::Return));
  EXPECT_EQ(alice.Editor.UserType("new"), 3);
  relay(alice, bob);
  EXPECT_EQ(bob.Editor.Lines(), (std::vector<std::string>{"line 0", "line 1", "", "line 2", "line 3"}));

  // Releasing both lines (press on row 2, release on row 3) publishes the texts.
  alice.Editor.UserClick(alice.Editor.GutterPoint(2), alice.Editor.GutterPoint(3));
  relay(alice, bob);
  EXPECT_EQ(bob.Editor.Lines(), (std::vector<std::string>{"line 0", "line 1!", "new", "line 2", "line 3"}));
  EXPECT_EQ(bob.LockOf(1).LockType, qlNone);
  EXPECT_EQ(bob.LockOf(2).LockType, qlNone);
  EXPECT_EQ(ManagerTexts(bob.Manager), ManagerTexts(alice.Manager));
}

// ---- Hot tracking ----------------------------------------------------------

TEST(BindingHotTracking, ChangedLineIsScrolledToTheMiddleOfTheView) {
  struct Case {
    int visibleRows;
    int changedIndex;
    uint8_t kind;
    int expectedPosition;
  };
  const Case cases[] = {
      {20, 100, mxChange, 90}, {21, 100, mxChange, 90}, {20, 100, mxInsert, 91},
      {20, 100, mxDelete, 90}, {10, 3, mxChange, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.visibleRows << " rows, kind " << int(c.kind));
    ServerCopy server(Numbered(200));
    Peer peer;
    peer.Load(server.Snapshot());
    peer.Editor.VisibleRowCount = c.visibleRows;
    peer.Proxy->HotTracking = true;
    TMXDelta d;
    d.Kind = c.kind;
    d.LineID = c.kind == mxInsert ? NewGUID() : peer.IdAt(c.changedIndex);
    d.PrevLineID = peer.IdAt(c.changedIndex);  // inserts land at changedIndex + 1
    peer.Proxy->ApplyDelta(d);
    EXPECT_EQ(peer.Editor.ScrollPosition(), c.expectedPosition);
  }
}

TEST(BindingHotTracking, OffOrUnknownLineDoesNotScroll) {
  ServerCopy server(Numbered(200));
  Peer peer;
  peer.Load(server.Snapshot());
  peer.Editor.ScrollVertically(40);
  TMXDelta d;
  d.Kind = mxChange;
  d.LineID = peer.IdAt(150);
  peer.Proxy->ApplyDelta(d);
  EXPECT_EQ(peer.Editor.ScrollPosition(), 40);
  peer.Proxy->HotTracking = true;
  d.LineID = NewGUID();
  peer.Proxy->ApplyDelta(d);
  EXPECT_EQ(peer.Editor.ScrollPosition(), 40);
}

// ---- Row colours and the key filter ----------------------------------------

class BindingLockStates : public ::testing::Test {
 protected:
  // Rows: 1 free, 2 highlighted, 3 locked by the user, 4 locked by another,
  // 5 annotated.
  void SetUp() override { LoadEveryLockState(peer, other); }
  Peer peer;
  TGUID other = NewGUID();
};

TEST_F(BindingLockStates, RowBackgroundsFollowTheLockState) {
  const auto colors = peer.Editor.Paint();
  ASSERT_EQ(colors.size(), 5u);
  EXPECT_FALSE(colors[0].Special);
  const TColor expected[] = {clHighlightedLine, clOwnLockedLine, clOtherLockedLine, clAnnotatedLine};
  for (int i = 1; i < 5; ++i) {
    EXPECT_TRUE(colors[i].Special) << i;
    EXPECT_EQ(colors[i].Background, expected[i - 1]) << i;
    EXPECT_EQ(colors[i].Foreground, clDefault) << i;
  }
  const TRowColors past = peer.Editor.RowColors(9);  // no line there
  EXPECT_TRUE(past.Special);
  EXPECT_EQ(past.Background, clDefault);
  EXPECT_EQ(peer.Manager.Count(), 5);
}

TEST_F(BindingLockStates, KeyFilterLetsTheUserChangeOnlyLinesTheUserHolds) {
  struct Case {
    int row;
    bool editing, characters;
  };
  const Case cases[] = {
      {1, false, false},  // free
      {2, false, false},  // highlighted
      {3, true, true},    // locked by the user
      {4, false, false},  // locked by another
      {5, false, false},  // annotated
      {9, false, false},  // past the end: counts as free
  };
  struct Key {
    int code;
    TShiftState shift;
  };
  // Moving the caret, extending the selection, copying and selecting
  // everything change no text: a keyboard user is never trapped on a line.
  const Key everywhere[] = {{vk::Prior, 0}, {vk::Next, 0},          {vk::End, 0},          {vk::Home, 0},
                            {vk::Left, 0},  {vk::Up, 0},            {vk::Right, 0},        {vk::Down, 0},
                            {vk::Up, ssShift}, {vk::Home, ssShift}, {vk::KeyC, ssCtrl},    {vk::Insert, ssCtrl},
                            {vk::KeyA, ssCtrl}};
  // Navigation with Ctrl or Alt moves on every line too (Ctrl+Home to the
  // document's start from a highlighted or annotated line).
  const Key modifiedNavigation[] = {{vk::Left, ssCtrl}, {vk::End, ssCtrl | ssShift}, {vk::Down, ssAlt | ssShift}};
  const Key editing[] = {{vk::Return, 0},     {vk::Back, ssCtrl},   {vk::Delete, ssCtrl},  {vk::Tab, 0},
                         {32, 0},             {vk::KeyA, 0},        {'V', ssCtrl},         {'X', ssCtrl},
                         {vk::Insert, ssShift}, {vk::Delete, ssShift}, {vk::KeyC, ssCtrl | ssShift}, {16, 0}};
  const int characters[] = {'a', ' ', '0', 13};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row);
    // A row past the manager's lines: the editor holds more lines than it.
    while (peer.Editor.LineCount() < c.row) peer.Editor.InsertLine(peer.Editor.LineCount(), "");
    peer.Editor.SetCaret(c.row, 3);  // inside the line: no key here joins lines
    ASSERT_EQ(peer.Editor.CaretRow(), c.row);
    auto expectKeys = [&](const auto& keys, bool passes) {
      for (const Key& key : keys) {
        int k = key.code;
        peer.Proxy->KeyDown(k, key.shift);
        EXPECT_EQ(k, passes ? key.code : 0) << key.code << " with shift state " << key.shift;
      }
    };
    expectKeys(everywhere, true);
    expectKeys(modifiedNavigation, true);
    expectKeys(editing, c.editing);
    for (int ch : characters) {
      int k = ch;
      peer.Proxy->KeyPress(k);
      EXPECT_EQ(k, c.characters ? ch : 0) << ch;
    }
  }
  EXPECT_EQ(peer.Manager.Count(), 5);  // asking about rows adds no line
}

TEST_F(BindingLockStates, EditingASelectionNeedsEveryRowItTouches) {
  // Row 3 is the user's, row 4 another's: a selection from 3 into 4 must not
  // let Delete or typing remove the partner's line.
  peer.Editor.Select(3, 2, 4, 3);
  int key = vk::Delete;
  peer.Proxy->KeyDown(key, 0);
  EXPECT_EQ(key, 0);
  int ch = 'a';
  peer.Proxy->KeyPress(ch);
  EXPECT_EQ(ch, 0);
  key = vk::Down;
  peer.Proxy->KeyDown(key, ssShift);  // moving the selection still works
  EXPECT_EQ(key, vk::Down);

  peer.Editor.Select(3, 1, 3, 5);  // inside the user's own line
  key = vk::Delete;
  peer.Proxy->KeyDown(key, 0);
  EXPECT_EQ(key, vk::Delete);
}

// Delete at a line's end and Backspace at its start join two lines: the
// editor drops one row and the plug-in deletes that line in every copy, so
// both lines must be the user's.
TEST(BindingJoins, AJoinPassesOnlyWhenTheUserHoldsBothLines) {
  const std::vector<std::string> texts = {"mine a", "theirs", "  mine b", "mine c", "free", "mine d"};
  struct Case {
    const char* name;
    int anchorRow, anchorColumn, caretRow, caretColumn;
    int key;
    TShiftState shift;
    bool passes;
    int removedIndex;  // the line the key deletes; -1 for none
  };
  const Case cases[] = {
      {"Delete at the end, a partner's line below", 1, 7, 1, 7, vk::Delete, 0, false, -1},
      {"Delete at the end, the user's line below", 3, 9, 3, 9, vk::Delete, 0, true, 3},
      {"Delete at the end, a free line below", 4, 7, 4, 7, vk::Delete, 0, false, -1},
      {"Delete at the end of the last line", 6, 7, 6, 7, vk::Delete, 0, true, -1},
      {"Delete inside a line", 1, 3, 1, 3, vk::Delete, 0, true, -1},
      {"Ctrl+Delete at the end, a partner's line below", 1, 7, 1, 7, vk::Delete, ssCtrl, false, -1},
      {"Back at the start, a partner's line above", 3, 1, 3, 1, vk::Back, 0, false, -1},
      {"Back at the start, the user's line above", 4, 1, 4, 1, vk::Back, 0, true, 3},
      {"Back at the start, a free line above", 6, 1, 6, 1, vk::Back, 0, false, -1},
      {"Back at the start of the first line", 1, 1, 1, 1, vk::Back, 0, true, -1},
      {"Back inside a line", 3, 4, 3, 4, vk::Back, 0, true, -1},
      {"Back after only blanks", 3, 3, 3, 3, vk::Back, 0, true, -1},
      {"Ctrl+Back after only blanks, a partner's line above", 3, 3, 3, 3, vk::Back, ssCtrl, false, -1},
      {"Delete of a selection that ends at the line's end", 1, 3, 1, 7, vk::Delete, 0, true, -1},
      {"Delete of a selection across two of the user's lines", 3, 5, 4, 2, vk::Delete, 0, true, 3},
      {"Back over a selection across a partner's line", 1, 7, 3, 1, vk::Back, 0, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TGUID other = NewGUID();
    Peer peer;
    ServerCopy server(texts);
    for (int i : {0, 2, 3, 5}) server.SetState(i, qlLocked, peer.UserID);
    server.SetState(1, qlLocked, other);
    server.SetState(4, qlNone, NullGUID);
    peer.Load(server.Snapshot());
    std::vector<TGUID> ids;
    for (int i = 0; i < 6; ++i) ids.push_back(peer.IdAt(i));
    peer.Editor.Select(c.anchorRow, c.anchorColumn, c.caretRow, c.caretColumn);

    EXPECT_EQ(peer.Editor.UserKeyDown(c.key, c.shift), c.passes);
    const int lines = c.removedIndex < 0 ? 6 : 5;
    EXPECT_EQ(peer.Editor.LineCount(), lines);
    EXPECT_EQ(peer.Manager.Count(), lines);
    if (!c.passes) {
      EXPECT_EQ(peer.Editor.Lines(), texts);
    }
    if (c.removedIndex < 0) {
      EXPECT_TRUE(peer.Sent.empty());
    } else {
      ASSERT_EQ(peer.Sent.size(), 1u);
      EXPECT_EQ(peer.Sent[0].Kind, mxDelete);
      EXPECT_EQ(peer.Sent[0].LineID, ids[c.removedIndex]);
      EXPECT_EQ(peer.Manager.IndexOfLine(ids[c.removedIndex]), -1);
    }
    EXPECT_EQ(peer.Manager.IndexOfLine(ids[1]), 1);  // the partner's line stays
  }
}

// ---- Gutter clicks -----------------------------------------------------------

TEST_F(BindingLockStates, GutterClickLocksAFreeLineWithTheEditorsText) {
  peer.Editor.SetLine(0, "edited here");
  peer.Editor.UserClick(peer.Editor.GutterPoint(1));
  EXPECT_EQ(peer.LockOf(0).LockType, qlLocked);
  EXPECT_EQ(peer.LockOf(0).OwnerID, peer.UserID);
  ASSERT_EQ(peer.Sent.size(), 1u);
  EXPECT_EQ(peer.Sent[0].Kind, mxChange);
  EXPECT_EQ(peer.Sent[0].OldType, qlNone);
  EXPECT_EQ(peer.Sent[0].NewType, qlLocked);
  EXPECT_EQ(peer.Sent[0].Text, "edited here");
  EXPECT_EQ(peer.Editor.RepaintedRows, std::vector<int>{1});
  EXPECT_EQ(peer.Proxy->UpPoint, (TPoint{-1, -1}));
}

TEST_F(BindingLockStates, GutterClickUnlocksTheUsersLineAndPublishesItsText) {
  peer.Editor.SetLine(2, "typed by me");
  peer.Editor.UserClick(peer.Editor.GutterPoint(3));
  EXPECT_EQ(peer.LockOf(2).LockType, qlNone);
  ASSERT_EQ(peer.Sent.size(), 1u);
  EXPECT_EQ(peer.Sent[0].NewType, qlNone);
  EXPECT_TRUE(peer.Sent[0].UserID.IsNull());
  EXPECT_EQ(peer.Sent[0].Text, "typed by me");
}

TEST_F(BindingLockStates, GutterClickOnOtherStatesChangesNothingAndSendsNothing) {
  for (int row : {2, 4, 5}) {
    peer.Editor.UserClick(peer.Editor.GutterPoint(row));
  }
  EXPECT_TRUE(peer.Sent.empty());
  EXPECT_EQ(peer.LockOf(1).LockType, qlHighlighted);
  EXPECT_EQ(peer.LockOf(3).OwnerID, other);
  EXPECT_EQ(peer.LockOf(4).LockType, qlAnnotated);
}

TEST_F(BindingLockStates, RightButtonInTheGutterDoesNotLock) {
  // The widget routes a right click to the context menu; should a gutter
  // click still follow a right press, the binding must not lock.
  const TPoint at = peer.Editor.GutterPoint(1);
  peer.Proxy->MouseDown(mbRight, ssRight, at.X, at.Y);
  peer.Proxy->MouseUp(mbRight, 0, at.X, at.Y);
  peer.Proxy->GutterClick(1);
  peer.Editor.UserClick(at, mbRight, ssRight);
  EXPECT_EQ(peer.LockOf(0).LockType, qlNone);
  EXPECT_TRUE(peer.Sent.empty());
}

// Ctrl+L on the caret's line must do exactly what a click in that row's
// gutter does: the same lock state afterwards and the same deltas sent.
TEST(BindingKeyboardLock, CaretLineTogglesLikeAGutterClickOnEveryState) {
  enum class Gesture { GutterClick, KeyboardAtCaret };
  enum class Owner { User, Other, Nobody };
  struct Case {
    const char* line;
    int row;
    TMerovixLockType after;
    Owner owner;
    bool sends;
  };
  const Case cases[] = {
      {"free", 1, qlLocked, Owner::User, true},
      {"highlighted", 2, qlHighlighted, Owner::Other, false},
      {"held by the user", 3, qlNone, Owner::Nobody, true},  // as every partner holds it then
      {"held by another", 4, qlLocked, Owner::Other, false},
      {"annotated", 5, qlAnnotated, Owner::Other, false},
  };
  for (const Case& c : cases) {
    std::vector<TMXDelta> sentBy[2];
    for (Gesture gesture : {Gesture::GutterClick, Gesture::KeyboardAtCaret}) {
      SCOPED_TRACE(testing::Message() << c.line << (gesture == Gesture::GutterClick ? ", gutter click" : ", Ctrl+L"));
      Peer peer;
      const TGUID other = NewGUID();
      LoadEveryLockState(peer, other);
      peer.Editor.SetLine(c.row - 1, "typed before the toggle");
      peer.Editor.SetCaret(c.row, 4);
      if (gesture == Gesture::GutterClick)
        peer.Editor.UserClick(peer.Editor.GutterPoint(c.row));
      else
        peer.Proxy->ToggleLockAtCaret();

      const TMerovixLineLock& lock = peer.LockOf(c.row - 1);
      EXPECT_EQ(lock.LockType, c.after);
      EXPECT_EQ(lock.OwnerID, c.owner == Owner::User ? peer.UserID : c.owner == Owner::Other ? other : NullGUID);
      EXPECT_EQ(peer.Sent.size(), c.sends ? 1u : 0u);
      for (const TMXDelta& d : peer.Sent) {
        EXPECT_EQ(d.Kind, mxChange);
        EXPECT_EQ(d.LineID, peer.IdAt(c.row - 1));
        EXPECT_EQ(d.NewType, c.after);
        EXPECT_EQ(d.UserID, c.after == qlLocked ? peer.UserID : TGUID());
        EXPECT_EQ(d.Text, "typed before the toggle");  // the editor's text travels with it
      }
      EXPECT_EQ(peer.Editor.RepaintedRows, std::vector<int>{c.row});
      // Nothing else in the document changed.
      EXPECT_EQ(peer.Manager.Count(), 5);
      sentBy[static_cast<int>(gesture)] = peer.Sent;
    }
    ASSERT_EQ(sentBy[0].size(), sentBy[1].size()) << c.line;
    for (size_t i = 0; i < sentBy[0].size(); ++i) {
      EXPECT_EQ(sentBy[0][i].OldType, sentBy[1][i].OldType) << c.line;
      EXPECT_EQ(sentBy[0][i].Note, sentBy[1][i].Note) << c.line;
    }
  }
}

TEST(BindingKeyboardLock, LeavesTheSelectionAndIgnoresACaretPastTheDocument) {
  Peer peer;
  ServerCopy server(Numbered(3));
  peer.Load(server.Snapshot());
  peer.Editor.Select(1, 2, 2, 3);
  peer.Proxy->ToggleLockAtCaret();
  EXPECT_EQ(peer.LockOf(1).LockType, qlLocked);
  EXPECT_EQ(peer.LockOf(0).LockType, qlNone);  // only the caret's line
  EXPECT_TRUE(peer.Editor.HasSelection());

  // A row the editor shows but the manager does not hold: nothing to lock.
  peer.Editor.InsertLine(3, "not in the document");
  peer.Editor.SetCaret(4, 1);
  peer.Sent.clear();
  peer.Proxy->ToggleLockAtCaret();
  EXPECT_TRUE(peer.Sent.empty());
  EXPECT_EQ(peer.Manager.Count(), 3);
}

TEST(BindingGutterRange, PressAndReleaseOnDifferentRowsToggleEveryRowBetween) {
  for (bool upwards : {false, true}) {
    SCOPED_TRACE(upwards ? "released above the press" : "released below the press");
    const TGUID other = NewGUID();
    Peer peer;
    ServerCopy server(Numbered(9));
    server.SetState(3, qlLocked, peer.UserID);   // row 4: the user's
    server.SetState(4, qlHighlighted, other);    // row 5
    server.SetState(5, qlLocked, other);         // row 6
    peer.Load(server.Snapshot());
    peer.Editor.Select(3, 2, 5, 4);
    const TPoint a = peer.Editor.GutterPoint(3), b = peer.Editor.GutterPoint(7);
    peer.Editor.UserClick(upwards ? b : a, upwards ? a : b);

    const TMerovixLockType expected[] = {qlNone,  qlNone,   qlLocked, qlNone, qlHighlighted,
                                         qlLocked, qlLocked, qlNone,   qlNone};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(peer.LockOf(i).LockType, expected[i]) << i;
    EXPECT_EQ(peer.LockOf(2).OwnerID, peer.UserID);
    EXPECT_EQ(peer.LockOf(6).OwnerID, peer.UserID);
    EXPECT_EQ(peer.LockOf(5).OwnerID, other);
    EXPECT_EQ(peer.Sent.size(), 3u);  // rows 3, 4, 7
    EXPECT_EQ(peer.Editor.RepaintedRows, (std::vector<int>{3, 4, 5, 6, 7}));
    // The selection collapses onto its start.
    EXPECT_FALSE(peer.Editor.HasSelection());
    EXPECT_EQ(peer.Editor.CaretRow(), 3);
    EXPECT_EQ(peer.Editor.CaretColumn(), 2);
  }
}

TEST(BindingGutterRange, DragPastTheLastLineStopsThere) {
  Peer peer;
  ServerCopy server(Numbered(3));
  peer.Load(server.Snapshot());
  const TPoint press = peer.Editor.GutterPoint(2);
  const TPoint release = peer.Editor.GutterPoint(12);
  peer.Proxy->MouseDown(mbLeft, ssLeft, press.X, press.Y);
  peer.Proxy->MouseUp(mbLeft, 0, release.X, release.Y);
  peer.Proxy->GutterClick(3);
  EXPECT_EQ(peer.Manager.Count(), 3);
  EXPECT_EQ(peer.Sent.size(), 2u);
  EXPECT_EQ(peer.LockOf(2).LockType, qlLocked);
}

// ---- Mouse bookkeeping and the note balloon -----------------------------------

TEST_F(BindingLockStates, MouseMoveRecordsThePointerRow) {
  peer.Editor.ScrollVertically(0);
  const TPoint at = peer.Editor.TextPoint(4, 3);
  peer.Editor.UserMouseMove(at.X, at.Y);
  EXPECT_EQ(peer.Proxy->PointerRow, 4);
  peer.Editor.UserClick(peer.Editor.TextPoint(2), mbLeft, ssShift);
  EXPECT_EQ(peer.Proxy->DownShift, ssShift | ssLeft);
  EXPECT_EQ(peer.Proxy->DownPoint, peer.Editor.TextPoint(2));
}

TEST_F(BindingLockStates, ClickInAnAnnotatedLineShowsItsNote) {
  peer.Editor.Origin = {100, 200};
  peer.Editor.UserClick(peer.Editor.TextPoint(5, 3));
  ASSERT_EQ(peer.Editor.Balloons.size(), 1u);
  const TBalloonNote& note = peer.Editor.Balloons[0];
  EXPECT_EQ(note.Title, "Note:");
  EXPECT_EQ(note.Duration, 3);
  EXPECT_EQ(note.Text, (std::vector<std::string>{"look", "here"}));
  const TPoint caret = peer.Editor.CaretPixel();
  EXPECT_EQ(note.PixelCoordinateX, caret.X + 100);
  EXPECT_EQ(note.PixelCoordinateY, caret.Y + 200 + 50);

  for (int row : {1, 2, 3, 4}) peer.Editor.UserClick(peer.Editor.TextPoint(row));
  EXPECT_EQ(peer.Editor.Balloons.size(), 1u);
}

// ---- Lifetime and the list -------------------------------------------------------

TEST(BindingLifetime, CreationWiresTheEditorAndReleaseUnwiresIt) {
  Peer peer;
  EXPECT_EQ(peer.Editor.ContextMenu(), &peer.PopupMenu);
  EXPECT_EQ(peer.Editor.Plugins().size(), 1u);
  EXPECT_FALSE(peer.Proxy->Tracking());
  EXPECT_FALSE(peer.Proxy->HotTracking);
  EXPECT_TRUE(peer.Editor.OnGutterClick && peer.Editor.OnKeyDown && peer.Editor.OnKeyPress &&
              peer.Editor.OnClick && peer.Editor.OnMouseDown && peer.Editor.OnMouseUp &&
              peer.Editor.OnMouseMove && peer.Editor.OnSpecialLineColors);
  peer.Proxy.reset();
  EXPECT_TRUE(peer.Editor.Plugins().empty());
  EXPECT_FALSE(peer.Editor.OnGutterClick || peer.Editor.OnKeyDown || peer.Editor.OnKeyPress ||
               peer.Editor.OnClick || peer.Editor.OnMouseDown || peer.Editor.OnMouseUp ||
               peer.Editor.OnMouseMove || peer.Editor.OnSpecialLineColors);
  peer.Editor.UserInsertLines(1, {"still usable"});
  peer.Editor.UserClick(peer.Editor.GutterPoint(1));
}

TEST(BindingList, FindsTheFirstMatchAndClearReleasesEverything) {
  TMerovixProxyList list;
  EXPECT_EQ(list.FindByDocument(ServerCopy::DocumentID()), nullptr);
  EXPECT_EQ(list.FindBySheet(&list), nullptr);

  TMemoryEditor editors[3];
  TMessengingManager managers[3];
  const TGUID docA = NewGUID(), docB = NewGUID();
  int sheets[3];
  managers[0].DocumentID = docA;
  managers[1].DocumentID = docB;
  managers[2].DocumentID = docA;  // a second binding of the same document
  TMerovixProxy* added[3];
  for (int i = 0; i < 3; ++i) {
    added[i] = list.Add(std::make_unique<TMerovixProxy>(&editors[i], &managers[i], nullptr, nullptr, NullGUID));
    added[i]->TabSheet = &sheets[i];
  }
  EXPECT_EQ(list.FindByDocument(docA), added[0]);
  EXPECT_EQ(list.FindByDocument(docB), added[1]);
  EXPECT_EQ(list.FindByDocument(NewGUID()), nullptr);
  EXPECT_EQ(list.FindBySheet(&sheets[2]), added[2]);
  EXPECT_EQ(list.FindBySheet(nullptr), nullptr);

  std::unique_ptr<TMerovixProxy> taken = list.Extract(added[0]);
  EXPECT_EQ(taken.get(), added[0]);
  EXPECT_EQ(list.FindByDocument(docA), added[2]);
  EXPECT_EQ(list.Extract(added[0]), nullptr);

  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_TRUE(editors[1].Plugins().empty());
  EXPECT_TRUE(editors[2].Plugins().empty());
  EXPECT_EQ(editors[0].Plugins().size(), 1u);  // the extracted one lives on
}

}  // namespace
}  // namespace merovix
