// What a peer may do once it has logged in, and no more: only its own
// group's folders, documents and event; only its own name on chat lines
// and typing notices; never the server's shutdown notice; a document's
// changes only through opening it; password guessing slowed across
// connections; strangers that cannot keep members out; bounds on what a
// session and all the live copies may take; commits that follow each other
// written once; server-made deltas in UTC; a refused open answered.
#include <cstdlib>
#include <ctime>

#include "collab/Delta.h"
#include "collab/MessagingManager.h"
#include "server_test_support.h"

namespace merovix::server_test {
namespace {

std::string ToLowerASCII(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

size_t Count(const RecordingLogSink& log, std::string_view text) {
  return static_cast<size_t>(std::count_if(log.messages.begin(), log.messages.end(),
                                           [&](const auto& m) { return m.second.find(text) != std::string::npos; }));
}

const std::string kFailed = Err("LOGIN", "Login Failed. Please check your username and/or your password.");

class AuthorityTest : public TwoMembersTest {
 protected:
  void SetUp() override {
    TwoMembersTest::SetUp();
    otherGroup = NewGUID();
    accounts.Add("eve", "pw", {otherGroup});
  }
  // A change of a free row that the server takes: a highlight.
  std::string Highlight(RawPeer& peer, int row) {
    TMXDelta d;
    d.Kind = mxChange;
    d.DocumentID = doc;
    EXPECT_TRUE(server->FindDocument(doc)->LineIDAt(row, d.LineID));
    d.Text = server->FindDocument(doc)->GetText(row);
    d.NewType = qlHighlighted;
    d.UserID = peer.user;
    return DeltaLine(doc, d.Encode());
  }
  // A fresh connection that logs in with the password; the answer.
  std::string Attempt(const std::string& name, const std::string& password, int64_t* answeredAfterMs = nullptr) {
    RawPeer& peer = Connect();
    peer.Take();
    const int64_t sent = transport.NowMs();
    peer.Send(LoginLine(peer.session, name, Base64Encode(PasswordDigest(password))));
    AwaitAnswer(peer, 120000);
    if (answeredAfterMs) *answeredAfterMs = transport.NowMs() - sent;
    const std::vector<std::string> answer = peer.Take();
    peer.connection->Close();
    Run();
    return answer.size() == 1 ? answer[0] : "<" + std::to_string(answer.size()) + " lines>";
  }

  TGUID otherGroup;
};

// Eve belongs to another group: naming the first group's ids gets her
// nothing, and every attempt is logged.
TEST_F(AuthorityTest, APeerOfAnotherGroupReachesNothingOfTheFirstGroup) {
  RawPeer& ann = LoggedIn("ann");
  Request(ann, doc);
  ann.Take();
  RawPeer& eve = LoggedIn("eve");
  ASSERT_EQ(eve.group, otherGroup);
  files.calls.clear();
  const std::string group = GroupEventName(accounts.defaultGroup);
  eve.Send(SubscribeLine(group));
  eve.Send(SubscribeLine(ToLowerASCII(group)));
  eve.Send(SubscribeLine(DocumentEventName(doc)));
  eve.Send(SyncFoldersRefreshLine(accounts.defaultGroup, eve.session));
  eve.Send(SyncFoldersRefreshLine(share, eve.session));
  eve.Send(SyncDocumentRefreshLine(share, doc, eve.session));
  eve.Send(SyncCommitLine(doc, eve.session));
  eve.Send(SyncDocumentCreateLine(share, "planted.txt", eve.session));
  eve.Send(SyncDocumentRenameLine(doc, "moved.cpp", eve.session));
  eve.Send(SyncDocumentDeleteLine(doc, eve.session));
  eve.Send(ChatLine(accounts.defaultGroup, "eve", "hello"));
  eve.Send(Highlight(eve, 0));
  Run();
  transport.Advance(1000);
  // Opening, creating, renaming and deleting are answered as for ids that
  // name nothing at all.
  EXPECT_EQ(eve.Take(), (std::vector<std::string>{
                            ErrorLine(DocumentEventName(doc),
                                      std::string(kErrCannotOpen) + "it is no longer in the shared folder."),
                            ErrorLine(kw::Create, kErrFolderGone),
                            ErrorLine(kw::Rename, kErrDocumentGone),
                            ErrorLine(kw::Delete, kErrDocumentGone),
                        }));
  EXPECT_TRUE(ann.Take().empty());
  EXPECT_TRUE(files.calls.empty()) << files.calls.front();
  EXPECT_EQ(server->EventServer().FindEvent(group).SubscriberCount(), 1u);
  EXPECT_EQ(server->EventServer().FindEvent(DocumentEventName(doc)).SubscriberCount(), 1u);
  EXPECT_EQ(server->FindDocument(doc)->FindLock(server->FindDocument(doc)->LockAt(0)->LineID)->LockType, qlNone);
  EXPECT_TRUE(log.Mentions("(eve): listing " + GUIDToString(accounts.defaultGroup) +
                           " refused: it is not in the group of the session."));
  EXPECT_TRUE(log.Mentions("(eve): opening " + GUIDToString(doc) + " refused"));
  EXPECT_TRUE(log.Mentions("(eve): subscription to \"" + group + "\" refused"));

  // Her own group holds nothing here; ann's listing is untouched.
  eve.Send(SyncFoldersRefreshLine(otherGroup, eve.session));
  Run();
  EXPECT_EQ(eve.Take(), (std::vector<std::string>{FoldersStartLine(eve.session, otherGroup),
                                                  FoldersEndLine(eve.session, otherGroup)}));
  ann.Send(SyncFoldersRefreshLine(accounts.defaultGroup, ann.session));
  Run();
  EXPECT_EQ(ann.Take().size(), 4u) << "start, the folder, its document, end";
}

TEST_F(AuthorityTest, OnlyTheServerAnnouncesShutdownAndEachSpeaksOnlyUnderItsOwnName) {
  RawPeer& ann = LoggedIn("ann");
  RawPeer& bob = LoggedIn("bob");
  const TGUID g = ann.group;
  const std::string lowerGroup = ToLowerASCII(GroupEventName(g));
  struct Case {
    std::string line;
    bool relayed;
  };
  const std::vector<Case> cases{
      {ShutdownLine(g), false},
      {GroupEventName(g) + ":shutdown", false},
      {lowerGroup + ":SHUTDOWN", false},
      {ChatLine(g, "ann", "I quit"), false},
      {ChatTypingLine(g, "ann"), false},
      {ChatStoppedLine(g, "ann"), false},
      {"sync:" + ChatLine(g, "bob", "everyone on SYNC"), false},
      {ChatLine(g, "bob", "hello"), true},
      {ChatTypingLine(g, "bob"), true},
      {ChatStoppedLine(g, "bob"), true},
  };
  for (const Case& c : cases) {
    bob.Send(c.line);
    Run();
    EXPECT_EQ(ann.Take().size(), c.relayed ? 1u : 0u) << c.line;
    EXPECT_EQ(bob.Take().size(), c.relayed ? 1u : 0u) << c.line;
  }
  EXPECT_TRUE(log.Mentions("(bob): refused to relay"));
  EXPECT_TRUE(log.Mentions(": only the server announces its shutdown."));
  EXPECT_TRUE(log.Mentions(": it speaks as \"ann\"."));

  server->AnnounceShutdown(g);
  Run();
  EXPECT_EQ(ann.Take(), std::vector<std::string>{ShutdownLine(g)});
}

// A bare subscription to a document's event is no way around opening it.
TEST_F(AuthorityTest, ADocumentIsHeardAndChangedOnlyThroughOpeningIt) {
  RawPeer& ann = LoggedIn("ann");
  RawPeer& bob = LoggedIn("bob");
  Request(ann, doc);
  ann.Take();
  bob.Send(SubscribeLine(DocumentEventName(doc)));
  bob.Send(SubscribeLine(ToLowerASCII(DocumentEventName(doc))));
  Run();
  bob.Send(Highlight(bob, 1));
  ann.Send(Highlight(ann, 0));
  Run();
  EXPECT_TRUE(bob.Take().empty()) << "he hears nothing";
  EXPECT_TRUE(ann.Take().empty()) << "and changes nothing";
  EXPECT_EQ(server->FindDocument(doc)->LockAt(1)->LockType, qlNone);
  EXPECT_EQ(server->EventServer().FindEvent(DocumentEventName(doc)).SubscriberCount(), 1u);

  // Opened, the same changes go.
  Request(bob, doc);
  bob.Take();
  bob.Send(Highlight(bob, 1));
  Run();
  EXPECT_EQ(ann.Take().size(), 1u);
  EXPECT_TRUE(log.Mentions("(bob): opened \"main.cpp\"."));
}

// A guesser with a fresh connection for every guess: after five wrong
// passwords the account gets one attempt every 15 s, and then right and
// wrong ones alike are answered when their turn comes.
TEST_F(AuthorityTest, PasswordGuessesAcrossConnectionsAreSlowedPerAccount) {
  int answered = 0;
  const int64_t start = transport.NowMs();
  while (transport.NowMs() - start < 60000) {
    if (Attempt("ann", "guess" + std::to_string(answered)) != kFailed) break;
    ++answered;
  }
  EXPECT_LE(answered, 5 + 60 / 15 + 1) << "in a minute of guessing";
  EXPECT_EQ(Count(log, "Logins as \"ann\" failed 5 times: slowed to one every 15 s."), 1u) << "once per burst";
  EXPECT_NE(Attempt("ann", "pw").find(":LOGIN:"), std::string::npos) << "the right one still gets in, in its turn";

  // Once slowed, the right password waits its turn as a wrong one does, and neither more.
  transport.Advance(TLoginThrottle::kForgetMs + 1);
  for (int i = 0; i < 6; ++i) Attempt("ann", "no");
  int64_t wrong = 0, right = 0;
  EXPECT_EQ(Attempt("ann", "no", &wrong), kFailed);
  EXPECT_NE(Attempt("ann", "pw", &right).find(":LOGIN:"), std::string::npos);
  EXPECT_EQ(wrong, 15000);
  EXPECT_EQ(right, 15000);
  EXPECT_EQ(Count(log, "Logins as \"ann\" failed 5 times: slowed to one every 15 s."), 2u);

  // Bob, whose account nobody guesses, logs in at once once the address is quiet again.
  transport.Advance(TLoginThrottle::kForgetMs + 1);
  int64_t bobWaited = -1;
  EXPECT_NE(Attempt("bob", "pw", &bobWaited).find(":LOGIN:"), std::string::npos);
  EXPECT_EQ(bobWaited, 0);
}

// Guessing many names from one address is slowed by the address.
TEST_F(AuthorityTest, PasswordGuessesForManyNamesAreSlowedPerAddress) {
  const int64_t start = transport.NowMs();
  int answered = 0;
  while (transport.NowMs() - start < 20000) {
    Attempt("user" + std::to_string(answered), "guess");
    ++answered;
  }
  EXPECT_LE(answered, 10 + 20 + 1);
  EXPECT_TRUE(log.Mentions("Logins from 127.0.0.1 failed 10 times: slowed to one every 1 s."));
}

// Strangers hold no member's place: with the sharing user logged in and
// two places, a member gets in however many connections wait for login.
TEST_F(AuthorityTest, StrangersWaitingForLoginDoNotKeepAMemberOut) {
  server->MaxConnections = 2;
  RawPeer& ann = LoggedIn("ann");
  std::vector<RawPeer*> strangers;
  for (int i = 0; i < 20; ++i) strangers.push_back(&Connect());
  const size_t closed = std::count_if(strangers.begin(), strangers.end(), [](RawPeer* p) { return p->disconnected; });
  EXPECT_EQ(closed, 20u - TMerovixServer::kMaxStrangersPerAddress) << "the oldest made room for the newer";
  EXPECT_TRUE(log.Mentions("closing the connection: a newer connection took its place (at most 2 connections from "
                           "one address wait for login)."));
  RawPeer& bob = LoggedIn("bob");
  EXPECT_FALSE(bob.disconnected);
  EXPECT_FALSE(ann.disconnected);

  // Both places taken: a third member is turned away at once, as always...
  accounts.Add("cid", "pw");
  RawPeer& cid = Connect();
  EXPECT_EQ(cid.lines.back(), Err("CONNECT", "Maximum number of connections exceeded."));
  EXPECT_TRUE(cid.disconnected);
  // ... and one that was waiting when the places filled, at its login.
  server->MaxConnections = 3;
  RawPeer& dan = Connect();
  server->MaxConnections = 2;
  accounts.Add("dan", "pw");
  EXPECT_EQ(Login(dan, "dan", "pw"), Err("CONNECT", "Maximum number of connections exceeded."));
  EXPECT_TRUE(dan.disconnected);
  EXPECT_FALSE(server->IsLoggedIn(accounts.users.back().id));
}

// After login: subscription names and counts have bounds; so has what the
// live copies of all documents take together.
TEST_F(AuthorityTest, SubscriptionsAndLiveCopiesAreBounded) {
  RawPeer& ann = LoggedIn("ann");
  const size_t held = ann.connection ? server->EventServer().FindEvent("SYNC").SubscriberCount() : 0;
  ann.Send(SubscribeLine(std::string(TMerovixServer::kMaxSubscriptionName + 1, 'n')));
  Run();
  EXPECT_TRUE(log.Mentions("refused: its name has 129 bytes (at most 128)."));
  // Names built with append: GCC 12's -Wrestrict misreads "n" + to_string(i) in Release.
  const auto name = [](size_t i) { return std::string("n").append(std::to_string(i)); };
  for (size_t i = 0; i < 2 * TMerovixServer::kMaxPeerSubscriptions; ++i) ann.Send(SubscribeLine(name(i)));
  Run();
  EXPECT_EQ(server->EventServer().FindEvent(name(TMerovixServer::kMaxPeerSubscriptions)).SubscriberCount(),
            0u);
  EXPECT_EQ(server->EventServer().FindEvent("SYNC").SubscriberCount(), held);
  EXPECT_FALSE(ann.disconnected);

  // main.cpp: 27 bytes and 3 lines (and the stand-in line nobody sees).
  const TGUID other = files.AddDocument(share, "other.cpp", {"a", "b"});
  server->MaxLiveSize = 27 + 3 * TMerovixServer::kLiveBytesPerLine + 10;
  Request(ann, doc);
  ann.Take();
  ASSERT_NE(server->FindDocument(doc), nullptr);
  const size_t live = server->LiveSize();
  EXPECT_LE(live, server->MaxLiveSize);
  Request(ann, other);
  EXPECT_EQ(ann.Take(), std::vector<std::string>{Err(GUIDToString(other), "Too many documents open on the server.")});
  EXPECT_EQ(server->FindDocument(other), nullptr);
  EXPECT_TRUE(log.Mentions("(ann): refused to open \"other.cpp\": the open documents would take"));

  // A change that would go past it is refused too; one that stays within goes.
  TMXDelta inserted;
  inserted.Kind = mxInsert;
  inserted.DocumentID = doc;
  inserted.LineID = NewGUID();
  ann.Send(DeltaLine(doc, inserted.Encode()));
  Run();
  EXPECT_EQ(ann.Take(), std::vector<std::string>{Err(GUIDToString(doc), "Too many documents open on the server.")});
  EXPECT_EQ(server->LiveSize(), live);
  ann.Send(Highlight(ann, 0));
  Run();
  EXPECT_EQ(server->FindDocument(doc)->LockAt(0)->LockType, qlHighlighted);
}

// Commits with nothing changed in between write once; a change makes the
// next one write again.
TEST_F(AuthorityTest, CommitsThatFollowEachOtherAreWrittenOnce) {
  RawPeer& ann = LoggedIn("ann");
  RawPeer& bob = LoggedIn("bob");
  Request(ann, doc);
  files.calls.clear();
  for (int i = 0; i < 50; ++i) ann.Send(SyncCommitLine(doc, ann.session));
  bob.Send(ChatLine(bob.group, "bob", "served meanwhile"));
  Run();
  transport.Advance(1000);
  EXPECT_EQ(files.calls, std::vector<std::string>{"SAVE"});
  EXPECT_EQ(bob.Take().size(), 1u);

  TMXDelta inserted;
  inserted.Kind = mxInsert;
  inserted.DocumentID = doc;
  inserted.LineID = NewGUID();
  ann.Take();
  ann.Send(DeltaLine(doc, inserted.Encode()));
  ann.Send(SyncCommitLine(doc, ann.session));
  ann.Send(SyncCommitLine(doc, ann.session));
  Run();
  transport.Advance(1000);
  EXPECT_EQ(files.calls, (std::vector<std::string>{"SAVE", "SAVE"}));
  EXPECT_EQ(files.contents[doc].size(), 4u);
}

// An open the store refuses (the file became a link, a FIFO, a device) is answered.
TEST_F(AuthorityTest, AnOpenTheStoreRefusesIsAnswered) {
  RawPeer& ann = LoggedIn("ann");
  files.loadError = "\"share/main.cpp\" is not a regular file";
  Request(ann, doc);
  EXPECT_EQ(ann.Take(), std::vector<std::string>{Err(GUIDToString(doc), "Document cannot be opened: \"share/main.cpp\" is "
                                                                       "not a regular file")});
  EXPECT_EQ(server->FindDocument(doc), nullptr);
}

// The time zone of the sharing machine is nobody's business: what the
// server makes is stamped in UTC.
TEST_F(AuthorityTest, DeltasTheServerMakesCarryUTC) {
  const char* before = std::getenv("TZ");
  const std::string saved = before ? before : "";
  ::setenv("TZ", "XYZ-5:45", 1);
  ::tzset();
  const double utc = NowAsUTCDateTime();
  ASSERT_GT(NowAsDateTime() - utc, 5.5 / 24) << "the zone is in effect";

  RawPeer& ann = LoggedIn("ann");
  RawPeer& bob = LoggedIn("bob");
  Request(ann, doc);
  Request(bob, doc);
  std::vector<double> stamps;
  // The body's lines.
  const std::vector<std::string> body = ann.Take();
  ASSERT_FALSE(body.empty());
  for (const TMXDelta& d : BodyRecords(Base64Decode(SplitFields(body.back()).at(3)))) stamps.push_back(d.Timestamp);
  // The referee's answer to a change it does not take: bob's lock of a line ann holds.
  ann.Send(Highlight(ann, 0));
  Run();
  bob.Take();
  bob.Send(Highlight(bob, 0));
  Run();
  const std::vector<std::string> answer = bob.Take();
  ASSERT_EQ(answer.size(), 1u);
  TMXDelta reply;
  reply.Decode(SplitFields(answer[0]).at(1));
  stamps.push_back(reply.Timestamp);

  if (before)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
  for (double stamp : stamps) EXPECT_NEAR(stamp, utc, 60.0 / 86400);
}

}  // namespace
}  // namespace merovix::server_test
