// Document bodies and deltas routed to bindings, and the line each send
// operation writes, against a server played by hand.
#include <gtest/gtest.h>

#include "client_test_support.h"
#include "collab/Delta.h"

namespace merovix::client_test {
namespace {

using ::testing::ElementsAre;

class ClientDocumentsTest : public ScriptedServerTest {
 protected:
  void SetUp() override {
    ScriptedServerTest::SetUp();
    LogIn();
    server_copy.DocumentID = document;
    server_copy.LoadFromStrings({"alpha", "beta", "gamma"});
    snapshot = RenderSnapshot(server_copy);
  }

  std::string DataLine(const std::string& documentField) {
    return sessionText + ":DATA:" + documentField + ":" + Base64Encode(snapshot);
  }

  TGUID LineID(int index) {
    TGUID id;
    server_copy.LineIDAt(index, id);
    return id;
  }

  // A kind-3 delta locking a line of the document for another user.
  std::string LockDelta(int index, const TGUID& owner) {
    TMXDelta d = TMessengingManager::NewDelta();
    d.Kind = mxChange;
    d.DocumentID = document;
    d.UserID = owner;
    d.LineID = LineID(index);
    d.NewType = qlLocked;
    d.Index = index;
    d.Text = server_copy.GetText(index);
    return d.Encode();
  }

