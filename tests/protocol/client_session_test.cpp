// The client's connection, login exchange, listings, notices and error lines,
// against a server played by hand.
#include <gtest/gtest.h>

#include "client_test_support.h"
#include "log_test_support.h"
#include "core/Md5.h"

namespace merovix::client_test {
namespace {

using ::testing::ElementsAre;

class ClientSessionTest : public ScriptedServerTest {};

// Walks the whole automatic login in order: the connect completes in the loop, the banner is
// skipped, SESSION triggers the client's three replies, and the server's LOGIN reply sets the IDs
// and triggers two more lines.
TEST_F(ClientSessionTest, LogsInByItselfWhenTheServerGivesASession) {
  client.SetActive(true);
  EXPECT_FALSE(client.Connected()) << "connecting is asynchronous";
  // The connection only completes when the transport's pending work runs, so Connected() turns
  // true here and the "Connected." status is the first event.
  transport.RunPending();
  ASSERT_TRUE(client.Connected());
  EXPECT_THAT(Events(), ElementsAre("status Connected."));

  Say(std::string(kBanner));
  EXPECT_TRUE(Sent().empty()) << "the banner is ignored";

  // After SESSION the client sends exactly three lines in this order: +SYNC, the session text
  // echoed behind a plus, then LOGIN with session, user name and the Base64 of the password
  // digest.
  Say("SESSION:" + sessionText);
  EXPECT_EQ(client.SessionText, sessionText);
  EXPECT_THAT(Sent(), ElementsAre("+SYNC", "+" + sessionText,
                                  "LOGIN:" + sessionText + ":alice:" + Base64Encode(PasswordDigest("secret"))));
  // User and group stay null until the server answers the LOGIN, so nothing may read them between
  // the two lines.
  EXPECT_TRUE(client.UserID.IsNull());
  EXPECT_TRUE(client.GroupID.IsNull());

  const std::string userField = GUIDToBase64(user);
  const std::string groupField = GUIDToBase64(group);
  // The server's reply is prefixed with the session text and carries user and group as Base64 GUID
  // fields; the client decodes both and then echoes the user field and requests the group's folder
  // list.
  Say(sessionText + ":LOGIN:" + userField + ":" + groupField);
  EXPECT_EQ(client.UserID, user);
  EXPECT_EQ(client.GroupID, group);
  EXPECT_THAT(Events(), ElementsAre("login " + GUIDToString(session) + " " + GUIDToString(user) + " " +
                                    GUIDToString(group)));
  EXPECT_THAT(Sent(), ElementsAre("+" + userField, "SYNC:FOLDERS:REFRESH:" + groupField));
}

TEST_F(ClientSessionTest, EchoesTheSessionAndLoginFieldsExactlyAsReceived) {
  Connect();
  // GUID texts decode from their first 24 characters only; what follows
  // must still be echoed, never re-encoded.
  const std::string oddSession = sessionText + "xy";
  Say("SESSION:" + oddSession);
  auto lines = Sent();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "+" + oddSession);
  // rfind with position 0 is a prefix test: only the start of the LOGIN line, up to the user name,
  // is checked here.
  EXPECT_EQ(lines[2].rfind("LOGIN:" + oddSession + ":alice:", 0), 0u);

