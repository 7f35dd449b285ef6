// What the server reports of its work: a session from connect to close, the
// traffic at its own level with hashes and bodies abridged, and every error
// it keeps from spreading.
#include "server_test_support.h"

namespace merovix::server_test {
namespace {

// Adds nothing to TwoMembersTest but a second name for its log sink.
class LogTest : public TwoMembersTest {
 protected:
  RecordingLogSink& sink = log;
};

TEST_F(LogTest, ASessionIsReportedFromConnectToClose) {
  // The sink takes levels only up to Info, which is why Traffic stays empty at the end.
  sink.upTo = TLogLevel::Info;
  RawPeer& a = Connect();
  // The name holds byte 0x7F, logged escaped; it counts as attempt 1 of 5 like an unknown user.
  Login(a, "ann\x7f", "pw");
  Login(a, "ann", "wrong");
  Login(a, "ann", "pw");
  Request(a, doc);
  // The store's next save fails with this text, so the first commit is reported at Error, not
  // Info.
  files.saveError = "No space left on device";
  a.Send(SyncCommitLine(doc, a.session));
  Run();
  files.saveError.clear();
  a.Send(SyncCommitLine(doc, a.session));
  // Create, rename, a delete refused while ann has the document open, the disconnect that closes
  // her copy, then a delete that succeeds.
  a.Send(SyncDocumentCreateLine(share, "new.txt", a.session));
  a.Send(SyncDocumentRenameLine(doc, "r.cpp", a.session));
  a.Send(SyncDocumentDeleteLine(doc, a.session));
  a.Send(SyncDisconnectLine(doc, a.session));
  a.Send(SyncDocumentDeleteLine(doc, a.session));
  Run();
  a.connection->Close();
  Run();
  // The exact order of Info entries: once logged in, the user's name follows the address, and
  // loading is reported before opening.
  EXPECT_EQ(sink.At(TLogLevel::Info),
            (std::vector<std::string>{
                "127.0.0.1:40000: connected.",
                "127.0.0.1:40000: login as \"ann\\x7F\" failed: unknown user or wrong password (1 of 5).",
                "127.0.0.1:40000: login as \"ann\" failed: unknown user or wrong password (2 of 5).",
                "127.0.0.1:40000: logged in as \"ann\".",
                "127.0.0.1:40000 (ann): loaded \"main.cpp\" (3 lines).",
                "127.0.0.1:40000 (ann): opened \"main.cpp\".",
                "127.0.0.1:40000 (ann): committed \"main.cpp\" (3 lines).",
                "127.0.0.1:40000 (ann): created \"new.txt\".",
                "127.0.0.1:40000 (ann): renamed \"main.cpp\" to \"r.cpp\".",
                "127.0.0.1:40000 (ann): deleting \"r.cpp\" refused: r.cpp cannot be deleted while ann has it open.",
                "127.0.0.1:40000 (ann): deleted \"r.cpp\".",
                "127.0.0.1:40000 (ann): connection closed.",
            }));
  EXPECT_EQ(sink.At(TLogLevel::Error),
            std::vector<std::string>{
                "127.0.0.1:40000 (ann): commit of \"main.cpp\" failed: No space left on device"});
  EXPECT_TRUE(sink.At(TLogLevel::Traffic).empty()) << "a level the sink does not want is not even made";
}

TEST_F(LogTest, TrafficShowsEveryLineAbridgedButNeverAPasswordHash) {
  // A fourth, 500-character line makes the DATA body long enough to be abridged.
  files.contents[doc].push_back(std::string(500, 'x'));
  RawPeer& a = Connect();
  Login(a, "ann", "pw");
  // Fields separated by blanks: the server still reads it as a login, so connection `a` now
  // becomes bob and later entries carry "(bob)".
  a.Send("LOGIN " + GUIDToBase64(a.session) + " bob " + Base64Encode(PasswordDigest("pw")));
  Request(a, doc);
  RawPeer& b = Connect();
  Login(b, "bob", "pw");  // already logged in on the first connection
  // Neither the correct digest nor a wrong one appears anywhere in the log.
  for (const char* password : {"pw", "wrong"})
    EXPECT_FALSE(sink.Mentions(Base64Encode(PasswordDigest(password)))) << password;

  const std::vector<std::string> traffic = sink.At(TLogLevel::Traffic);
  auto has = [&](const std::string& text) {
    return std::any_of(traffic.begin(), traffic.end(), [&](const std::string& t) { return t == text; });
  };
  // A is the first peer's address, S its session id as Base64.
  const std::string A = "127.0.0.1:40000", S = GUIDToBase64(a.session);
  EXPECT_TRUE(has(A + " > MEROVIXSERVER:VERSION:1.0"));
  EXPECT_TRUE(has(A + " < +SYNC"));
  EXPECT_TRUE(has(A + " < LOGIN:" + S + ":ann:<hash>"));
  EXPECT_TRUE(has(A + " (ann) < LOGIN:" + S + ":bob:<hash>")) << "blanks separate a login's fields too";
  // The last line the first peer received is the document body sent for its request.
  const std::string data = a.lines.at(a.lines.size() - 1);
  ASSERT_EQ(data.rfind(S + ":DATA:", 0), 0u);
  const std::vector<std::string> f = SplitFields(data);
  // Field 3, the body, is logged as its first 24 characters, "..." and its full length in bytes.
  EXPECT_TRUE(has(A + " (bob) > " + S + ":DATA:" + f[2] + ":" + f[3].substr(0, 24) + "...<" +
                  std::to_string(f[3].size()) + " bytes>"));
  EXPECT_TRUE(sink.Mentions("127.0.0.1:40001: login as \"bob\" refused: That user is already logged in."));
}

TEST_F(LogTest, ConnectionsClosedForALimitAreReported) {
  // One place, and 16 bytes of unfinished input before login.
  server->MaxConnections = 1;
  server->MaxPendingBeforeLogin = 16;
  LoggedIn("bob");  // holds the one place
  // Bob holds the only place, so this connection, on port 40001, is refused.
  Connect();
  // With two places the third connection is accepted, and its 40 bytes without a line end go over
  // the 16-byte bound.
  server->MaxConnections = 2;
  RawPeer& a = Connect();
  a.connection->Send(std::string(40, 'z'));  // no line end
  Run();
  const std::vector<std::string> info = sink.At(TLogLevel::Info);
  EXPECT_NE(std::find(info.begin(), info.end(),
                      "127.0.0.1:40001: refused: Maximum number of connections exceeded."),
            info.end());
  EXPECT_NE(std::find(info.begin(), info.end(),
                      "127.0.0.1:40002: closing the connection: more than 16 bytes without a line end."),
            info.end());
  // Only bob's session remains.
  EXPECT_EQ(server->SessionCount(), 1u);
}

TEST_F(LogTest, FailuresKeptFromSpreadingAreReported) {
  RawPeer& a = Connect();
  Login(a, "ann", "pw");
  // A throwing before-send hook makes the request fail; the Error entry quotes the whole request
  // line.
  server->OnBeforeDocumentSend = [](const TGUID&, const TGUID&, const std::string&, const std::string&) {
    throw std::runtime_error("the window is gone");
  };
  Request(a, doc);
  server->OnBeforeDocumentSend = nullptr;
  // A throwing after-send hook is reported under its own wording rather than as a failed line.
  server->OnAfterDocumentSend = [](const TGUID&, const TGUID&, const std::string&, const std::string&) {
    throw std::runtime_error("the tab is gone");
  };
  Request(a, doc);
  // "abc" is not GUID text, so the line is dropped; this is checked with Mentions, outside the
  // exact Error list.
  a.Send("SYNC:COMMIT:abc:" + GUIDToBase64(a.session));
  Run();
  const std::string line = SyncDocumentRefreshLine(share, doc, a.session);
  EXPECT_EQ(sink.At(TLogLevel::Error),
            (std::vector<std::string>{
                "127.0.0.1:40000 (ann): \"" + line + "\" failed: the window is gone",
                "127.0.0.1:40000 (ann): The after-send hook failed: the tab is gone",
            }));
  EXPECT_TRUE(sink.Mentions("127.0.0.1:40000 (ann): dropped \"SYNC:COMMIT:abc:" + GUIDToBase64(a.session) +
                            "\": the id field \"abc\" is not GUID text"));
  // After all three failures the session still works: its chat comes back to it.
  a.Take();
  a.Send(ChatLine(a.group, "ann", "still here"));
  Run();
  EXPECT_EQ(a.Take(), std::vector<std::string>{ChatLine(a.group, "ann", "still here")});
}

}  // namespace
}  // namespace merovix::server_test
