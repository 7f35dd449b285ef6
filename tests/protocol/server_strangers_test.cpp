// What the server does against strangers and hostile peers: the login
// deadline, slowed password guesses, the small budget of a connection that
// has not logged in, the size limit of live documents, line texts that would
// not survive a commit, and document bodies written in slices with the
// session's relay lines held behind them.
#include <set>

#include "collab/Delta.h"
#include "collab/MessagingManager.h"
#include "server_test_support.h"

namespace merovix::server_test {
namespace {

std::vector<std::string> Texts(const TMerovixManager& manager) {
  std::vector<std::string> texts;
  manager.SaveToStrings(texts);
  return texts;
}

const std::string kFailed = Err("LOGIN", "Login Failed. Please check your username and/or your password.");

class StrangerTest : public TwoMembersTest {
 protected:
  std::string WrongLogin(RawPeer& peer) { return LoginLine(peer.session, "ann", Base64Encode(PasswordDigest("no"))); }
  void Open(RawPeer& peer) { Request(peer, doc); }
  TMXDelta Change(int row, const std::string& text) {
    TMXDelta d;
    d.Kind = mxChange;
    d.DocumentID = doc;
    EXPECT_TRUE(server->FindDocument(doc)->LineIDAt(row, d.LineID));
    d.Text = text;
    return d;
  }
  // The peer takes a free row, as its user.
  void Lock(RawPeer& peer, int row) {
    TMXDelta d = Change(row, server->FindDocument(doc)->GetText(row));
    d.NewType = qlLocked;
    d.UserID = peer.user;
    peer.Send(DeltaLine(doc, d.Encode()));
    Run();
  }
  // The release of a row the sender holds, with its new text.
  TMXDelta Release(int row, const std::string& text) {
    TMXDelta d = Change(row, text);
    d.OldType = qlLocked;
    return d;
  }
  // A note on a free row.
  TMXDelta Note(RawPeer& peer, int row, const std::string& note) {
    TMXDelta d = Change(row, server->FindDocument(doc)->GetText(row));
    d.NewType = qlAnnotated;
    d.UserID = peer.user;
    d.Note = note;
    return d;
  }
};

TEST_F(StrangerTest, AConnectionThatDoesNotLogInInTimeIsClosed) {
  server->LoginTimeoutMs = 30000;
  RawPeer& idle = Connect();
  RawPeer& subscribed = Connect();
  subscribed.Send(SubscribeLine("SYNC"));
  RawPeer& member = LoggedIn("ann");
  transport.Advance(29999);
  EXPECT_FALSE(idle.disconnected);
  transport.Advance(1);
  EXPECT_TRUE(idle.disconnected);
  EXPECT_TRUE(subscribed.disconnected) << "subscribing is not logging in";
  EXPECT_FALSE(member.disconnected);
  EXPECT_TRUE(log.Mentions(": closing the connection: nobody logged in within 30000 ms."));

  server->LoginTimeoutMs = 0;
  RawPeer& patient = Connect();
  transport.Advance(3600 * 1000);
  EXPECT_FALSE(patient.disconnected) << "0: no deadline";
}

// 250, 500, 1000 and 2000 ms before the answers to the first four failures,
// the fifth closes the connection; lines behind a failure wait with it, the
// other sessions do not.
TEST_F(StrangerTest, FailedLoginsAreAnsweredEverMoreSlowlyAndTheFifthClosesTheConnection) {
  RawPeer& guesser = Connect();
  RawPeer& member = LoggedIn("bob");
  guesser.Take();
  std::vector<int64_t> answeredAfter;
  for (int i = 0; i < 4; ++i) {
    const int64_t sent = transport.NowMs();
    guesser.Send(WrongLogin(guesser));
    member.Send(ChatLine(member.group, "bob", "still served"));
    Run();
    EXPECT_EQ(member.Take(), std::vector<std::string>{ChatLine(member.group, "bob", "still served")});
    AwaitAnswer(guesser);
    EXPECT_EQ(guesser.Take(), std::vector<std::string>{kFailed});
    answeredAfter.push_back(transport.NowMs() - sent);
  }
  EXPECT_EQ(answeredAfter, (std::vector<int64_t>{250, 500, 1000, 2000}));
  guesser.Send(WrongLogin(guesser));
  guesser.Send(LoginLine(guesser.session, "ann", Base64Encode(PasswordDigest("pw"))));
  Run();
  EXPECT_EQ(guesser.Take(), std::vector<std::string>{kFailed});
  EXPECT_TRUE(guesser.disconnected) << "no sixth guess, not even the right one";
  EXPECT_TRUE(log.Mentions(": closing the connection: 5 failed logins."));

  // The right password queued behind a wrong one waits for the wrong one's
  // answer. (Ann's account is slowed by now: cid's is not.)
  accounts.Add("cid", "pw");
  RawPeer& again = Connect();
  again.Take();
  again.Send(LoginLine(again.session, "cid", Base64Encode(PasswordDigest("no"))));
  again.Send(LoginLine(again.session, "cid", Base64Encode(PasswordDigest("pw"))));
  Run();
  EXPECT_TRUE(again.Take().empty());
  transport.Advance(250);
  const std::vector<std::string> answers = again.Take();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0], kFailed);
  EXPECT_NE(answers[1].find(":LOGIN:"), std::string::npos);
}

