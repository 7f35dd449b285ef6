// What a session may do before it logs in, a second login on one connection,
// and the bound on what a peer may leave unprocessed.
#include "collab/Delta.h"
#include "server_test_support.h"

namespace merovix::server_test {
namespace {

// Ann, logged in with the document open, is the witness: whatever the stranger's lines did would
// show as lines written to her, a changed live copy, a store call or a grown subscriber count.
TEST_F(ServerTest, BeforeLoginOnlySubscriptionsAndLoginTakeEffect) {
  accounts.Add("ann", "pw");
  const TGUID share = files.AddFolder(accounts.defaultGroup, "share");
  const TGUID doc = files.AddDocument(share, "a.txt", {"one"});
  RawPeer& a = LoggedIn("ann");
  a.Send(SyncDocumentRefreshLine(share, doc, a.session));
  Run();
  // Advancing the clock by the document pause lets the server finish sending the opened document;
  // the Take on the next line then empties ann's queue, so later checks see only what the stranger
  // caused.
  transport.Advance(TMerovixServer::kDocumentPauseMs);
  a.Take();

  RawPeer& stranger = Connect();
  // Drops the banner and session lines every connection gets on accept.
  stranger.Take();
  const std::string groupEvent = GroupEventName(accounts.defaultGroup);
  stranger.Send(SubscribeLine(groupEvent));
  stranger.Send(SubscribeLine(DocumentEventName(doc)));
  stranger.Send(SyncFoldersRefreshLine(accounts.defaultGroup, stranger.session));
  stranger.Send(SyncDocumentRefreshLine(share, doc, stranger.session));
  stranger.Send(SyncDocumentCreateLine(share, "planted.txt", stranger.session));
  stranger.Send(SyncCommitLine(doc, stranger.session));
  stranger.Send(ChatLine(accounts.defaultGroup, "mallory", "hi"));
  TMXDelta d;
  d.Kind = mxInsert;
  d.LineID = NewGUID();
  ASSERT_TRUE(server->FindDocument(doc)->LineIDAt(0, d.PrevLineID));
  stranger.Send(DeltaLine(doc, d.Encode()));
  Run();
  EXPECT_TRUE(stranger.Take().empty());
  EXPECT_TRUE(a.Take().empty()) << "nothing published";
  EXPECT_EQ(server->FindDocument(doc)->Count(), 1) << "delta not applied";
  // The single LOAD comes from ann's refresh; the stranger's refresh, create and commit reach no
  // store command.
  EXPECT_EQ(files.calls, (std::vector<std::string>{"LOAD"})) << "no store command ran";
  // The one subscriber is ann's, made by her login.
  EXPECT_EQ(server->EventServer().FindEvent(groupEvent).SubscriberCount(), 1u)
      << "a group's event is not a stranger's to subscribe to";
  EXPECT_EQ(server->EventServer().FindEvent(DocumentEventName(doc)).SubscriberCount(), 1u);

  // What is published where it subscribed is not written to it either.
  a.Send(ChatLine(a.group, "ann", "hello"));
  // Ann's copy of the stranger's delta is applied, so the count goes from 1 to 2.
  a.Send(DeltaLine(doc, d.Encode()));
  Run();
  EXPECT_TRUE(stranger.Take().empty());
  EXPECT_EQ(server->FindDocument(doc)->Count(), 2);
  a.Take();

  // Once logged in, it hears its group through the login's subscription
  // (which also hears itself).
  const TGUID bob = accounts.Add("bob", "pw");
  // The login on the stranger's connection answers with the session id it got on connect and adds
  // a second subscriber to the group event.
  EXPECT_EQ(Login(stranger, "bob", "pw"), LoginReplyLine(stranger.session, bob, a.group));
  EXPECT_EQ(server->EventServer().FindEvent(groupEvent).SubscriberCount(), 2u);
  stranger.Send(ChatLine(a.group, "bob", "hi"));
  Run();
  // Bob's chat comes back to him and reaches ann, as any member's chat does.
  EXPECT_EQ(stranger.Take(), std::vector<std::string>{ChatLine(a.group, "bob", "hi")});
  EXPECT_EQ(a.Take(), std::vector<std::string>{ChatLine(a.group, "bob", "hi")});
}

// One connection may change users; the server tracks logins per user, so the earlier user is
// logged out and another connection may then take that name.
TEST_F(ServerTest, ASecondLoginReplacesTheFirst) {
  const TGUID otherGroup = NewGUID();
  const TGUID ann = accounts.Add("ann", "pw");
  const TGUID bob = accounts.Add("bob", "pw", {otherGroup});
  RawPeer& a = LoggedIn("ann");
  const TGUID firstGroup = a.group;
  // Logging in again as the user the connection already has is answered like a first login, not
  // refused as already logged in.
  EXPECT_EQ(Login(a, "ann", "pw"), LoginReplyLine(a.session, ann, firstGroup)) << "its own user again";
  // Becoming bob logs ann out and drops the connection's subscription to her group's event; ann
  // was its only member, so the count falls to 0.
  EXPECT_EQ(Login(a, "bob", "pw"), LoginReplyLine(a.session, bob, otherGroup));
  EXPECT_FALSE(server->IsLoggedIn(ann));
  EXPECT_TRUE(server->IsLoggedIn(bob));
  EXPECT_EQ(server->EventServer().FindEvent(GroupEventName(firstGroup)).SubscriberCount(), 0u);

  RawPeer& other = Connect();
  EXPECT_EQ(Login(other, "ann", "pw"), LoginReplyLine(other.session, ann, firstGroup));
  // Ann is now logged in on `other`, so `a` may not become her again.
  EXPECT_EQ(Login(a, "ann", "pw"), Err("LOGIN", "That user is already logged in."));
  EXPECT_TRUE(server->IsLoggedIn(bob)) << "a refused login keeps the one before";
  // A wrong password is reported as a failed login and also leaves bob logged in.
  EXPECT_EQ(Login(a, "bob", "bad"), Err("LOGIN", "Login Failed. Please check your username and/or your password."));
  EXPECT_TRUE(server->IsLoggedIn(bob));
  // Closing the connection ends only bob's login; ann's, held by `other`, stays.
  a.connection->Close();
  Run();
  EXPECT_FALSE(server->IsLoggedIn(bob));
  EXPECT_TRUE(server->IsLoggedIn(ann));
}

TEST_F(ServerTest, DefaultBoundsOnUnprocessedInput) {
  // 64 KiB before login, 64 MiB once logged in.
  EXPECT_EQ(server->MaxPendingBeforeLogin, 64u * 1024);
  EXPECT_EQ(server->MaxPendingLoggedIn, 64u * 1024 * 1024);
}

TEST_F(ServerTest, APeerHoldingTooMuchWithoutALineEndIsDisconnected) {
  accounts.Add("ann", "pw");
  RawPeer& stranger = Connect();
  RawPeer& within = Connect();
  // Each peer sends exactly 64 KiB with no line end, which is still within the bound; one more
  // byte puts the stranger over it.
  stranger.connection->Send(std::string(64 * 1024, 'x'));
  within.connection->Send(std::string(64 * 1024, 'x'));
  Run();
  EXPECT_FALSE(stranger.disconnected) << "64 KiB is still allowed";
  stranger.connection->Send("y");
  Run();
  EXPECT_TRUE(stranger.disconnected);
  EXPECT_FALSE(within.disconnected);
  // Only `within` is left.
  EXPECT_EQ(server->SessionCount(), 1u);

  // Complete lines do not count; a logged-in session has the larger bound.
  server->MaxPendingLoggedIn = 256 * 1024;
  server->MaxConnections = -1;
  RawPeer& a = LoggedIn("ann");
  // Eight complete 60 KiB lines are 480 KiB in all, above 256 KiB, yet nothing is cut because
  // finished lines are not held.
  for (int i = 0; i < 8; ++i) a.Send(std::string(60 * 1024, 'x'));
  // 200 KiB without a line end stays under 256 KiB; the 60 KiB more sent next make 260 KiB, which
  // is over it.
  a.connection->Send(std::string(200 * 1024, 'x'));
  Run();
  EXPECT_FALSE(a.disconnected);
  a.connection->Send(std::string(60 * 1024, 'x'));
  Run();
  EXPECT_TRUE(a.disconnected);
  // Being disconnected for the bound also ends the login.
  EXPECT_FALSE(server->IsLoggedIn(a.user));
}

}  // namespace
}  // namespace merovix::server_test