  // The trailing AAAA and BBBB must appear unchanged in the echoed lines while the decoded IDs
  // still equal user and group.
  const std::string userField = GUIDToBase64(user) + "AAAA";
  const std::string groupField = GUIDToBase64(group) + "BBBB";
  Say(oddSession + ":LOGIN:" + userField + ":" + groupField);
  EXPECT_EQ(client.UserID, user);
  EXPECT_EQ(client.GroupID, group);
  EXPECT_THAT(Sent(), ElementsAre("+" + userField, "SYNC:FOLDERS:REFRESH:" + groupField));
  // Nothing drained the events after Connect(), so the connect status still comes first in the
  // list.
  EXPECT_THAT(Events(), ElementsAre("status Connected.", "login " + GUIDToString(session) + " " +
                                                             GUIDToString(user) + " " + GUIDToString(group)));
}

TEST_F(ClientSessionTest, ListingFillsTheRecordsBeforeEachEvent) {
  LogIn();
  const TGUID folderA = NewGUID(), folderB = NewGUID(), doc = NewGUID();
  const std::string S = sessionText, G = GUIDToBase64(group);
  int recordsSeen = 0;
  // Both handlers look the item up by ID inside the event, so the record must already be stored
  // with its decoded name when the event fires.
  client.OnFolder = [&](const TGUID&, const TGUID&, const TGUID& f, const std::string& name) {
    ASSERT_NE(client.Folders.FindFolderInfo(f), nullptr);
    EXPECT_EQ(client.Folders.FindFolderInfo(f)->Name, name);
    ++recordsSeen;
  };
  client.OnDocument = [&](const TGUID& g, const TGUID& f, const TGUID& d, const std::string& name) {
    EXPECT_EQ(g, group);
    EXPECT_EQ(f, group) << "the listed folder as the request named it";
    ASSERT_NE(client.Documents.FindDocumentInfo(d), nullptr);
    EXPECT_EQ(client.Documents.FindDocumentInfo(d)->Name, name);
    ++recordsSeen;
  };
  // The listing has one folder at the group root, a second folder under it, one document at the
  // root, and an unknown FOLDERS kind; the colon in "sub dir: x" survives because names travel
  // Base64-encoded.
  Say({S + ":FOLDERS:START:" + G,
       S + ":FOLDER:" + G + ":" + G + ":" + GUIDToBase64(folderA) + ":" + Base64Encode("src"),
       S + ":FOLDER:" + G + ":" + GUIDToBase64(folderA) + ":" + GUIDToBase64(folderB) + ":" +
           Base64Encode("sub dir: x"),
       S + ":DOCUMENT:" + G + ":" + G + ":" + GUIDToBase64(doc) + ":" + Base64Encode("main.cpp"),
       S + ":FOLDERS:MIDDLE:" + G,  // neither start nor end: nothing
       S + ":FOLDERS:END:" + G});
  // Three records: two folders and one document; only start and end reach Events because the
  // record events go to the counting lambdas above.
  EXPECT_EQ(recordsSeen, 3);
  EXPECT_THAT(Events(), ElementsAre("list start", "list end"));
  ASSERT_EQ(client.Folders.Count(), 2u);
  // Folders are indexed in arrival order, so index 1 is folderB with folderA as its parent.
  EXPECT_EQ(client.Folders[1]->ParentID, folderA);
  EXPECT_EQ(client.Folders[1]->Name, "sub dir: x");
  ASSERT_EQ(client.Documents.Count(), 1u);
  EXPECT_EQ(client.Documents[0]->FolderID, group);

  // A second listing renames in place and adds nothing twice.
  Say(S + ":DOCUMENT:" + G + ":" + G + ":" + GUIDToBase64(doc) + ":" + Base64Encode("renamed.cpp"));
  ASSERT_EQ(client.Documents.Count(), 1u);
  EXPECT_EQ(client.Documents[0]->Name, "renamed.cpp");
}

TEST_F(ClientSessionTest, LinesForAnotherSessionAreIgnored) {
  LogIn();
  const std::string G = GUIDToBase64(group);
  std::string oneOff = sessionText;
  // Changes exactly one character of the session text, always to a different letter, to give a
  // near miss.
  oneOff[5] = oneOff[5] == 'A' ? 'B' : 'A';
  std::string otherCase = sessionText;
  // Swaps the case of every letter; the assertion below guarantees the text held at least one
  // letter, so this checks that session matching is case-sensitive.
  for (char& c : otherCase) c = std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c);
  ASSERT_NE(otherCase, sessionText);
  for (const std::string& s : {oneOff, otherCase}) {
    // Each foreign session gets a list start, a document and a DATA line; none may produce an
    // event, a reply or a stored record.
    Say({s + ":FOLDERS:START:" + G,
         s + ":DOCUMENT:" + G + ":" + G + ":" + GUIDToBase64(NewGUID()) + ":" + Base64Encode("x"),
         s + ":DATA:" + GUIDToBase64(NewGUID()) + ":" + Base64Encode("")});
  }
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(client.Documents.Count(), 0u);
}

