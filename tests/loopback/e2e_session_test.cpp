// Two peers and a real server with real stores over loopback TCP: login,
// listing, documents, deltas, chat, limits, shutdown and commits.
#include "e2e_support.h"

#include "wire/LineFramer.h"
#include "wire/WireLines.h"

namespace merovix::e2e {
namespace {

using ::testing::ElementsAre;
using testing_support::ReadBytes;

TEST_F(EndToEndTest, LoginThenTheGroupListingDepthFirstWithTheShareFolderDocuments) {
  Peer& alice = Joined("alice");
  EXPECT_TRUE(alice.Client.Connected());
  EXPECT_EQ(alice.Client.GroupID, group);
  EXPECT_FALSE(alice.Client.UserID.IsNull());
  EXPECT_TRUE(server->IsLoggedIn(alice.Client.UserID));

  // Peers learn each folder's path below the share's parent: the share's own
  // name, never where it lies on the sharing machine.
  const std::string name = share.Path().substr(share.Path().find_last_of('/') + 1);
  EXPECT_THAT(alice.Listing,
              ElementsAre("folder " + name + " in group", "folder " + name + "/src in " + name,
                          "folder " + name + "/src/detail in " + name + "/src",
                          "folder " + name + "/zeta in " + name, "document main.cpp", "document notes.txt"));
  // The documents are labelled with the folder the request named: the group.
  EXPECT_EQ(alice.DocumentNamed("main.cpp").FolderID, group);
}

TEST_F(EndToEndTest, BothLoginErrorsAndTheSameUserAgainAfterADisconnect) {
  Peer& wrong = NewPeer("alice", "not-the-password");
  wrong.Client.SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return !wrong.Errors.empty(); }));
  EXPECT_EQ(wrong.Errors[0], std::make_pair(std::string("LOGIN"), std::string(kErrLoginFailed)));
  EXPECT_TRUE(wrong.Client.Connected()) << "the connection stays open after a failed login";
  wrong.Client.SetActive(false);
  ASSERT_TRUE(WaitFor([&] { return !wrong.Client.Connected() && server->SessionCount() == 0; }));

  Peer& first = Joined("bob");
  Peer& second = NewPeer("bob");
  second.Client.SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return !second.Errors.empty(); }));
  EXPECT_EQ(second.Errors[0], std::make_pair(std::string("LOGIN"), std::string(kErrAlreadyLoggedIn)));
  EXPECT_FALSE(second.LoggedIn);

  // Once the first connection is gone the user may log in again.
  second.Client.SetActive(false);
  first.Client.SetActive(false);
  ASSERT_TRUE(WaitFor([&] { return server->SessionCount() == 0; }));
  EXPECT_FALSE(server->IsLoggedIn(first.Client.UserID));
  first.LoggedIn = first.ListingDone = false;
  first.Join();
  EXPECT_TRUE(server->IsLoggedIn(first.Client.UserID));
}

TEST_F(EndToEndTest, TheThirdConnectionGetsConnectAndIsClosed) {
  Joined("alice");
  Joined("bob");
  Peer& carol = NewPeer("carol");
  bool wasConnected = false;
  carol.Client.OnStatus = [&](TMerovixClient*, const std::string&) { wasConnected = true; };
  carol.Client.SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return wasConnected && !carol.Client.Connected(); }));
  EXPECT_THAT(carol.Errors, ElementsAre(std::make_pair(std::string("CONNECT"), std::string(kErrMaxConnections))));
  EXPECT_FALSE(carol.LoggedIn);
  EXPECT_EQ(server->SessionCount(), 2u);
}

TEST_F(EndToEndTest, ChatAndTypingNoticesComeBackToTheirSender) {
  Peer& alice = Joined("alice");
  Peer& bob = Joined("bob");
  alice.Client.SendChatTyping("alice");
  alice.Client.SendChatMessage("alice", "hello: bob, how are you?");
  alice.Client.SendChatStopped("alice");
  for (Peer* p : {&alice, &bob}) {
    ASSERT_TRUE(WaitFor([&] { return p->Notices.size() == 2; }));
    EXPECT_THAT(p->Chats, ElementsAre("alice: hello: bob, how are you?"));
    EXPECT_THAT(p->Notices, ElementsAre("CHATTYPING alice", "CHATSTOPPED alice"));
  }
}