TEST_F(StrangerTest, AConnectionBeforeLoginMayHoldOnlyAFewShortSubscriptions) {
  struct Case {
    std::vector<std::string> subscriptions;
    bool closed;
  };
  const std::string longest(TMerovixServer::kMaxNameBeforeLogin, 'n');
  const std::vector<Case> cases{
      {{"SYNC", "S", "a", "b", "SYNC", "s"}, false},  // four names, asked for again in any case
      {{"SYNC", "S", "a", "b", "c"}, true},
      {{longest}, false},
      {{longest + "n"}, true},
  };
  for (const Case& c : cases) {
    RawPeer& peer = Connect();
    for (const std::string& name : c.subscriptions) peer.Send(SubscribeLine(name));
    Run();
    EXPECT_EQ(peer.disconnected, c.closed) << c.subscriptions.size() << " " << c.subscriptions.back().size();
  }
  EXPECT_TRUE(log.Mentions(": closing the connection: more than 4 subscriptions before login."));
  EXPECT_TRUE(log.Mentions(": closing the connection: a subscription name of 129 bytes before login (at most 128)."));

  // Once logged in, subscriptions beyond the bounds are refused, not closed.
  RawPeer& member = LoggedIn("ann");
  for (int i = 0; i < 10; ++i) member.Send(SubscribeLine(std::string(200, 'm') + std::to_string(i)));
  Run();
  EXPECT_FALSE(member.disconnected);
}

TEST_F(StrangerTest, AStrangerThatDoesNotReadItsAnswersIsClosed) {
  // Only the banner may wait unread: the session line would go past the bound.
  server->MaxQueuedBeforeLogin = kBanner.size() + 10;
  RawPeer& stranger = Connect();
  EXPECT_EQ(stranger.lines, std::vector<std::string>{std::string(kBanner)});
  EXPECT_TRUE(stranger.disconnected);
  EXPECT_TRUE(log.Mentions("bytes waiting to be written before login."));
  server->MaxQueuedBeforeLogin = 1024 * 1024;
  EXPECT_FALSE(Connect().disconnected);
}

