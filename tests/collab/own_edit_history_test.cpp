// Undo and redo of the user's own edits through the binding: by the keys,
// kept by line identity while a partner's lines come and go, only in lines
// the user holds, ending with a line's release.
#include <gtest/gtest.h>

#include "binding_test_util.h"

namespace merovix {
namespace {

using testing_binding::Numbered;
using testing_binding::Peer;
using testing_binding::ServerCopy;

struct HistoryPeer : Peer {
  explicit HistoryPeer(int Lines) : server(Numbered(Lines)) { Load(server.Snapshot()); }
  void Lock(int Row) { Editor.UserClick(Editor.GutterPoint(Row)); }
  void TypeAt(int Row, int Column, const std::string& Text) {
    Editor.SetCaret(Row, Column);
    Editor.UserType(Text);
  }
  void Undo() { Editor.UserKeyDown('Z', ssCtrl); }
  void Redo() { Editor.UserKeyDown('Y', ssCtrl); }
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int i = 0; i < Editor.LineCount(); ++i) rows.push_back(Editor.Line(i));
    return rows;
  }
  ServerCopy server;
  TGUID partner = NewGUID();
};

TEST(OwnEditHistory, TypingIsUndoneAndRedoneWhileAPartnerInsertsAndDeletesLinesElsewhere) {
  HistoryPeer peer(6);
  peer.Lock(4);
  peer.TypeAt(4, 1, "ab");
  peer.TypeAt(4, 9, "!");  // a second run in the same line
  ASSERT_EQ(peer.Editor.Line(3), "abline 3!");
  // The partner inserts a line above and deletes one below.
  peer.Proxy->RemoteInsert(NewGUID(), peer.partner, peer.IdAt(0), "");
  peer.Proxy->RemoteDelete(peer.IdAt(5));
  peer.Proxy->RemoteUpdate(peer.IdAt(1), peer.partner, qlLocked, "theirs", "");
  ASSERT_EQ(peer.Editor.Line(4), "abline 3!");
  peer.Sent.clear();

  peer.Undo();
  EXPECT_EQ(peer.Editor.Line(4), "line 3");  // typing in one line is one step
  EXPECT_EQ(peer.Editor.CaretRow(), 5);
  EXPECT_TRUE(peer.Sent.empty()) << "the text travels with the release, as typed text does";
  peer.Undo();  // nothing older: nothing happens
  EXPECT_EQ(peer.Rows(), (std::vector<std::string>{"line 0", "theirs", "line 1", "line 2", "line 3", "line 5"}));
  peer.Redo();
  EXPECT_EQ(peer.Editor.Line(4), "abline 3!");
  peer.Undo();
  peer.Editor.UserKeyDown('Z', ssCtrl | ssShift);
  EXPECT_EQ(peer.Editor.Line(4), "abline 3!");
  // A new edit drops what could be redone.
  peer.Undo();
  peer.TypeAt(5, 1, "x");
  peer.Redo();
  EXPECT_EQ(peer.Editor.Line(4), "xline 3");
  // The release carries the text the user sees.
  peer.Lock(5);
  ASSERT_FALSE(peer.Sent.empty());
  EXPECT_EQ(peer.Sent.back().Text, "xline 3");
}

TEST(OwnEditHistory, LineBreaksAndJoinsComeUndoneAsTheUsersOwnInsertsAndDeletes) {
  HistoryPeer peer(3);
  peer.Lock(2);
  peer.Editor.SetCaret(2, 3);
  peer.Editor.UserKeyDown(vk::Return);
  ASSERT_EQ(peer.Rows(), (std::vector<std::string>{"line 0", "li", "ne 1", "line 2"}));
  const TGUID added = peer.IdAt(2);
  peer.Sent.clear();

  peer.Undo();
  EXPECT_EQ(peer.Rows(), (std::vector<std::string>{"line 0", "line 1", "line 2"}));
  ASSERT_EQ(peer.Sent.size(), 1u);
  EXPECT_EQ(peer.Sent[0].Kind, mxDelete);
  EXPECT_TRUE(peer.Sent[0].LineID == added);
  EXPECT_EQ(peer.Manager.IndexOfLine(added), -1);

  peer.Redo();
  EXPECT_EQ(peer.Rows(), (std::vector<std::string>{"line 0", "li", "ne 1", "line 2"}));
  ASSERT_EQ(peer.Sent.size(), 2u);
  EXPECT_EQ(peer.Sent[1].Kind, mxInsert);
  EXPECT_FALSE(peer.Sent[1].LineID == added) << "a deleted line's id does not come back";
  EXPECT_TRUE(peer.Sent[1].PrevLineID == peer.IdAt(1));
  EXPECT_TRUE(HeldBy(peer.LockOf(2), peer.UserID));
  // The line that came back undoes and redoes as any other.
  peer.Undo();
  EXPECT_EQ(peer.Rows(), (std::vector<std::string>{"line 0", "line 1", "line 2"}));
  peer.Redo();

  // A join (Backspace at the start of the held line below) undone brings the line back.
  peer.Editor.SetCaret(3, 1);
  peer.Editor.UserKeyDown(vk::Back);
  ASSERT_EQ(peer.Rows(), (std::vector<std::string>{"line 0", "line 1", "line 2"}));
  peer.Undo();
  EXPECT_EQ(peer.Rows(), (std::vector<std::string>{"line 0", "li", "ne 1", "line 2"}));
  EXPECT_EQ(peer.Manager.Count(), 4);
}

TEST(OwnEditHistory, AReleasedLineOrOneTakenAwayIsNeverChangedAgain) {
  HistoryPeer peer(5);
  peer.Lock(2);
  peer.Lock(4);
  peer.TypeAt(2, 1, "a");
  peer.TypeAt(4, 1, "b");
  peer.TypeAt(2, 1, "c");
  peer.Lock(2);  // released: the two steps in row 2 go
  peer.Sent.clear();
  peer.Undo();
  EXPECT_EQ(peer.Editor.Line(3), "line 3");
  EXPECT_EQ(peer.Editor.Line(1), "caline 1");
  peer.Undo();
  EXPECT_EQ(peer.Editor.Line(1), "caline 1");
  EXPECT_TRUE(peer.Sent.empty());

  // A line the server gives to someone else is not the user's to change.
  peer.TypeAt(4, 1, "d");
  peer.Proxy->RemoteUpdate(peer.IdAt(3), peer.partner, qlLocked, "line 3", "");
  peer.Undo();
  EXPECT_EQ(peer.Editor.Line(3), "line 3");  // the partner's text, as the update gave it
  EXPECT_EQ(peer.Proxy->History.UndoCount(), 0u);
}

}  // namespace
}  // namespace merovix
