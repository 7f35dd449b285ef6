// Accepting, the connection limit, login, subscriptions, publications,
// shutdown and disconnect.
#include "server_test_support.h"

namespace merovix::server_test {
namespace {

TEST_F(ServerTest, AcceptSendsTheBannerThenASessionId) {
  RawPeer& peer = Connect();
  ASSERT_EQ(peer.lines.size(), 2u);
  EXPECT_EQ(peer.lines[0], "MEROVIXSERVER:VERSION:1.0");
  // Each connection gets a non-null session id of its own.
  EXPECT_EQ(peer.lines[1], SessionLine(peer.session));
  EXPECT_FALSE(peer.session.IsNull());
  EXPECT_NE(Connect().session, peer.session);
}

// One row of the parameter table: the limit, how many peers connect, and how many of the last are
// refused.
struct LimitCase {
  int32_t max;
  int connections;
  int refused;  // how many of the last connections get the CONNECT error
};

class ConnectionLimit : public ServerTest, public ::testing::WithParamInterface<LimitCase> {};

// The places are the members': each peer logs in before the next one comes.
TEST_P(ConnectionLimit, ConnectionsOverTheLimitGetTheConnectErrorAndAreClosed) {
  // served = connections - refused; for {2, 3, 1} two peers log in and the third is refused.
  server->MaxConnections = GetParam().max;
  const int served = GetParam().connections - GetParam().refused;
  for (int i = 0; i < GetParam().connections; ++i) {
    accounts.Add("user" + std::to_string(i), "pw");
    RawPeer& peer = Connect();
    if (i < served) {
      EXPECT_NE(Login(peer, "user" + std::to_string(i), "pw").find(":LOGIN:"), std::string::npos);
    }
  }
  for (int i = 0; i < GetParam().connections; ++i) {
    RawPeer& peer = *peers[i];
    // A served peer has banner, session line and login reply (3); a refused one has banner and the
    // CONNECT error (2).
    ASSERT_EQ(peer.lines.size(), i < served ? 3u : 2u) << i;
    EXPECT_EQ(peer.lines[0], std::string(kBanner));
    if (i < served) {
      EXPECT_EQ(peer.lines[1].rfind("SESSION:", 0), 0u) << i;
      EXPECT_FALSE(peer.disconnected) << i;
    } else {
      EXPECT_EQ(peer.lines[1], Err("CONNECT", "Maximum number of connections exceeded.")) << i;
      EXPECT_TRUE(peer.disconnected) << i;
    }
  }
  EXPECT_EQ(server->SessionCount(), static_cast<size_t>(served));
}

// {0, 1, 1}: a limit of 0 refuses even the first connection; {-1, 5, 0}: -1 means no limit.
INSTANTIATE_TEST_SUITE_P(Limits, ConnectionLimit,
                         ::testing::Values(LimitCase{2, 3, 1}, LimitCase{1, 2, 1}, LimitCase{-1, 5, 0},
                                           LimitCase{0, 1, 1}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                           const int limit = info.param.max;
                           // Names the cases Max2, Max1, NoLimit and Max0.
                           return (limit < 0 ? "NoLimit" : "Max" + std::to_string(limit));
                         });

TEST_F(ServerTest, AFreedPlaceCanBeTakenAgain) {
  RawPeer& first = Connect();
  Connect();
  first.connection->Close();
  Run();
  // After the close, the new connection gets a session line, not the CONNECT error.
  EXPECT_EQ(Connect().lines.at(1).rfind("SESSION:", 0), 0u);
}

TEST_F(ServerTest, LoginRepliesWithUserAndGroupOrTheDefaultGroup) {
  const TGUID team = NewGUID();
  const TGUID ann = accounts.Add("ann", "secret", {team});
  const TGUID bob = accounts.Add("bob", "pw");
  RawPeer& a = Connect();
  // A user with a group gets that group in the reply; one without gets the default group.
  EXPECT_EQ(Login(a, "ann", "secret"), LoginReplyLine(a.session, ann, team));
  RawPeer& b = Connect();
  EXPECT_EQ(Login(b, "bob", "pw"), LoginReplyLine(b.session, bob, accounts.defaultGroup));
  EXPECT_TRUE(server->IsLoggedIn(ann));
  EXPECT_TRUE(server->IsLoggedIn(bob));
}

TEST_F(ServerTest, LoginFailuresAndUsersAlreadyLoggedIn) {
  accounts.Add("ann", "secret");
  RawPeer& a = Connect();
  const std::string failed = Err("LOGIN", "Login Failed. Please check your username and/or your password.");
  EXPECT_EQ(Login(a, "ann", "wrong"), failed);
  EXPECT_EQ(Login(a, "nobody", "secret"), failed);
  // Two failures leave the session open, and the right password then logs in.
  EXPECT_EQ(Login(a, "ann", "secret").find("ERR"), std::string::npos) << "the session stays open for another try";

  RawPeer& b = Connect();
  EXPECT_EQ(Login(b, "ann", "secret"), Err("LOGIN", "That user is already logged in."));
  // A wrong password is reported as a failed login even for a user who is logged in elsewhere.
  EXPECT_EQ(Login(b, "ann", "wrong"), failed) << "a wrong password never counts as logged in";
  // A name with a space shifts the fields: the login fails.
  b.Send("LOGIN:" + GUIDToBase64(b.session) + ":an n:" + Base64Encode(PasswordDigest("secret")));
  AwaitAnswer(b);
  EXPECT_EQ(b.Take(), std::vector<std::string>{failed});
}

TEST_F(ServerTest, AfterADisconnectTheSameUserCanLogInAgain) {
  accounts.Add("ann", "pw");
  RawPeer& a = LoggedIn("ann");
  a.connection->Close();
  Run();
  EXPECT_EQ(server->SessionCount(), 0u);
  EXPECT_FALSE(server->IsLoggedIn(a.user));
  RawPeer& again = Connect();
  EXPECT_EQ(Login(again, "ann", "pw"), LoginReplyLine(again.session, a.user, a.group));
}

TEST_F(ServerTest, SubscribingTwiceMakesOneSubscriptionAndUnsubscribingTwiceIsHarmless) {
  accounts.Add("ann", "pw");
  RawPeer& a = LoggedIn("ann");
  // Looked up each time: an event nobody subscribes to any more is freed.
  auto subscribers = [&] { return server->EventServer().FindEvent("topic").SubscriberCount(); };
  // Event names match without regard to case, so the second subscription adds nothing.
  a.Send("+topic");
  a.Send("+TOPIC");
  Run();
  EXPECT_EQ(subscribers(), 1u);
  // Unsubscribing under a third spelling removes the one subscription.
  a.Send("-Topic");
  Run();
  EXPECT_EQ(subscribers(), 0u);
  // Unsubscribing from an event that is no longer there has no effect and no reply.
  a.Send("-topic");
  Run();
  EXPECT_EQ(subscribers(), 0u);
  EXPECT_TRUE(a.Take().empty());
}

TEST_F(ServerTest, PublicationsReachOtherSubscribersOnlyFromSubscribedSessions) {
  accounts.Add("ann", "pw");
  accounts.Add("bob", "pw");
  RawPeer& a = LoggedIn("ann");
  RawPeer& b = LoggedIn("bob");
  b.Send("+News");
  Run();
  // A publication from a session not subscribed to the event goes nowhere.
  a.Send("news:not subscribed");
  Run();
  EXPECT_TRUE(b.Take().empty());
  a.Send("+NEWS");
  // Only the first colon separates the event from the payload, so "hello:world" arrives whole.
  a.Send("news:hello:world");
  Run();
  EXPECT_EQ(b.Take(), std::vector<std::string>{"News:hello:world"}) << "name as first spelled, payload whole";
  EXPECT_TRUE(a.Take().empty()) << "a peer's own subscription does not echo";

  // "SYNC" is never published on, and a LOGIN line is relayed only to
  // subscribers of "LOGIN" (the sender's re-login is answered as usual).
  b.Send("+SYNC");
  a.Send("+SYNC");
  // A SYNC line is not published, even though both are subscribed to SYNC.
  a.Send("SYNC:READY:x");
  b.Send("+LOGIN");
  a.Send("+LOGIN");
  Run();
  EXPECT_TRUE(b.Take().empty());
  // Ann logs in again on the same connection; the line is relayed to bob's LOGIN subscription.
  Login(a, "ann", "pw");
  const std::vector<std::string> relayed = b.Take();
  ASSERT_EQ(relayed.size(), 1u);
  EXPECT_EQ(relayed[0].rfind("LOGIN:" + GUIDToBase64(a.session) + ":ann:", 0), 0u);
}

TEST_F(ServerTest, ChatReachesTheWholeGroupSenderIncluded) {
  const TGUID otherGroup = NewGUID();
  accounts.Add("ann", "pw");
  accounts.Add("bob", "pw");
  accounts.Add("cid", "pw", {otherGroup});
  // No connection limit, so three members can be logged in.
  server->MaxConnections = -1;
  RawPeer& a = LoggedIn("ann");
  RawPeer& b = LoggedIn("bob");
  RawPeer& c = LoggedIn("cid");
  const std::string chat = ChatLine(a.group, "ann", "hello there");
  a.Send(chat);
  a.Send(ChatTypingLine(a.group, "ann"));
  Run();
  const std::vector<std::string> expected{chat, ChatTypingLine(a.group, "ann")};
  // Both the chat and the typing line reach the sender as well as bob.
  EXPECT_EQ(a.Take(), expected);
  EXPECT_EQ(b.Take(), expected);
  EXPECT_TRUE(c.Take().empty()) << "another group hears nothing";
  // Cid's publication on ann's group event goes nowhere, since his login subscribed him only to
  // his own group's.
  c.Send(chat);  // not subscribed to that group's event
  Run();
  EXPECT_TRUE(a.Take().empty());
}

TEST_F(ServerTest, LinesSplitAcrossChunksAreProcessedOnceInOrder) {
  accounts.Add("ann", "pw");
  // Input arrives three bytes at a time, so lines are split across many reads.
  transport.SetChunkSize(3);
  RawPeer& a = Connect();
  const TGUID folder = files.AddFolder(accounts.defaultGroup, "share");
  // Subscribe, login and folders refresh in one send, separated by CRLF.
  a.Send(SubscribeLine("SYNC") + "\r\n" + LoginLine(a.session, "ann", Base64Encode(PasswordDigest("pw"))) +
         "\r\n" + SyncFoldersRefreshLine(accounts.defaultGroup));
  Run();
  std::vector<std::string> got = a.Take();
  // Banner, session, login reply, then the folders answer: start, the one folder, end.
  ASSERT_EQ(got.size(), 6u);
  // The reply begins with the session id as Base64 text, so ":LOGIN:" is found right after it.
  EXPECT_EQ(got[2].find(":LOGIN:"), 24u);
  EXPECT_EQ(got[4], FolderLine(a.session, accounts.defaultGroup, accounts.defaultGroup, folder, "share"));
}

TEST_F(ServerTest, AFailingLineIsDroppedAndTheNextOneProcessed) {
  accounts.Add("ann", "pw");
  RawPeer& a = LoggedIn("ann");
  // Four bad lines, the last an empty one; each is dropped and processing goes on with the next.
  a.Send("SYNC:FOLDERS:REFRESH:abc");  // not Base64 of a valid length
  a.Send("SYNC:FOLDERS");              // too few fields
  a.Send("LOGIN:x");
  a.Send("");
  a.Send(SyncFoldersRefreshLine(a.group));
  Run();
  const std::vector<std::string> got = a.Take();
  // Only the valid refresh is answered.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], FoldersStartLine(a.session, a.group));
  EXPECT_EQ(got[1], FoldersEndLine(a.session, a.group));
}

TEST_F(ServerTest, ShutdownIsAnnouncedToEveryLoggedInSessionOfTheGroup) {
  const TGUID otherGroup = NewGUID();
  accounts.Add("ann", "pw");
  accounts.Add("bob", "pw");
  accounts.Add("cid", "pw", {otherGroup});
  server->MaxConnections = -1;
  RawPeer& a = LoggedIn("ann");
  RawPeer& b = LoggedIn("bob");
  RawPeer& c = LoggedIn("cid");
  RawPeer& stranger = Connect();
  // The stranger subscribes to ann's group event without having logged in.
  stranger.Send(SubscribeLine(GroupEventName(a.group)));
  Run();
  stranger.Take();
  // Groups with a logged-in member: ann's and bob's group, then cid's.
  EXPECT_EQ(server->LoggedInGroups(), (std::vector<TGUID>{a.group, otherGroup}));
  server->AnnounceShutdown(a.group);
  Run();
  // Ann and bob, logged in to the group, each get the shutdown line; cid, in another group, and
  // the stranger do not.
  EXPECT_EQ(a.Take(), std::vector<std::string>{ShutdownLine(a.group)});
  EXPECT_EQ(b.Take(), std::vector<std::string>{ShutdownLine(a.group)});
  EXPECT_TRUE(c.Take().empty());
  EXPECT_TRUE(stranger.Take().empty());
  EXPECT_EQ(server->EventServer().FindEvent(GroupEventName(a.group)).SubscriberCount(), 2u)
      << "the announcing subscriber is gone again (and the stranger never had one)";
}

TEST_F(ServerTest, DisconnectDropsEverySubscriptionAndTheLogin) {
  accounts.Add("ann", "pw");
  RawPeer& a = LoggedIn("ann");
  // An extra subscription, to check that the disconnect removes it as well.
  a.Send("+extra");
  Run();
  TSimpleEventServer& events = server->EventServer();
  EXPECT_EQ(events.FindEvent(GroupEventName(a.group)).SubscriberCount(), 1u);
  a.connection->Close();
  Run();
  // Besides the group event, the SYNC, extra and session-id events lose their subscriber too.
  for (const char* name : {"SYNC", "extra"}) EXPECT_EQ(events.FindEvent(name).SubscriberCount(), 0u) << name;
  EXPECT_EQ(events.FindEvent(GroupEventName(a.group)).SubscriberCount(), 0u);
  EXPECT_EQ(events.FindEvent(GUIDToBase64(a.session)).SubscriberCount(), 0u);
  EXPECT_TRUE(server->LoggedInGroups().empty());
}

TEST_F(ServerTest, SetActiveOffClosesEveryConnection) {
  accounts.Add("ann", "pw");
  RawPeer& a = LoggedIn("ann");
  RawPeer& b = Connect();
  // Turning the server off stops listening at once; the connections close on the next Run.
  server->SetActive(false);
  EXPECT_FALSE(server->Active());
  EXPECT_EQ(server->ListeningPort(), 0);
  Run();
  EXPECT_TRUE(a.disconnected);
  EXPECT_TRUE(b.disconnected);
  EXPECT_EQ(server->SessionCount(), 0u);
  EXPECT_FALSE(server->IsLoggedIn(a.user));
}

TEST_F(ServerTest, APortThatCannotBeUsedLeavesTheServerInactive) {
  // A second server on the same transport, store and accounts.
  TMerovixServer second(transport, files, accounts);
  // The port the first server already listens on.
  second.Port = server->ListeningPort();
  EXPECT_THROW(second.SetActive(true), ETransportError);
  EXPECT_FALSE(second.Active());
  // 70000 is above the highest TCP port, 65535.
  second.Port = 70000;
  EXPECT_THROW(second.SetActive(true), ETransportError);
  EXPECT_FALSE(second.Active());
}

}  // namespace
}  // namespace merovix::server_test