TEST_F(StrangerTest, ADocumentLargerThanTheLimitIsNotOpened) {
  server->MaxDocumentSize = 29;  // main.cpp is 30 bytes with CR LF line ends
  RawPeer& a = LoggedIn("ann");
  Open(a);
  EXPECT_EQ(a.Take(), std::vector<std::string>{Err(GUIDToString(doc), "Document too large.")});
  EXPECT_EQ(server->FindDocument(doc), nullptr);
  EXPECT_TRUE(log.Mentions("(ann): refused to open \"main.cpp\": too large: 30 bytes."));

  // Lines cost however short: at most one for every 16 bytes of the limit.
  server->MaxDocumentSize = 100;
  files.contents[doc] = std::vector<std::string>(7, "");
  Open(a);
  EXPECT_EQ(a.Take(), std::vector<std::string>{Err(GUIDToString(doc), "Document too large.")});
  files.contents[doc] = std::vector<std::string>(6, "");
  Open(a);
  EXPECT_EQ(SplitFields(a.Take().at(0)).at(1), "DATA");
}

// The limit holds for the text, the notes and the number of lines; a
// refused delta changes nothing and reaches nobody, and the sender is told.
TEST_F(StrangerTest, ADeltaThatWouldMakeTheDocumentTooLargeIsRefused) {
  auto [a, b] = BothOpen(doc);
  TLiveManager& live = *static_cast<TLiveManager*>(server->FindDocument(doc));
  const size_t size = live.Size().Bytes;  // 12 + 11 + 1, and three line ends
  ASSERT_EQ(size, 27u);
  server->MaxDocumentSize = size + 5;
  const std::string tooLarge = Err(GUIDToString(doc), "Document too large.");
  // Ann holds the first and last rows: but for their size, her changes are taken.
  Lock(a, 0);
  Lock(a, 2);
  ASSERT_EQ(b.Take().size(), 2u);
  ASSERT_TRUE(a.Take().empty());

  TMXDelta inserted;
  inserted.Kind = mxInsert;
  inserted.LineID = NewGUID();
  struct Case {
    TMXDelta delta;
    bool refused;
  };
  for (const Case& c : std::vector<Case>{{Release(0, "int main() {!!!!!!"), true},
                                         {Note(a, 1, "a note that is too long"), true},
                                         {Release(2, "}12345"), false},  // 5 bytes more: still allowed
                                         {inserted, true}}) {
    const std::vector<std::string> before = Texts(live);
    a.Send(DeltaLine(doc, c.delta.Encode()));
    Run();
    EXPECT_EQ(a.Take(), c.refused ? std::vector<std::string>{tooLarge} : std::vector<std::string>{})
        << c.delta.Text;
    EXPECT_EQ(b.Take().size(), c.refused ? 0u : 1u) << c.delta.Text << ": relayed only when applied";
    if (c.refused) {
      EXPECT_EQ(Texts(live), before);
    }
  }
  EXPECT_EQ(live.Size().Bytes, size + 5);
  EXPECT_TRUE(log.Mentions("(ann): refused a change of \"main.cpp\": it would make the document 50 bytes long (at most 32)."));

  // Over the limit (a smaller limit now): changes that do not make it larger still go.
  server->MaxDocumentSize = 10;
  Lock(a, 2);
  a.Send(DeltaLine(doc, Release(2, "}").Encode()));
  Run();
  EXPECT_TRUE(a.Take().empty());
  EXPECT_EQ(b.Take().size(), 2u);
  EXPECT_EQ(live.GetText(2), "}");
}

// The referee would take every one of these changes; the line break in
// their text refuses them first.
TEST_F(StrangerTest, ALineTextWithALineBreakIsRefusedAndANoteWithOneIsNot) {
  auto [a, b] = BothOpen(doc);
  Lock(a, 0);
  ASSERT_EQ(b.Take().size(), 1u);
  for (const std::string text : {"one\ntwo", "one\rtwo", "one\r\ntwo", "\n"}) {
    a.Send(DeltaLine(doc, Release(0, text).Encode()));
    TMXDelta insert = Change(0, text);
    insert.Kind = mxInsert;
    insert.PrevLineID = insert.LineID;
    insert.LineID = NewGUID();
    a.Send(DeltaLine(doc, insert.Encode()));
  }
  Run();
  EXPECT_TRUE(a.Take().empty()) << "refused without an answer";
  EXPECT_TRUE(b.Take().empty()) << "and relayed to nobody";
  EXPECT_EQ(Texts(*server->FindDocument(doc)), (std::vector<std::string>{"int main() {", "  return 0;", "}"}));
  EXPECT_TRUE(log.Mentions("(ann): refused a change of \"main.cpp\": its line text holds a line break."));

  const TMXDelta noted = Note(a, 1, "first\r\nsecond");
  a.Send(DeltaLine(doc, noted.Encode()));
  Run();
  EXPECT_EQ(b.Take().size(), 1u);
  EXPECT_EQ(server->FindDocument(doc)->FindLock(noted.LineID)->Note, "first\r\nsecond");
}

