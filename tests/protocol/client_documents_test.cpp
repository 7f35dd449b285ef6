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
  client.OnDocumentData = [&](const TGUID& d, std::string_view body) {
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

TEST_F(ClientDocumentsTest, TheServersWordThatACommitIsDoneNamesTheDocument) {
  std::vector<TGUID> committed;
  client.OnCommitted = [&](const TGUID& d) { committed.push_back(d); };
  Say(sessionText + ":COMMITTED:" + GUIDToBase64(document));
  Say(GUIDToBase64(NewGUID()) + ":COMMITTED:" + GUIDToBase64(folder));  // another session's
  EXPECT_THAT(committed, ElementsAre(document));
  EXPECT_TRUE(Sent().empty());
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


// ---- Progress of a long body -------------------------------------------------

class ClientBodyProgressTest : public ClientDocumentsTest {
 protected:
  void SetUp() override {
    ClientDocumentsTest::SetUp();
    client.OnDocumentProgress = [this](const TGUID& d, size_t bytes) { progress.emplace_back(d, bytes); };
  }
  // A line of about Size bytes: Head, then Base64 text of a long body.
  static std::string LongLine(const std::string& head, size_t size) {
    return head + Base64Encode(std::string(size * 3 / 4, 'x'));
  }
  // The server writes the line (with CR LF) in pieces of Piece bytes; the
  // client reads each piece before the next is written.
  void SayInPieces(const std::string& line, size_t piece) {
    const std::string bytes = line + "\r\n";
    for (size_t at = 0; at < bytes.size(); at += piece) {
      peer->Send(std::string_view(bytes).substr(at, piece));
      transport.RunPending();
    }
  }

  std::vector<std::pair<TGUID, size_t>> progress;
};

TEST_F(ClientBodyProgressTest, ALongBodyReportsItsGrowthStepByStepThenArrives) {
  constexpr size_t kStep = TMerovixClient::kBodyProgressStep;
  const std::string line = LongLine(sessionText + ":DATA:" + GUIDToBase64(document) + ":", 5 * kStep + 60000);
  SayInPieces(line, 40000);
  // One report for each step the line grew past, each after the bytes that
  // had arrived by then and before the line was complete.
  ASSERT_EQ(progress.size(), 5u);
  for (size_t i = 0; i < progress.size(); ++i) {
    EXPECT_EQ(progress[i].first, document);
    EXPECT_GE(progress[i].second, (i + 1) * kStep) << i;
    EXPECT_LT(progress[i].second, (i + 1) * kStep + 40000) << i;
  }
  EXPECT_THAT(Events(), ElementsAre("data " + GUIDToString(document) + " " + std::to_string((5 * kStep + 60000) * 3 / 4)));
  ASSERT_EQ(Sent().size(), 1u) << "READY once the body is whole";

  // A piece that brings several steps at once makes one report; a second
  // body counts from its own start.
  progress.clear();
  const TGUID second = NewGUID();
  SayInPieces(LongLine(sessionText + ":DATA:" + GUIDToBase64(second) + ":", 3 * kStep), 2 * kStep + 10);
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].first, second);
  EXPECT_EQ(progress[0].second, 2 * kStep + 10);
}

TEST_F(ClientBodyProgressTest, OnlyLongBodiesOfThisSessionReport) {
  constexpr size_t kStep = TMerovixClient::kBodyProgressStep;
  const std::string D = GUIDToBase64(document);
  const struct {
    const char* what;
    std::string line;
  } cases[] = {
      {"a short body", LongLine(sessionText + ":DATA:" + D + ":", kStep / 2)},
      {"another session's body", LongLine(GUIDToBase64(NewGUID()) + ":DATA:" + D + ":", 2 * kStep)},
      {"a long chat line", GUIDToString(group) + ":CHAT:bob:" + LongLine("", 2 * kStep)},
      {"a body whose document field is no id", LongLine(sessionText + ":DATA:***:", 2 * kStep)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SayInPieces(c.line, 50000);
    EXPECT_TRUE(progress.empty());
    progress.clear();
  }
}

TEST_F(ClientBodyProgressTest, AThrowingHandlerStaysInTheClientAndTheBodyStillArrives) {
  client.OnDocumentProgress = [](const TGUID&, size_t) { throw std::runtime_error("owner failed"); };
  const std::string line =
      LongLine(sessionText + ":DATA:" + GUIDToBase64(document) + ":", 2 * TMerovixClient::kBodyProgressStep);
  EXPECT_NO_THROW(SayInPieces(line, 100000));
  const std::vector<std::string> events = Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].rfind("data " + GUIDToString(document), 0), 0u);
}

