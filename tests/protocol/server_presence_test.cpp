// Who is in a group, as the server tells its members when it is asked to:
// the one who logs in hears who is there already and everybody hears the
// login, a connection's end and a commit; no member can speak these words.
#include <gmock/gmock.h>

#include "server_test_support.h"
#include "wire/PresenceNotices.h"

namespace merovix::server_test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class ServerPresenceTest : public TwoMembersTest {
 protected:
  void SetUp() override {
    TwoMembersTest::SetUp();
    // Presence notices are sent only when this is set; the last server test clears it again.
    server->AnnouncePresence = true;
  }
  // Logs in as a client does; every line the login brought.
  std::vector<std::string> LogIn(RawPeer& peer, const std::string& name) {
    peer.Take();
    // Subscribes to the session's own event before logging in, as a client does.
    peer.Send(SubscribeLine(GUIDToBase64(peer.session)));
    peer.Send(LoginLine(peer.session, name, Base64Encode(PasswordDigest("pw"))));
    // Run after the answer arrives so notices queued behind the login reply are collected too.
    AwaitAnswer(peer);
    Run();
    std::vector<std::string> lines = peer.Take();
    // A LOGIN reply of four fields sets the peer's user and group from fields 2 and 3; any other
    // first line leaves them as they were.
    if (!lines.empty()) {
      const std::vector<std::string> f = SplitFields(lines[0]);
      if (f.size() == 4 && f[1] == "LOGIN") {
        peer.user = Base64ToGUID(f[2]);
        peer.group = Base64ToGUID(f[3]);
      }
    }
    return lines;
  }
  // Every notice here belongs to the default group, which both members share.
  std::string Notice(std::string_view kind, std::string_view text) const {
    return GroupNoticeLine(accounts.defaultGroup, kind, text);
  }
};

TEST_F(ServerPresenceTest, MembersHearWhoJoinsIsHereCommitsAndLeaves) {
  RawPeer& ann = Connect();
  const std::vector<std::string> annLogin = LogIn(ann, "ann");
  // Her login brings exactly the reply and her own join notice.
  ASSERT_EQ(annLogin.size(), 2u);
  EXPECT_THAT(annLogin[0], HasSubstr(":LOGIN:"));
  EXPECT_EQ(annLogin[1], Notice(kw::Joined, PresenceText("ann", ann.user))) << "her own login, as the group hears it";

  RawPeer& bob = Connect();
  const std::vector<std::string> bobLogin = LogIn(bob, "bob");
  // Bob hears his reply, a Here notice for ann, who was there already, then his own join.
  EXPECT_THAT(bobLogin,
              ElementsAre(HasSubstr(":LOGIN:"), Notice(kw::Here, PresenceText("ann", ann.user)),
                          Notice(kw::Joined, PresenceText("bob", bob.user))));
  EXPECT_THAT(ann.Take(), ElementsAre(Notice(kw::Joined, PresenceText("bob", bob.user))));

  Request(bob, doc);
  bob.Take();
  bob.Send(SyncCommitLine(doc, bob.session));
  Run();
  // The commit notice text is the nickname, a colon, then the document name.
  EXPECT_THAT(ann.Take(), ElementsAre(Notice(kw::Committed, "bob:main.cpp")));
  // Contains, because bob's commit also brings him other lines.
  EXPECT_THAT(bob.Take(), Contains(Notice(kw::Committed, "bob:main.cpp")));

  bob.connection->Close();
  Run();
  // Closing the connection is announced to those who stay as Left.
  EXPECT_THAT(ann.Take(), ElementsAre(Notice(kw::Left, PresenceText("bob", bob.user))));
}

TEST_F(ServerPresenceTest, NoMemberSpeaksForTheServer) {
  RawPeer& ann = Connect();
  LogIn(ann, "ann");
  RawPeer& bob = Connect();
  LogIn(bob, "bob");
  ann.Take();
  // Each server notice kind, plus a lowercase "left", is dropped when a member sends it.
  for (std::string_view kind : {kw::Joined, kw::Here, kw::Left, kw::Committed, std::string_view("left")}) {
    SCOPED_TRACE(std::string(kind));
    bob.Send(Notice(kind, PresenceText("ann", ann.user)));
    Run();
    EXPECT_THAT(ann.Take(), IsEmpty());
  }
  // Chat still goes through.
  bob.Send(ChatLine(accounts.defaultGroup, "bob", "hi"));
  Run();
  EXPECT_THAT(ann.Take(), Contains(ChatLine(accounts.defaultGroup, "bob", "hi")));
}

TEST_F(ServerPresenceTest, ABareServerSaysNothingOfIt) {
  // With presence off, logins bring only their replies and a close sends nothing.
  server->AnnouncePresence = false;
  RawPeer& ann = Connect();
  EXPECT_THAT(LogIn(ann, "ann"), ElementsAre(HasSubstr(":LOGIN:")));
  RawPeer& bob = Connect();
  EXPECT_THAT(LogIn(bob, "bob"), ElementsAre(HasSubstr(":LOGIN:")));
  bob.connection->Close();
  Run();
  EXPECT_THAT(ann.Take(), IsEmpty());
}

TEST(PresenceNoticesTest, TextsReadBackAndOddOnesAreRefused) {
  const TGUID user = NewGUID();
  // A presence text made by PresenceText reads back to the same name and user.
  const std::optional<TPresenceText> read = ParsePresenceText(PresenceText("bob", user));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Name, "bob");
  EXPECT_EQ(read->User, user);
  // Built with append: GCC 12's Release build misreads "literal" + a string
  // as overlapping copies.
  const std::string id = GUIDToBase64(user);
  // The empty text, a name without an id, an id without a name, a name with too short an id, and
  // an id with an extra character are all refused.
  const std::vector<std::string> odd = {"", "bob", std::string(" ").append(id), "bob short",
                                        std::string("bob ").append(id).append("x")};
  for (const std::string& text : odd) EXPECT_FALSE(ParsePresenceText(text)) << text;

  // The split is at the first colon, so the nickname ends there and the document name keeps any
  // colons after it.
  const std::optional<TCommitNoticeText> commit = ParseCommitNoticeText("bob:dir:main.cpp");
  ASSERT_TRUE(commit);
  EXPECT_EQ(commit->Name, "bob");
  EXPECT_EQ(commit->Document, "dir:main.cpp") << "a document's name may hold a colon, a nickname not";
  EXPECT_FALSE(ParseCommitNoticeText("main.cpp"));
  EXPECT_FALSE(ParseCommitNoticeText(":main.cpp"));
  // The lowercase word is accepted as a presence kind; a chat word is not.
  EXPECT_TRUE(IsPresenceKind("joined"));
  EXPECT_FALSE(IsPresenceKind("CHATTYPING"));
}

}  // namespace
}  // namespace merovix::server_test