// A document too large to load or send at once: its live copy is made in
// batches and its body goes out in slices. Each peer that asked gets the
// whole body as one line, then the chat published meanwhile; its own later
// lines wait for the body and the pause after it.
TEST_F(StrangerTest, ALargeDocumentIsLoadedAndSentInPiecesWithTheRelayLinesBehind) {
  std::vector<std::string> lines;
  for (int i = 0; i < 40000; ++i) lines.push_back("line " + std::to_string(i));
  const TGUID big = files.AddDocument(share, "big.txt", lines);
  accounts.Add("cid", "pw");
  RawPeer& a = LoggedIn("ann");
  RawPeer& b = LoggedIn("bob");
  RawPeer& c = LoggedIn("cid");
  transport.SetChunkSize(64 * 1024);
  size_t chunksSeen = 0;
  auto readable = a.connection->OnReadable;
  a.connection->OnReadable = [&] {
    // Halfway through the bodies, a chat line for the group.
    if (++chunksSeen == 5) c.Send(ChatLine(c.group, "cid", "meanwhile"));
    readable();
  };
  a.Send(SyncDocumentRefreshLine(share, big, a.session));
  a.Send(SyncFoldersRefreshLine(accounts.defaultGroup, a.session));
  b.Send(SyncDocumentRefreshLine(share, big, b.session));  // waits for the same copy
  Run();
  EXPECT_EQ(files.calls, (std::vector<std::string>{"LOAD"})) << "read once";
  for (RawPeer* peer : {&a, &b}) {
    const std::vector<std::string> got = peer->Take();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_GT(got[0].size(), 3 * TMerovixServer::kBodySliceBytes);
    std::vector<std::string> texts;
    std::set<std::string> ids;
    for (const TMXDelta& d : BodyRecords(Base64Decode(SplitFields(got[0]).at(3)))) {
      // Every loaded line is free, at its place, with an id of its own.
      EXPECT_EQ(d.NewType, qlNone);
      EXPECT_TRUE(d.UserID.IsNull());
      EXPECT_EQ(d.Index, static_cast<int32_t>(texts.size()));
      EXPECT_FALSE(d.LineID.IsNull());
      ids.insert(GUIDToString(d.LineID));
      texts.push_back(d.Text);
    }
    EXPECT_EQ(texts, lines);
    EXPECT_EQ(ids.size(), lines.size());
    EXPECT_EQ(got[1], ChatLine(c.group, "cid", "meanwhile"));
  }
  EXPECT_GT(chunksSeen, 10u);
  EXPECT_EQ(server->FindDocument(big)->Count(), static_cast<int>(lines.size()));
  transport.Advance(TMerovixServer::kDocumentPauseMs);
  EXPECT_EQ(a.Take().size(), 5u) << "the listing, after the pause";

  // A reader that lets relay lines pile up behind its body is closed.
  server->MaxHeldOutput = 10;
  a.Send(SyncDocumentRefreshLine(share, big, a.session));
  b.Send(ChatLine(b.group, "bob", "one line too many"));
  Run();
  EXPECT_TRUE(a.disconnected);
  EXPECT_TRUE(log.Mentions("(ann): closing the connection: more than 10 bytes waiting behind a document body"));
}

}  // namespace
}  // namespace merovix::server_test