// A long body is decoded and loaded into its binding as its pieces arrive,
// pieces cut anywhere (inside a group, between CR and LF); the result is
// what the whole line read at once gives. A record that fails on the way
// fails the line as it always did: no event, no answer, the lines before
// it loaded.
TEST_F(ClientBodyProgressTest, ALongBodyLoadsIntoItsBindingWhileItArrives) {
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i) texts.push_back("    line " + std::to_string(i) + " of a long document;");
  server_copy.ClearLines();
  server_copy.LoadFromStrings(texts);
  snapshot = RenderSnapshot(server_copy);
  const std::string line = DataLine(GUIDToBase64(document));
  ASSERT_GT(line.size(), 4 * TMerovixClient::kPipedBodyBytes);

  Tab tab(proxies, document, user);
  std::string body;
  client.OnDocumentData = [&](const TGUID&, std::string_view b) { body = b; };
  const std::string bytes = line + "\r\n";
  const size_t half = bytes.size() / 2;
  for (size_t at = 0; at < bytes.size(); at += 7777) {
    peer->Send(std::string_view(bytes).substr(at, 7777));
    transport.RunPending();
    if (at < half && at + 7777 >= half) {
      EXPECT_GT(tab.Manager.Count(), 1000) << "half the body is in, and most of its lines with it";
      EXPECT_TRUE(Sent().empty());
    }
  }
  EXPECT_EQ(body, snapshot);
  EXPECT_EQ(tab.Texts(), texts);
  EXPECT_EQ(tab.Editor.Lines(), texts);
  EXPECT_EQ(tab.Manager.IndexOfLine(LineID(2999)), 2999);
  EXPECT_THAT(Sent(), ElementsAre("SYNC:READY:" + GUIDToBase64(document) + ":" + sessionText));

  // The same body with a broken record at its 2000th line.
  Tab other(proxies, NewGUID(), user);
  std::string broken = snapshot;
  size_t at = 0;
  for (int i = 0; i < 2000; ++i) at = broken.find("\r\n", at) + 2;
  broken.insert(at, "x");  // a record of a length no Base64 has
  body.clear();
  SayInPieces(sessionText + ":DATA:" + GUIDToBase64(other.Manager.DocumentID) + ":" + Base64Encode(broken), 7777);
  EXPECT_EQ(body, "");
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(other.Manager.Count(), 2000);
}

// The front of a long body is consumed while it arrives; whatever the line
// holds after it, the body is what the whole line read at once gives (no
// binding here, so nothing was loaded on the way).
TEST_F(ClientBodyProgressTest, ABodyReadInPiecesIsTheBodyOfTheWholeLine) {
  const std::string head = sessionText + ":DATA:" + GUIDToBase64(document) + ":";
  const std::string body = Base64Encode(std::string(6 * TMerovixClient::kPipedBodyBytes, 'q') + "end");
  const struct {
    const char* what;
    std::string line;
  } cases[] = {
      {"the body to the end of the line", head + body},
      {"a field after the body", head + body + ":extra"},
      {"blanks after the body", head + body + "  "},
      {"a blank far into the body", head + body.substr(0, 300000) + " " + body.substr(300000)},
      {"a quoted body", head + "\"" + body + "\""},
  };
  std::vector<std::string> bodies;
  client.OnDocumentData = [&](const TGUID&, std::string_view b) { bodies.emplace_back(b); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bodies.clear();
    SayInPieces(c.line, c.line.size() + 2);
    SayInPieces(c.line, 7777);
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_GT(bodies[0].size(), 100000u);
    EXPECT_TRUE(bodies[1] == bodies[0]) << bodies[1].size() << " bytes against " << bodies[0].size();
    EXPECT_EQ(Sent().size(), 2u);
  }
}

}  // namespace
}  // namespace merovix::client_test