// Group notices are addressed by the group's braced string form, not by the Base64 field used in
// session lines.
TEST_F(ClientSessionTest, GroupNoticesByKind) {
  LogIn();
  const std::string G = GUIDToString(group);
  // CHAT carries the sender in clear and the text Base64-encoded, so the colon in the text
  // survives; CHATTYPING and CHATSTOPPED arrive as notices with their kind and decoded argument.
  Say({G + ":CHAT:bob:" + Base64Encode("hello: world"),
       G + ":CHATTYPING:" + Base64Encode("bob"),
       G + ":CHATSTOPPED:" + Base64Encode("bob"),
       G + ":SHUTDOWN"});
  EXPECT_THAT(Events(), ElementsAre("chat " + G + " bob hello: world", "notice " + G + " CHATTYPING bob",
                                    "notice " + G + " CHATSTOPPED bob", "shutdown"));
  EXPECT_TRUE(client.Connected()) << "the owner decides what a shutdown means";

  // Exact comparison: the lower-case braced form is not the group's event.
  std::string lower = G;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  Say(lower + ":SHUTDOWN");
  EXPECT_TRUE(Events().empty());
}

// Before login GroupID is null, so lines addressed to the null GUID's string form count as the
// group's own.
TEST_F(ClientSessionTest, BeforeLoginTheNullGroupIsTheGroup) {
  Connect();
  // Calling Events() here only discards the connect status so the next assertion sees just the
  // notice.
  Events();
  Say(GUIDToString(NullGUID) + ":CHATTYPING:" + Base64Encode("x"));
  EXPECT_THAT(Events(), ElementsAre("notice " + GUIDToString(NullGUID) + " CHATTYPING x"));
}

TEST_F(ClientSessionTest, ErrorLinesReachOnError) {
  Connect();
  Events();
  // An error line is ERR, the command name, then the Base64 message; the event carries the command
  // and the decoded text.
  Say({"ERR:LOGIN:" + Base64Encode(std::string(kErrLoginFailed)),
       "ERR:CONNECT:" + Base64Encode(std::string(kErrMaxConnections))});
  EXPECT_THAT(Events(), ElementsAre("error LOGIN " + std::string(kErrLoginFailed),
                                    "error CONNECT " + std::string(kErrMaxConnections)));
  EXPECT_TRUE(client.Connected()) << "a login failure leaves the connection open";
}

TEST_F(ClientSessionTest, ACommitRefusedForADiskChangeReachesItsOwnEventWhenOneIsSet) {
  Connect();
  Events();
  const TGUID document = NewGUID();
  // ChangedOnDiskLine builds a COMMIT refusal that also names the document and a version; with no
  // OnChangedOnDisk set it falls back to the general error event with only the message.
  const std::string refusal = ChangedOnDiskLine("main.cpp changed on disk since it was opened.", document, "v1");
  Say(refusal);
  EXPECT_THAT(Events(), ElementsAre("error COMMIT main.cpp changed on disk since it was opened."))
      << "a window that knows no more shows the message";
  std::vector<std::string> told;
  // Once the handler is set, the disk refusal reaches it with document, message and version and no
  // longer appears in Events, while other COMMIT errors still go to the error event.
  client.OnChangedOnDisk = [&](const TGUID& d, const std::string& message, const std::string& version) {
    // A "? " prefix would mark a refusal delivered with the wrong document ID.
    told.push_back((d == document ? "" : "? ") + message + " " + version);
  };
  Say({refusal, "ERR:COMMIT:" + Base64Encode("Commit failed: disk full")});
  EXPECT_EQ(told, std::vector<std::string>{"main.cpp changed on disk since it was opened. v1"});
  EXPECT_THAT(Events(), ElementsAre("error COMMIT Commit failed: disk full"));
}

