#include <gtest/gtest.h>

#include "core/Base64.h"
#include "core/Md5.h"
#include "protocol/WireFields.h"
#include "protocol/WireLines.h"

namespace merovix {
namespace {

using Fields = std::vector<std::string>;

class WireLinesTest : public ::testing::Test {
 protected:
  TGUID s = NewGUID(), u = NewGUID(), g = NewGUID(), f = NewGUID(), p = NewGUID(), d = NewGUID();
  std::string S = GUIDToBase64(s), U = GUIDToBase64(u), G = GUIDToBase64(g), F = GUIDToBase64(f),
              P = GUIDToBase64(p), D = GUIDToBase64(d);
};

TEST_F(WireLinesTest, ServerLinesSplitIntoTheirFields) {
  EXPECT_EQ(std::string(kBanner), "MEROVIXSERVER:VERSION:1.0");
  EXPECT_EQ(SplitFields(SessionLine(s)), (Fields{"SESSION", S}));
  EXPECT_EQ(ErrorLine(kw::Connect, kErrMaxConnections),
            "ERR:CONNECT:" + Base64Encode("Maximum number of connections exceeded."));
  EXPECT_EQ(SplitFields(ErrorLine(kw::Login, kErrLoginFailed))[2],
            Base64Encode("Login Failed. Please check your username and/or your password."));
  EXPECT_EQ(Base64Decode(SplitFields(ErrorLine(kw::Login, kErrAlreadyLoggedIn))[2]),
            "That user is already logged in.");
  EXPECT_EQ(SplitFields(LoginReplyLine(s, u, g)), (Fields{S, "LOGIN", U, G}));
  EXPECT_EQ(SplitFields(FoldersStartLine(s, g)), (Fields{S, "FOLDERS", "START", G}));
  EXPECT_EQ(SplitFields(FoldersEndLine(s, g)), (Fields{S, "FOLDERS", "END", G}));
  EXPECT_EQ(SplitFields(FolderLine(s, g, p, f, "/home/a b:c")),
            (Fields{S, "FOLDER", G, P, F, Base64Encode("/home/a b:c")}));
  EXPECT_EQ(SplitFields(DocumentLine(s, g, "as-sent", d, "x y.cpp")),
            (Fields{S, "DOCUMENT", G, "as-sent", D, Base64Encode("x y.cpp")}));
  EXPECT_EQ(SplitFields(DataLine(s, "docfield", "body\r\nmore")),
            (Fields{S, "DATA", "docfield", Base64Encode("body\r\nmore")}));
  EXPECT_EQ(RelayLine("{EV}", "CHAT:bob:aGk="), "{EV}:CHAT:bob:aGk=");
}

TEST_F(WireLinesTest, PeerLinesSplitIntoTheirFields) {
  std::string hash = Base64Encode(PasswordDigest("secret"));
  EXPECT_EQ(SubscribeLine("SYNC"), "+SYNC");
  EXPECT_EQ(UnsubscribeLine(S), "-" + S);
  EXPECT_EQ(SplitFields(LoginLine(s, "alice", hash)), (Fields{"LOGIN", S, "alice", hash}));
  EXPECT_EQ(SplitFields(SyncFoldersRefreshLine(g)), (Fields{"SYNC", "FOLDERS", "REFRESH", G}));
  EXPECT_EQ(SplitFields(SyncFoldersRefreshLine(f, s)), (Fields{"SYNC", "FOLDERS", "REFRESH", F, S}));
  EXPECT_EQ(SplitFields(SyncDocumentRefreshLine(f, d, s)), (Fields{"SYNC", "DOCUMENTS", "REFRESH", F, D, S}));
  EXPECT_EQ(SplitFields(SyncDocumentCreateLine(f, "new file.txt", s)),
            (Fields{"SYNC", "DOCUMENTS", "CREATE", F, Base64Encode("new file.txt"), S}));
  EXPECT_EQ(SplitFields(SyncDocumentRenameLine(d, "r.txt", s)),
            (Fields{"SYNC", "DOCUMENTS", "RENAME", D, Base64Encode("r.txt"), S}));
  EXPECT_EQ(SplitFields(SyncDocumentDeleteLine(d, s)), (Fields{"SYNC", "DOCUMENTS", "DELETE", D, S}));
  EXPECT_EQ(SplitFields(SyncCommitLine(d, s)), (Fields{"SYNC", "COMMIT", D, S}));
  EXPECT_EQ(SplitFields(SyncDisconnectLine(d, s)), (Fields{"SYNC", "DISCONNECT", D, S}));
  EXPECT_EQ(SplitFields(SyncReadyLine("echoed", s)), (Fields{"SYNC", "READY", "echoed", S}));
}

TEST_F(WireLinesTest, PublicationsUseBracedEventNames) {
  std::string G38 = GUIDToString(g), D38 = GUIDToString(d);
  EXPECT_EQ(G38.size(), 38u);
  EXPECT_EQ(SplitFields(ShutdownLine(g)), (Fields{G38, "SHUTDOWN"}));
  EXPECT_EQ(SplitFields(ChatLine(g, "bob", "hi: there")), (Fields{G38, "CHAT", "bob", Base64Encode("hi: there")}));
  EXPECT_EQ(SplitFields(ChatTypingLine(g, "bob")), (Fields{G38, "CHATTYPING", Base64Encode("bob")}));
  EXPECT_EQ(SplitFields(ChatStoppedLine(g, "bob")), (Fields{G38, "CHATSTOPPED", Base64Encode("bob")}));
  EXPECT_EQ(DeltaLine(d, "QUJD"), D38 + ":QUJD");
}

}  // namespace
}  // namespace merovix