TEST_F(EndToEndTest, TheShutdownNoticeReachesEveryPeerOfTheGroup) {
  Peer& alice = Joined("alice");
  Peer& bob = Joined("bob");
  server->AnnounceShutdown(group);
  ASSERT_TRUE(WaitFor([&] { return alice.ShutdownSeen && bob.ShutdownSeen; }));
  EXPECT_TRUE(alice.Client.Connected()) << "the owner decides what to do with the notice";
}

TEST_F(EndToEndTest, ADocumentRequestIsAnsweredWithDataEchoingTheFieldAsSent) {
  Peer& alice = Joined("alice");
  const TDOCUMENTINFO& doc = alice.DocumentNamed("main.cpp");

  // A plain connection that speaks the lines by hand, so the raw field of
  // the answer can be seen.
  auto raw = transport->Connect("127.0.0.1", port);
  TLineFramer framer;
  std::vector<std::string> lines;
  raw->OnReadable = [&] {
    framer.Append(raw->Receive());
    std::string line;
    while (framer.NextLine(line)) lines.push_back(line);
  };
  ASSERT_TRUE(WaitFor([&] { return lines.size() >= 2; }));
  ASSERT_EQ(lines[0], kBanner);
  const std::string S = lines[1].substr(std::string("SESSION:").size());
  SendLine(*raw, "LOGIN:" + S + ":bob:" + Base64Encode(PasswordDigest("bob-pw")));
  ASSERT_TRUE(WaitFor([&] { return lines.size() >= 3; }));
  const std::string field = GUIDToBase64(doc.ID) + "extra";
  SendLine(*raw, "SYNC:DOCUMENTS:REFRESH:" + GUIDToBase64(group) + ":" + field + ":" + S);
  ASSERT_TRUE(WaitFor([&] { return lines.size() >= 4; }));
  const std::string prefix = S + ":DATA:" + field + ":";
  ASSERT_EQ(lines[3].rfind(prefix, 0), 0u) << lines[3];

  // The body is the snapshot of the document.
  TMemoryEditor editor;
  TMessengingManager manager;
  manager.DocumentID = doc.ID;
  TMerovixProxy proxy(&editor, &manager, nullptr, nullptr, NullGUID);
  proxy.LoadText(Base64Decode(lines[3].substr(prefix.size())));
  EXPECT_THAT(editor.Lines(), ElementsAre("int main() {", "  return 0;", "}"));
  raw->Close();
}

TEST_F(EndToEndTest, EditsOnOnePeerShowUpInTheOtherPeersManagerAndEditorOnly) {
  Peer& alice = Joined("alice");
  Peer& bob = Joined("bob");
  DocumentTab& mine = alice.Open("main.cpp");
  DocumentTab& theirs = bob.Open("main.cpp");
  EXPECT_THAT(theirs.Editor.Lines(), ElementsAre("int main() {", "  return 0;", "}"));
  const TGUID doc = mine.Manager.DocumentID;

  // Alice locks row 2: bob sees it locked by alice.
  mine.Editor.UserClick(mine.Editor.GutterPoint(2));
  ASSERT_TRUE(WaitFor([&] { return theirs.Manager.LockAt(1)->LockType == qlLocked; }));
  EXPECT_EQ(theirs.Manager.LockAt(1)->OwnerID, alice.Client.UserID);
  // Bob may not type there.
  theirs.Editor.SetCaret(2, 1);
  EXPECT_EQ(theirs.Editor.UserType("x"), 0);

  // Alice edits and unlocks: the text travels with the unlock.
  mine.Editor.SetCaret(2, 12);
  mine.Editor.UserType(" // done");
  mine.Editor.UserClick(mine.Editor.GutterPoint(2));
  ASSERT_TRUE(WaitFor([&] { return theirs.Manager.LockAt(1)->LockType == qlNone; }));
  EXPECT_THAT(theirs.Editor.Lines(), ElementsAre("int main() {", "  return 0; // done", "}"));

  // A line inserted by typing Return reaches bob at once, locked by alice.
  mine.Editor.UserClick(mine.Editor.GutterPoint(1));
  mine.Editor.SetCaret(1, 13);
  mine.Editor.UserKeyDown(13);  // Return
  ASSERT_TRUE(WaitFor([&] { return theirs.Manager.Count() == 4; }));
  EXPECT_EQ(theirs.Manager.LockAt(1)->LockType, qlLocked);
  EXPECT_EQ(theirs.Manager.LockAt(1)->OwnerID, alice.Client.UserID);
  EXPECT_EQ(theirs.Editor.LineCount(), 4);

  // The server's live copy has every change; the file is untouched.
  TMessengingManager* live = server->FindDocument(doc);
  ASSERT_NE(live, nullptr);
  ASSERT_TRUE(WaitFor([&] { return live->Count() == 4; }));
  EXPECT_EQ(live->GetText(2), "  return 0; // done");
  EXPECT_EQ(ReadBytes(share / "main.cpp"), "int main() {\n  return 0;\n}\n");

  // Nothing came back to alice; bob's binding applied lock, unlock, lock, insert.
  RunEventLoopFor(50);
  EXPECT_EQ(mine.Proxy->RemoteChanges, 0);
  EXPECT_EQ(theirs.Proxy->RemoteChanges, 4);
}