// Calling ProcessReceived directly, with no error handler, makes an error line throw
// EMerovixServerError to the caller carrying the message and the command.
TEST_F(ClientSessionTest, ErrorLineWithoutHandlerThrowsToTheCallerOfTheReadProcessing) {
  client.OnError = nullptr;
  // Set by hand because no connection is made here; the second buffered line must match it to be
  // accepted.
  client.SessionText = sessionText;
  const std::string bytes = "ERR:LOGIN:" + Base64Encode(std::string(kErrAlreadyLoggedIn)) + "\r\n" +
                            client.SessionText + ":FOLDERS:START:" + GUIDToBase64(group) + "\r\n";
  try {
    client.ProcessReceived(bytes);
    FAIL() << "expected EMerovixServerError";
  } catch (const EMerovixServerError& e) {
    EXPECT_STREQ(e.what(), kErrAlreadyLoggedIn.data());
    EXPECT_EQ(e.Command, "LOGIN");
  }
  EXPECT_TRUE(Events().empty()) << "the line after the error waits for the next call";
  // An empty call still processes the line kept from the earlier call, so the buffer's remainder
  // survived the throw.
  client.ProcessReceived("");
  EXPECT_THAT(Events(), ElementsAre("list start"));
}

// Unlike the direct call above, lines arriving through the transport's read notification are
// logged and dropped, never thrown, and the lines after them still run.
TEST_F(ClientSessionTest, FailedLinesNeverEscapeTheReadNotificationAndLaterLinesStillRun) {
  LogIn();
  client.OnError = nullptr;
  server_test::RecordingLogSink log;
  client.Log.Sink = &log;
  const std::string S = sessionText, G = GUIDToBase64(group);
  client.OnFolderListStart = [](TMerovixClient*) { throw std::runtime_error("handler failed"); };
  // All in one chunk: an error without handler, lines with fields missing,
  // an undecodable name, a throwing handler; each is dropped on its own.
  Say({"ERR:LOGIN:" + Base64Encode("nope"),
       "SESSION",
       S + ":DOCUMENT:" + G,
       S + ":FOLDER:" + G + ":" + G + ":" + GUIDToBase64(NewGUID()) + ":abc",
       S + ":FOLDERS:START:" + G,
       GUIDToString(group) + ":CHAT:bob",
       S + ":FOLDERS:END:" + G});
  // Only "list end" survives: the list start handler threw, and every malformed line before it was
  // dropped.
  EXPECT_THAT(Events(), ElementsAre("list end"));
  // The folder line whose name field fails to decode adds no record.
  EXPECT_EQ(client.Folders.Count(), 0u);
  // A bare SESSION with no field leaves the session text as it was.
  EXPECT_EQ(client.SessionText, S);
  EXPECT_TRUE(Sent().empty());
  // Each dropped line is reported, with its reason.
  const std::vector<std::string> errors = log.At(TLogLevel::Error);
  // Six dropped lines: the ERR, the bare SESSION, the short DOCUMENT, the bad FOLDER, the throwing
  // list start and the CHAT without text, so index 4 is the handler's failure.
  ASSERT_EQ(errors.size(), 6u);
  EXPECT_EQ(errors[0], "A line from the server was dropped: nope");
  EXPECT_EQ(errors[4], "A line from the server was dropped: handler failed");
  // The sink is a local about to be destroyed, so the client must stop pointing at it.
  client.Log.Sink = nullptr;
}

TEST_F(ClientSessionTest, AThrowingStatusHandlerDoesNotEscapeTheConnectNotification) {
  // A status handler that throws during the connect notification must not stop the connection from
  // counting as made.
  client.OnStatus = [](TMerovixClient*, const std::string&) { throw std::runtime_error("owner failed"); };
  client.SetActive(true);
  EXPECT_NO_THROW(transport.RunPending());
  EXPECT_TRUE(client.Connected());
}