  TGUID document = NewGUID();
  TGUID folder = NewGUID();
  TMessengingManager server_copy;
  std::string snapshot;
};

TEST_F(ClientDocumentsTest, BodyLoadsIntoTheBindingThenFiresThenAnswersReady) {
  Tab tab(proxies, document, user);
  std::vector<std::string> linesAtEvent;
  client.OnDocumentData = [&](const TGUID& d, const std::string& body) {
    EXPECT_EQ(d, document);
    EXPECT_EQ(body, snapshot);
    linesAtEvent = tab.Texts();
    EXPECT_TRUE(Sent().empty()) << "READY goes after the event";
  };
  // The field as the request sent it, with characters past the 24 that
  // decode: the answer echoes it untouched.
  const std::string field = GUIDToBase64(document) + "Zz";
  Say(DataLine(field));
  EXPECT_THAT(linesAtEvent, ElementsAre("alpha", "beta", "gamma"));
  EXPECT_THAT(tab.Editor.Lines(), ElementsAre("alpha", "beta", "gamma"));
  EXPECT_EQ(tab.Manager.IndexOfLine(LineID(2)), 2) << "the peer's lines keep the server's ids";
  EXPECT_THAT(Sent(), ElementsAre("SYNC:READY:" + field + ":" + sessionText));
  EXPECT_THAT(client.ReceivedDocuments(), ElementsAre(GUIDToString(document)));
}

TEST_F(ClientDocumentsTest, BodyWithoutBindingStillFiresAndAnswersReadyOnceListed) {
  Say(DataLine(GUIDToBase64(document)));
  Say(DataLine(GUIDToBase64(document)));
  EXPECT_THAT(Events(), ElementsAre("data " + GUIDToString(document) + " " +
                                        std::to_string(snapshot.size()),
                                    "data " + GUIDToString(document) + " " +
                                        std::to_string(snapshot.size())));
  EXPECT_EQ(Sent().size(), 2u);
  EXPECT_EQ(client.ReceivedDocuments().size(), 1u) << "each document is listed once";
}

TEST_F(ClientDocumentsTest, DeltasOfReceivedDocumentsReachTheirBinding) {
  Tab tab(proxies, document, user);
  const TGUID bob = NewGUID();
  const std::string D = GUIDToString(document);

  // Before its body arrived the document's event name means nothing here.
  Say(D + ":" + LockDelta(0, bob));
  Say(DataLine(GUIDToBase64(document)));
  EXPECT_EQ(tab.Manager.LockAt(0)->LockType, qlNone);

  Say(D + ":" + LockDelta(0, bob));
  EXPECT_EQ(tab.Manager.LockAt(0)->LockType, qlLocked);
  EXPECT_EQ(tab.Manager.LockAt(0)->OwnerID, bob);

  // The event name is matched without regard to case.
  std::string lower = D;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  Say(lower + ":" + LockDelta(1, bob));
  EXPECT_EQ(tab.Manager.LockAt(1)->LockType, qlLocked);

  // An inserted line reaches the manager and the editor.
  TMXDelta insert = TMessengingManager::NewDelta();
  insert.Kind = mxInsert;
  insert.DocumentID = document;
  insert.UserID = bob;
  insert.LineID = NewGUID();
  insert.PrevLineID = LineID(1);
  insert.NewType = qlLocked;
  Say(D + ":" + insert.Encode());
  EXPECT_THAT(tab.Editor.Lines(), ElementsAre("alpha", "beta", "", "gamma"));
  EXPECT_EQ(tab.Manager.IndexOfLine(insert.LineID), 2);
  EXPECT_TRUE(Sent().size() == 1u) << "only the READY; applied deltas are not sent back";
}

TEST_F(ClientDocumentsTest, DeltasAfterTheBindingIsGoneAreDroppedQuietly) {
  auto tab = std::make_unique<Tab>(proxies, document, user);
  Say(DataLine(GUIDToBase64(document)));
  tab.reset();
  const std::string D = GUIDToString(document);
  Say({D + ":" + LockDelta(0, NewGUID()), D + ":not base64!", D,
       GUIDToString(group) + ":CHAT:bob:" + Base64Encode("still here")});
  EXPECT_THAT(Events(), ElementsAre("data " + GUIDToString(document) + " " +
                                        std::to_string(snapshot.size()),
                                    "chat " + GUIDToString(group) + " bob still here"));
}

TEST_F(ClientDocumentsTest, BrokenDeltaIsDroppedAndTheNextLineApplies) {
  Tab tab(proxies, document, user);
  Say(DataLine(GUIDToBase64(document)));
  const std::string D = GUIDToString(document);
  Say({D + ":abc", D, D + ":" + LockDelta(2, NewGUID())});
  EXPECT_EQ(tab.Manager.LockAt(0)->LockType, qlNone);
  EXPECT_EQ(tab.Manager.LockAt(2)->LockType, qlLocked);
}

TEST_F(ClientDocumentsTest, LocalChangesTravelAsRelayLinesOfTheDocument) {
  Tab tab(proxies, document, user);
  tab.Manager.OnDelta = client.DeltaSender();
  Say(DataLine(GUIDToBase64(document)));
  Sent();

  // A gutter click locks the line, typing edits it, a second click unlocks
  // and carries the text.
  tab.Editor.UserClick(tab.Editor.GutterPoint(2));
  tab.Editor.SetCaret(2, 5);
  tab.Editor.UserType("!!");
  tab.Editor.UserClick(tab.Editor.GutterPoint(2));
  const auto lines = Sent();
  ASSERT_EQ(lines.size(), 2u);
  const std::string prefix = GUIDToString(document) + ":";
  TMXDelta d;
  ASSERT_EQ(lines[0].rfind(prefix, 0), 0u);
  d.Decode(lines[0].substr(prefix.size()));
  EXPECT_EQ(d.Kind, mxChange);
  EXPECT_EQ(d.NewType, qlLocked);
  EXPECT_EQ(d.UserID, user);
  ASSERT_EQ(lines[1].rfind(prefix, 0), 0u);
  d.Decode(lines[1].substr(prefix.size()));
  EXPECT_EQ(d.NewType, qlNone);
  EXPECT_EQ(d.Text, "beta!!");
  EXPECT_EQ(d.LineID, LineID(1));
}

TEST_F(ClientDocumentsTest, EverySendOperationWritesItsLine) {
  const std::string S = sessionText, G = GUIDToString(group);
  const std::string F = GUIDToBase64(folder), Dt = GUIDToBase64(document);
  struct Case {
    std::function<void()> send;
    std::string line;
  };
  const std::vector<Case> cases = {
      {[&] { client.SendLine("EVT", "a:b:c"); }, "EVT:a:b:c"},
      {[&] { client.Subscribe("name"); }, "+name"},
      {[&] { client.RequestDocument(folder, document); }, "SYNC:DOCUMENTS:REFRESH:" + F + ":" + Dt + ":" + S},
      {[&] { client.RequestGroupListing(); }, "SYNC:FOLDERS:REFRESH:" + GUIDToBase64(group) + ":" + S},
      {[&] { client.RequestFolderListing(folder); }, "SYNC:FOLDERS:REFRESH:" + F + ":" + S},
      {[&] { client.SendCreateDocument(folder, "new file.txt"); },
       "SYNC:DOCUMENTS:CREATE:" + F + ":" + Base64Encode("new file.txt") + ":" + S},
      {[&] { client.SendRenameDocument(document, "b: c"); },
       "SYNC:DOCUMENTS:RENAME:" + Dt + ":" + Base64Encode("b: c") + ":" + S},
      {[&] { client.SendDeleteDocument(document); }, "SYNC:DOCUMENTS:DELETE:" + Dt + ":" + S},
      {[&] { client.SendCommit(document); }, "SYNC:COMMIT:" + Dt + ":" + S},
      {[&] { client.SendCloseDocument(document); }, "SYNC:DISCONNECT:" + Dt + ":" + S},
      {[&] { client.SendChatMessage("alice", "hi: there"); }, G + ":CHAT:alice:" + Base64Encode("hi: there")},
      {[&] { client.SendChatTyping("alice"); }, G + ":CHATTYPING:" + Base64Encode("alice")},
      {[&] { client.SendChatStopped("alice"); }, G + ":CHATSTOPPED:" + Base64Encode("alice")},
  };
  for (const auto& c : cases) {
    c.send();
    EXPECT_THAT(Sent(), ElementsAre(c.line));
  }

  TMessengingManager manager;
  manager.DocumentID = document;
  TMXDelta d = TMessengingManager::NewDelta();
  d.Kind = mxDelete;
  d.LineID = NewGUID();
  client.SendDelta(&manager, d);
  EXPECT_THAT(Sent(), ElementsAre(GUIDToString(document) + ":" + d.Encode()));
}

TEST_F(ClientDocumentsTest, NothingIsWrittenWithoutAConnection) {
  client.SetActive(false);
  transport.RunPending();
  client.SendCommit(document);
  client.SendChatMessage("alice", "x");
  transport.RunPending();
  EXPECT_TRUE(Sent().empty());

  TMerovixClient idle(transport);
  idle.SendCommit(document);  // never connected: harmless
}

}  // namespace
}  // namespace merovix::client_test