TEST_F(EndToEndTest, ASecondPeerOpeningAfterChangesGetsTheLiveTextBeforeAnyCommit) {
  Peer& alice = Joined("alice");
  Peer& bob = Joined("bob");
  DocumentTab& mine = alice.Open("notes.txt");
  mine.EditRow(2, " edited");
  mine.Editor.UserClick(mine.Editor.GutterPoint(3));  // left locked by alice
  const TGUID doc = mine.Manager.DocumentID;
  ASSERT_TRUE(WaitFor([&] {
    TMessengingManager* live = server->FindDocument(doc);
    return live && live->Count() == 3 && live->LockAt(2)->LockType == qlLocked;
  }));

  DocumentTab& theirs = bob.Open("notes.txt");
  EXPECT_THAT(theirs.Texts(), ElementsAre("first", "second edited", "third"));
  EXPECT_EQ(theirs.Manager.LockAt(2)->OwnerID, alice.Client.UserID);
  EXPECT_EQ(theirs.Manager.IndexOfLine(mine.Manager.LockAt(1)->LineID), 1) << "same line ids on both peers";
  EXPECT_EQ(ReadBytes(share / "notes.txt"), "first\r\nsecond\r\nthird\r\n");
}

TEST_F(EndToEndTest, CommitWritesTheLiveCopyInTheFilesOwnLineEndings) {
  Peer& alice = Joined("alice");
  DocumentTab& notes = alice.Open("notes.txt");
  DocumentTab& code = alice.Open("main.cpp");
  notes.EditRow(1, "!");
  code.EditRow(3, " // end");
  alice.Client.SendCommit(notes.Manager.DocumentID);
  alice.Client.SendCommit(code.Manager.DocumentID);
  ASSERT_TRUE(WaitFor([&] { return ReadBytes(share / "main.cpp") != "int main() {\n  return 0;\n}\n"; }));
  EXPECT_EQ(ReadBytes(share / "notes.txt"), "first!\r\nsecond\r\nthird\r\n");
  EXPECT_EQ(ReadBytes(share / "main.cpp"), "int main() {\n  return 0;\n} // end\n");
  EXPECT_TRUE(alice.Errors.empty());
}

TEST_F(EndToEndTest, AFailingCommitReachesOnErrorAsCommitFailed) {
  Peer& alice = Joined("alice");
  DocumentTab& code = alice.Open("main.cpp");
  code.EditRow(1, " ");
  // The file's place is taken by a folder that is not empty: no file can be
  // written there.
  std::filesystem::remove(share / "main.cpp");
  std::filesystem::create_directories(share / "main.cpp/blocker");
  alice.Client.SendCommit(code.Manager.DocumentID);
  ASSERT_TRUE(WaitFor([&] { return !alice.Errors.empty(); }));
  EXPECT_EQ(alice.Errors[0].first, "COMMIT");
  EXPECT_EQ(alice.Errors[0].second.rfind("Commit failed: ", 0), 0u) << alice.Errors[0].second;
  EXPECT_TRUE(alice.Client.Connected());
}

}  // namespace
}  // namespace merovix::e2e