TEST_F(ClientSessionTest, LinesSplitAcrossChunksAreProcessedOnceWhole) {
  // With three-byte reads every line arrives in several pieces, so the client must buffer partial
  // lines and act only on complete ones.
  transport.SetChunkSize(3);
  client.SetActive(true);
  transport.RunPending();
  // The empty line in the middle produces nothing.
  Say({"SESSION:" + sessionText, sessionText + ":LOGIN:" + GUIDToBase64(user) + ":" + GUIDToBase64(group),
       "", GUIDToString(group) + ":CHAT:bob:" + Base64Encode("hi")});
  EXPECT_EQ(client.GroupID, group);
  // Five lines: the three answering SESSION and the two answering LOGIN.
  EXPECT_EQ(Sent().size(), 5u);
  EXPECT_THAT(Events(), ElementsAre("status Connected.", "login " + GUIDToString(session) + " " +
                                                             GUIDToString(user) + " " + GUIDToString(group),
                                    "chat " + GUIDToString(group) + " bob hi"));
}

TEST_F(ClientSessionTest, HandlerRunningTheLoopSeesLaterLinesOnceAndInOrder) {
  LogIn();
  const std::string G = GUIDToString(group);
  std::vector<std::string> texts;
  client.OnChat = [&](const TGUID&, const std::string&, const std::string& text) {
    texts.push_back(text);
    if (text == "1") {
      // While handling "1" the peer sends "3", which arrives after "2" is already buffered.
      peer->Send(G + ":CHAT:b:" + Base64Encode("3") + "\r\n");
      transport.RunPending();  // the next lines are handled inside this handler
    }
  };
  Say({G + ":CHAT:b:" + Base64Encode("1"), G + ":CHAT:b:" + Base64Encode("2")});
  // The nested loop handles "2" then "3"; when the handler returns, the outer processing must not
  // handle "2" a second time.
  EXPECT_THAT(texts, ElementsAre("1", "2", "3"));
}

TEST_F(ClientSessionTest, SetActiveOnlyActsOnAChange) {
  LogIn();
  // Turning on an already connected client does nothing; accepts counts connections the server
  // accepted.
  client.SetActive(true);
  transport.RunPending();
  EXPECT_EQ(accepts, 1) << "no second connection while connected";

  const std::string S = sessionText, G = GUIDToBase64(group);
  Say({S + ":FOLDER:" + G + ":" + G + ":" + GUIDToBase64(NewGUID()) + ":" + Base64Encode("f"),
       S + ":DOCUMENT:" + G + ":" + G + ":" + GUIDToBase64(NewGUID()) + ":" + Base64Encode("d")});
  ASSERT_EQ(client.Folders.Count(), 1u);

  // Turning off while connected clears folders and documents at once, before the loop runs; the
  // server sees the disconnect only after RunPending.
  client.SetActive(false);
  EXPECT_EQ(client.Folders.Count(), 0u);
  EXPECT_EQ(client.Documents.Count(), 0u);
  transport.RunPending();
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(serverSideDisconnects, 1);
  EXPECT_EQ(client.SessionText, S) << "the last session's values stay";
  EXPECT_EQ(client.GroupID, group);

  // Off while not connected: the lists keep their contents.
  client.Folders.AddFolderInfo(NullGUID, NewGUID(), "kept", nullptr);
  client.SetActive(false);
  EXPECT_EQ(client.Folders.Count(), 1u);

  // And a new connection works as the first did.
  client.SetActive(true);
  transport.RunPending();
  EXPECT_TRUE(client.Connected());
  EXPECT_EQ(accepts, 2);
}

TEST_F(ClientSessionTest, TheFarEndClosingOnlyClearsConnected) {
  LogIn();
  // With no OnConnectionLost set, the far end closing only clears Connected and raises no event.
  peer->Close();
  transport.RunPending();
  EXPECT_FALSE(client.Connected());
  EXPECT_TRUE(Events().empty());
}

TEST_F(ClientSessionTest, AFailedConnectionStaysSilent) {
  const uint16_t port = server->Port();
  // Destroying the server leaves its port with no listener, so the attempt is refused.
  server.reset();  // nothing listens there any more
  client.Port = port;
  client.SetActive(true);
  transport.RunPending();
  EXPECT_FALSE(client.Connected());
  EXPECT_TRUE(Events().empty());

  // The reserved .invalid top-level domain never resolves, so the lookup fails.
  client.Host = "no.such.host.invalid";
  client.SetActive(true);
  transport.RunPending();
  EXPECT_FALSE(client.Connected());

  client.Host = "localhost";
  // Ports outside 1 to 65535 fail before any connection is tried; without connection events none
  // of these failures report anything.
  for (int32_t bad : {0, -1, 70000}) {
    client.Port = bad;
    client.SetActive(true);
    transport.RunPending();
    EXPECT_FALSE(client.Connected());
  }
  EXPECT_TRUE(Events().empty());
}

// With the two connection events set, the owner hears of every attempt that
// fails and every connection it did not end itself, once and from the loop.
class ClientConnectionEndTest : public ClientSessionTest {
 protected:
  // Both connection-end handlers write into the fixture's event list, as "failed" plus the reason
  // and "lost".
  void SetUp() override {
    ClientSessionTest::SetUp();
    client.OnConnectFailed = [this](TMerovixClient* s, const std::string& reason) { Log(s, "failed " + reason); };
    client.OnConnectionLost = [this](TMerovixClient* s) { Log(s, "lost"); };
  }
};

TEST_F(ClientConnectionEndTest, FailedAttemptsSayWhyFromTheLoop) {
  const uint16_t port = server->Port();
  server.reset();
  struct Case {
    std::string host;
    int32_t port;
    std::string event;
  };
  // Each case pairs a host and port with the exact failure text expected: refused, unresolved, and
  // a port on either side of the valid range.
  const std::vector<Case> cases = {
      {"localhost", port, "failed Connection refused"},
      {"no.such.host.invalid", port, "failed Host not found"},
      {"localhost", 0, "failed the port 0 is outside 1 to 65535"},
      {"localhost", 70000, "failed the port 70000 is outside 1 to 65535"},
  };
  for (const Case& c : cases) {
    client.Host = c.host;
    client.Port = c.port;
    client.SetActive(true);
    // Even failures detected at once, such as a bad port, are reported only when the loop runs.
    EXPECT_TRUE(Events().empty()) << "never from inside SetActive";
    transport.RunPending();
    EXPECT_FALSE(client.Connected());
    EXPECT_THAT(Events(), ElementsAre(c.event)) << c.host << ":" << c.port;
  }
}

TEST_F(ClientConnectionEndTest, TheFarEndClosingIsALoss) {
  LogIn();
  // The same close that was silent before now raises exactly one "lost" event.
  peer->Close();
  transport.RunPending();
  EXPECT_FALSE(client.Connected());
  EXPECT_THAT(Events(), ElementsAre("lost"));
}

TEST_F(ClientConnectionEndTest, WhatTheOwnerEndsItselfIsNeitherFailureNorLoss) {
  LogIn();
  // The owner's own disconnect raises neither "failed" nor "lost".
  client.SetActive(false);
  transport.RunPending();
  EXPECT_FALSE(client.Connected());

  // An attempt abandoned, and a refused port replaced by a good one at once.
  client.SetActive(true);
  client.SetActive(false);
  client.Port = 0;
  client.SetActive(true);
  client.Port = server->Port();
  client.SetActive(true);
  transport.RunPending();
  EXPECT_TRUE(client.Connected());
  EXPECT_THAT(Events(), ElementsAre("status Connected."));

  // A client destroyed while connected or while its port is refused.
  {
    // A second client on the same transport, destroyed while connected; its loss handler fails the
    // test if it ever fires.
    TMerovixClient other(transport);
    other.Port = server->Port();
    other.Host = "127.0.0.1";
    other.OnConnectionLost = [](TMerovixClient*) { FAIL() << "a loss after destruction"; };
    other.SetActive(true);
    transport.RunPending();
    ASSERT_TRUE(other.Connected());
  }
  {
    // This client's bad-port failure is still pending in the loop when it is destroyed; the
    // RunPending after both scopes must deliver nothing from either.
    TMerovixClient other(transport);
    other.Port = -1;
    other.OnConnectFailed = [](TMerovixClient*, const std::string&) { FAIL() << "a failure after destruction"; };
    other.SetActive(true);
  }
  transport.RunPending();
  EXPECT_TRUE(Events().empty());
}

TEST_F(ClientConnectionEndTest, AThrowingHandlerStaysInTheClient) {
  // A loss handler that throws must not escape the loop.
  client.OnConnectionLost = [](TMerovixClient*) { throw std::runtime_error("owner failed"); };
  LogIn();
  peer->Close();
  EXPECT_NO_THROW(transport.RunPending());
  EXPECT_FALSE(client.Connected());
}

TEST_F(ClientSessionTest, SetActiveOffAbandonsAnAttemptUnderWay) {
  client.SetActive(true);
  // Turning off before the loop completes the connect abandons the attempt entirely.
  client.SetActive(false);
  transport.RunPending();
  EXPECT_FALSE(client.Connected());
  EXPECT_TRUE(Events().empty()) << "no \"Connected.\" for an abandoned attempt";
}

TEST_F(ClientSessionTest, ClosingInsideAHandlerDropsTheLinesStillBuffered) {
  LogIn();
  // The shutdown handler disconnects the client, so the CHAT line in the same chunk is never
  // delivered.
  client.OnShutdown = [&](TMerovixClient* c) { c->SetActive(false); };
  const std::string G = GUIDToString(group);
  Say({G + ":SHUTDOWN", G + ":CHAT:bob:" + Base64Encode("late")});
  EXPECT_TRUE(Events().empty());
  EXPECT_FALSE(client.Connected());
}

TEST_F(ClientSessionTest, DestroyingAConnectedClientIsQuiet) {
  LogIn();
  {
    // Destroyed before the loop completes its connect; the status handler failing the test shows
    // no notification arrives afterwards.
    TMerovixClient other(transport);
    other.Port = server->Port();
    other.Host = "127.0.0.1";
    other.OnStatus = [](TMerovixClient*, const std::string&) { FAIL() << "notified after destruction"; };
    other.SetActive(true);
  }
  transport.RunPending();
  {
    TMerovixClient other(transport);
    other.Port = server->Port();
    other.Host = "127.0.0.1";
    other.SetActive(true);
    transport.RunPending();
    ASSERT_TRUE(other.Connected());
  }
  transport.RunPending();
  // At least one, not exactly one, because the first client, gone before the loop ran, need not
  // have reached the server.
  EXPECT_GE(serverSideDisconnects, 1);
}

// What listens on the port may be no share at all (a web server says nothing
// until asked): an attempt without a banner ends as a failed one.
TEST_F(ClientConnectionEndTest, APeerThatSendsNoBannerIsNotAMerovixShare) {
  Connect();
  Events();
  // One millisecond short of kBannerTimeoutMs nothing happens and the connection stays open.
  transport.Advance(TMerovixClient::kBannerTimeoutMs - 1);
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(client.Connected());
  // The last millisecond fires the timeout; the loop then closes the connection and reports one
  // failure.
  transport.Advance(1);
  transport.RunPending();
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(serverSideDisconnects, 1);
  const std::vector<std::string> said = Events();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_THAT(said[0], ::testing::StartsWith("failed it is not a Merovix share"));

  // A server's banner (or session) ends the wait.
  LogIn();
  transport.Advance(TMerovixClient::kBannerTimeoutMs * 3);
  transport.RunPending();
  EXPECT_TRUE(client.Connected());
  EXPECT_TRUE(Events().empty());
}

// A server that turns the peer away says why in its error line; the loss of
// the connection that follows is no news beside it.
TEST_F(ClientConnectionEndTest, TheRefusalBeforeTheEndIsKnownSoThatOneBoxSaysIt) {
  struct Case {
    std::vector<std::string> lines;
    bool refused;
  };
  // A CONNECT error or a LOGIN error marks the client refused; a later successful LOGIN clears it,
  // and a session alone never sets it.
  const std::vector<Case> cases = {
      {{std::string(kBanner), ErrorLine(kw::Connect, kErrMaxConnections)}, true},
      {{std::string(kBanner), "SESSION:" + sessionText, ErrorLine(kw::Login, kErrLoginFailed)}, true},
      {{std::string(kBanner), "SESSION:" + sessionText, ErrorLine(kw::Login, kErrLoginFailed),
        sessionText + ":LOGIN:" + GUIDToBase64(user) + ":" + GUIDToBase64(group)},
       false},
      {{std::string(kBanner), "SESSION:" + sessionText}, false},
  };
  for (const Case& c : cases) {
    Connect();
    Say(c.lines);
    peer->Close();
    transport.RunPending();
    // RefusedByServer is read after the loss, so the owner can show the server's reason instead of
    // a bare loss.
    EXPECT_EQ(client.RefusedByServer(), c.refused) << c.lines.back();
    // The loss is still reported in every case; the flag only tells the owner it has a better
    // message.
    EXPECT_EQ(Events().back(), "lost");
    client.SetActive(true);  // a new attempt starts without it
    EXPECT_FALSE(client.RefusedByServer());
    // Turning off and draining resets the client and events for the next case.
    client.SetActive(false);
    transport.RunPending();
    Events();
  }
}

// A body that cannot be decoded is told to the owner, who waits for it.
TEST_F(ClientSessionTest, AnUndecodableBodyIsAnErrorNamingTheDocument) {
  LogIn();
  const TGUID document = NewGUID();
  // The document is listed first so the DATA error can name it by its record's name.
  Say(sessionText + ":DOCUMENT:" + GUIDToBase64(group) + ":" + GUIDToBase64(group) + ":" + GUIDToBase64(document) +
      ":" + Base64Encode("main.cpp"));
  Events();
  Sent();
  Say(sessionText + ":DATA:" + GUIDToBase64(document) + ":" + "not*base64!");
  const std::vector<std::string> said = Events();
  ASSERT_EQ(said.size(), 1u);
  // The message starts with the document's name; the reason after the colon is not fixed.
  EXPECT_THAT(said[0], ::testing::StartsWith("error DATA main.cpp could not be read: "));
  EXPECT_TRUE(Sent().empty()) << "no READY for a body never loaded";
}

// Renames and deletes reach every peer as group notices: the records and the
// owner follow; a peer without the two events sees notices of unknown kinds.
TEST_F(ClientSessionTest, RenamedAndDeletedDocumentsAreAnnounced) {
  LogIn();
  const TGUID document = NewGUID();
  Say(sessionText + ":DOCUMENT:" + GUIDToBase64(group) + ":" + GUIDToBase64(group) + ":" + GUIDToBase64(document) +
      ":" + Base64Encode("main.cpp"));
  Events();
  client.OnDocumentRenamed = [this](const TGUID& d, const std::string& name) {
    // The handler reads the stored record's name, which shows the record is renamed before the
    // event fires.
    events.push_back("renamed " + GUIDToString(d) + " " + name + " " + client.Documents.FindDocumentInfo(d)->Name);
  };
  client.OnDocumentDeleted = [this](const TGUID& d, const std::string& name) {
    events.push_back("deleted " + GUIDToString(d) + " " + name);
  };
  // DocumentNoticeLine builds a group notice of the given kind carrying the new name and the
  // document ID.
  Say(DocumentNoticeLine(group, kw::Renamed, "app.cpp", document));
  Say(DocumentNoticeLine(group, kw::Deleted, "app.cpp", document));
  EXPECT_THAT(Events(), ElementsAre("renamed " + GUIDToString(document) + " app.cpp app.cpp",
                                    "deleted " + GUIDToString(document) + " app.cpp"));
  // Without a rename handler no event arrives, yet the record is still renamed.
  client.OnDocumentRenamed = nullptr;
  Say(DocumentNoticeLine(group, kw::Renamed, "b.cpp", document));
  EXPECT_TRUE(Events().empty());
  EXPECT_EQ(client.Documents.FindDocumentInfo(document)->Name, "b.cpp");
}

}  // namespace
}  // namespace merovix::client_test
