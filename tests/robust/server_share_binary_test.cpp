// The merovix-share program, run as a separate process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback/QtTestApp.h"
#include "protocol/QtTransport.h"
#include "protocol/TlsIdentity.h"
#include "protocol/server_test_support.h"
#include "share_process_support.h"

namespace merovix::server_test {
namespace {

// Every wait on the child process or on the peer's lines gives up after ten seconds; each wait
// returns as soon as its condition holds, so this value only sets how long a hung server takes to
// fail a test.
constexpr int kWaitMs = 10000;

// Each test gets its own folder under /tmp, holding the shared folder (a subfolder src and a
// one-line main.cpp) and a data folder for the accounts; TearDown removes the whole tree.
class ShareBinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureQtApp();
    // mkdtemp replaces the six X's in place, so the pattern must be a writable array; on success
    // it names a new folder that only this test uses.
    char pattern[] = "/tmp/merovix-share-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    share = root + "/share";
    data = root + "/data";
    // Creating share/src also creates share itself, so the listing later shows the share, src and
    // main.cpp.
    std::filesystem::create_directories(share + "/src");
    // The body is a single line, which the log later reports as "(1 line)" on load and on commit.
    std::ofstream(share + "/main.cpp") << "int main() {}\n";
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  std::string root, share, data;
};

// "2025-03-01 10:12:04.318 info  ...": a timestamp, then the level.
bool Stamped(const std::string& line) {
  // Each 'd' must be a digit and every other character must match exactly, so the shape is 24
  // characters of date, time with milliseconds, and a space.
  const std::string shape = "dddd-dd-dd dd:dd:dd.ddd ";
  // A line needs the 24-character shape plus a 6-character level, so anything under 30 characters
  // is rejected before substr could read past its end.
  if (line.size() < shape.size() + 6) return false;
  for (size_t i = 0; i < shape.size(); ++i)
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != shape[i]) return false;
  // The level column is six characters padded with spaces, which is why "info" and "trace" carry
  // trailing blanks.
  const std::string level = line.substr(shape.size(), 6);
  return level == "info  " || level == "trace " || level == "ERROR ";
}

// Runs one session against a started share: a failed and a good login, the
// listing, a document opened and committed; returns the peer's listing.
std::vector<std::string> RunSession(RawPeer& peer, TTransport& transport, int port, TGUID& group) {
  // The server sends two lines on connect, the banner first; Take consumes them so the later
  // counts start from peer.taken.
  peer.Wire(transport.Connect("127.0.0.1", static_cast<uint16_t>(port)));
  EXPECT_TRUE(RunEventLoopUntil([&] { return peer.lines.size() >= 2; }, kWaitMs));
  peer.Take();
  // The wrong password goes first so the log shows one failed attempt ("1 of 5") before the good
  // login.
  peer.Send(LoginLine(peer.session, "ann", Base64Encode(PasswordDigest("wrong"))));
  peer.Send(LoginLine(peer.session, "ann", Base64Encode(PasswordDigest("s3cret"))));
  EXPECT_TRUE(RunEventLoopUntil([&] { return peer.lines.size() >= peer.taken + 2; }, kWaitMs));
  // Of the two login replies, the second answers the good password; its field 1 is "LOGIN" and
  // field 3 the group id in Base64.
  const std::vector<std::string> reply = SplitFields(peer.Take().at(1));
  EXPECT_EQ(reply.at(1), "LOGIN");
  group = Base64ToGUID(reply.at(3));
  peer.Send(SyncFoldersRefreshLine(group));
  EXPECT_TRUE(RunEventLoopUntil([&] { return peer.lines.back() == FoldersEndLine(peer.session, group); }, kWaitMs));
  const std::vector<std::string> listing = peer.Take();
  // Anything but the expected five lines goes back to the caller, whose size check then fails,
  // instead of reading a document id from the wrong line.
  if (listing.size() != 5) return listing;
  const TGUID document = Base64ToGUID(SplitFields(listing[3]).at(4));
  // The refresh opens the document and the commit is sent at once behind it; the wait below only
  // needs some reply to arrive.
  peer.Send(SyncDocumentRefreshLine(group, document, peer.session));
  peer.Send(SyncCommitLine(document, peer.session));
  EXPECT_TRUE(RunEventLoopUntil([&] { return peer.lines.size() > peer.taken; }, kWaitMs));
  RunEventLoopFor(300);  // the commit waits behind the pause after the body
  return listing;
}

TEST_F(ShareBinaryTest, ServesALoggedInPeerLogsTheSessionAndAnnouncesTheShutdownOnSigterm) {
  // The password is read from standard input, so "s3cret\n" is the whole input of --add-user.
  Result added = RunShare({"--data-dir", data, "--add-user", "ann"}, "s3cret\n");
  ASSERT_EQ(added.code, 0) << added.err;
  Result listed = RunShare({"--data-dir", data, "--list-users"});
  EXPECT_EQ(listed.out, "ann\n");

  // Given with ".." and a trailing slash: peers still see the folder's own
  // name, and nothing of where it lies.
  Child server({"--port", "0", "--data-dir", data, "--verbose", share + "/src/../"});
  const std::string listening = server.ReadLine(kWaitMs);
  ASSERT_EQ(listening.rfind("Listening on port ", 0), 0u) << listening << Child::ReadAll(server.err);
  // "Listening on port " is 18 characters, so the number starts at index 18; stoi stops at the
  // trailing period.
  const int port = std::stoi(listening.substr(18));
  EXPECT_EQ(listening, "Listening on port " + std::to_string(port) + ".");

  auto transport = CreateQtTransport();
  RawPeer peer;
  TGUID group;
  const std::vector<std::string> listing = RunSession(peer, *transport, port, group);
  ASSERT_EQ(listing.size(), 5u);  // start, the share, src, main.cpp, end
  // Field 5 of a listing line is the Base64 name: the share appears as "share" and src as
  // "share/src", with no trace of the "src/../" form it was given as.
  EXPECT_EQ(SplitFields(listing[1]).at(5), Base64Encode("share"));
  EXPECT_EQ(SplitFields(listing[2]).at(5), Base64Encode("share/src"));
  EXPECT_EQ(SplitFields(listing[3]).at(5), Base64Encode("main.cpp"));

  // On SIGTERM the server announces the shutdown to the group, closes the peer's connection and
  // must exit with code 0.
  kill(server.pid, SIGTERM);
  EXPECT_TRUE(RunEventLoopUntil([&] { return peer.disconnected; }, kWaitMs));
  EXPECT_EQ(peer.lines.back(), ShutdownLine(group));
  EXPECT_EQ(server.Wait(kWaitMs), 0);
  peer.connection.reset();
  transport.reset();

  // Every line of the log has a timestamp; together they tell the session.
  const std::string log = Child::ReadAll(server.err);
  std::vector<std::string> lines;
  // Each getline reads into a newly added element; the last, failing read leaves one empty
  // element, which pop_back removes.
  for (std::istringstream in(log); std::getline(in, lines.emplace_back());) {
  }
  lines.pop_back();
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) EXPECT_TRUE(Stamped(line)) << line;
  // Each entry is a fragment, not a whole line, searched for after the previous match, so the list
  // checks the order of the log and not that lines are adjacent; ":ann:<hash>" is the traced login
  // line with its hash masked.
  const std::vector<std::string> told = {
      "info  Sharing \"" + share + "\" with the accounts in \"" + data + "\".",
      "info  Listening on port " + std::to_string(port) + ".",
      ": connected.",
      "trace 127.0.0.1:",
      ":ann:<hash>",
      ": login as \"ann\" failed: unknown user or wrong password (1 of 5).",
      ": logged in as \"ann\".",
      "(ann): loaded \"main.cpp\" (1 line).",
      "(ann): opened \"main.cpp\".",
      ":DATA:",
      "(ann): committed \"main.cpp\" (1 line).",
      "info  Shutting down.",
      "info  Announcing the shutdown to group " + GUIDToString(group) + ".",
      "(ann): connection closed.",
      "info  Stopped.",
  };
  size_t at = 0;
  for (const std::string& text : told) {
    const size_t found = log.find(text, at);
    EXPECT_NE(found, std::string::npos) << "not logged in order: " << text << "\n" << log;
    // at moves only on a match and only to its start, so a missing fragment is reported without
    // stopping the later ones from being checked.
    if (found != std::string::npos) at = found;
  }
  // Neither password digest may appear in the log in the Base64 form the peer sent it in.
  for (const char* password : {"wrong", "s3cret"})
    EXPECT_EQ(log.find(Base64Encode(PasswordDigest(password))), std::string::npos) << "a hash was logged";
}

// --require-tls: the certificate is made in the data folder and its
// fingerprint printed with a join link; an encrypted peer runs a whole
// session, a plain one is told why it is turned away.
TEST_F(ShareBinaryTest, RequireTlsServesEncryptedPeersAndTellsPlainOnesWhy) {
  ASSERT_EQ(RunShare({"--data-dir", data, "--add-user", "ann"}, "s3cret\n").code, 0);
  Child server({"--port", "0", "--data-dir", data, "--require-tls", share});
  const std::string listening = server.ReadLine(kWaitMs);
  ASSERT_EQ(listening.rfind("Listening on port ", 0), 0u) << listening;
  const int port = std::stoi(listening.substr(18));
  // Under --require-tls two more lines follow the port: one with the certificate's fingerprint and
  // the join link.
  const std::string fingerprintLine = server.ReadLine(kWaitMs);
  const std::string linkLine = server.ReadLine(kWaitMs);
  std::ifstream certificate(data + "/" + kTlsCertificateFile);
  std::stringstream pem;
  pem << certificate.rdbuf();
  // The fingerprint is computed from the certificate file the server wrote into the data folder,
  // so the printed line and the link are checked against the file itself.
  const std::string fingerprint = TlsFingerprint(pem.str());
  EXPECT_NE(fingerprintLine.find(fingerprint), std::string::npos) << fingerprintLine;
  EXPECT_EQ(linkLine.find("Join link: merovix://"), 0u) << linkLine;
  EXPECT_NE(linkLine.find(":" + std::to_string(port) + "?fp=" + fingerprint), std::string::npos) << linkLine;
  struct stat key {};
  ASSERT_EQ(::stat((data + "/" + kTlsKeyFile).c_str(), &key), 0);
  // Only the owner may read or write the private key.
  EXPECT_EQ(key.st_mode & 0777, 0600u);

  auto encrypted = CreateQtTransport();
  std::string shown;
  TTlsSettings tls;
  tls.Client.Enabled = true;
  // The callback records the fingerprint the server offers; with it returning an empty string the
  // session below must still complete, and shown must equal the printed fingerprint.
  tls.Client.Trust = [&](const std::string&, uint16_t, const std::string& offered) {
    shown = offered;
    return std::string();
  };
  encrypted->SetTls(tls);
  RawPeer secret;
  TGUID group;
  EXPECT_EQ(RunSession(secret, *encrypted, port, group).size(), 5u);
  EXPECT_EQ(shown, fingerprint);

  auto plain = CreateQtTransport();
  RawPeer open;
  open.Wire(plain->Connect("127.0.0.1", static_cast<uint16_t>(port)));
  ASSERT_TRUE(RunEventLoopUntil([&] { return open.lines.size() >= 2; }, kWaitMs));
  EXPECT_EQ(open.lines.at(0), std::string(kBanner));
  // A plain connection still gets the banner, then an error line for the connect step saying TLS
  // is required.
  EXPECT_EQ(open.lines.at(1), ErrorLine(kw::Connect, kErrTlsRequired));

  kill(server.pid, SIGTERM);
  EXPECT_EQ(server.Wait(kWaitMs), 0);
  secret.connection.reset();
  open.connection.reset();
  RunEventLoopFor(5);
}

TEST_F(ShareBinaryTest, QuietLogsOnlyErrors) {
  ASSERT_EQ(RunShare({"--data-dir", data, "--add-user", "ann"}, "s3cret\n").code, 0);
  Child server({"--port", "0", "--data-dir", data, "--quiet", share});
  const std::string listening = server.ReadLine(kWaitMs);
  ASSERT_EQ(listening.rfind("Listening on port ", 0), 0u) << listening;
  auto transport = CreateQtTransport();
  RawPeer peer;
  peer.Wire(transport->Connect("127.0.0.1", static_cast<uint16_t>(std::stoi(listening.substr(18)))));
  ASSERT_TRUE(RunEventLoopUntil([&] { return peer.lines.size() >= 2; }, kWaitMs));
  peer.Send(LoginLine(peer.session, "ann", Base64Encode(PasswordDigest("wrong"))));
  peer.Send(LoginLine(peer.session, "ann", Base64Encode(PasswordDigest("s3cret"))));
  peer.Send("SYNC:COMMIT:abc");  // malformed: the peer's mistake, not an error of the server
  // lines[0] and lines[1] come from the connect, lines[2] answers the wrong password and lines[3]
  // the good one, whose field 3 is the group id.
  ASSERT_TRUE(RunEventLoopUntil([&] { return peer.lines.size() >= 4; }, kWaitMs));
  const TGUID group = Base64ToGUID(SplitFields(peer.lines[3]).at(3));
  peer.Send(SyncFoldersRefreshLine(group));
  ASSERT_TRUE(RunEventLoopUntil([&] { return peer.lines.back() == FoldersEndLine(peer.session, group); }, kWaitMs));
  // The line just before the end line is main.cpp, the last entry after the share and src.
  const std::string documentLine = peer.lines.at(peer.lines.size() - 2);
  const TGUID document = Base64ToGUID(SplitFields(documentLine).at(4));
  peer.Send(SyncDocumentRefreshLine(group, document, peer.session));
  // A DATA reply means the document's body arrived, so the document is open before the file is
  // swapped for a folder.
  ASSERT_TRUE(RunEventLoopUntil([&] { return SplitFields(peer.lines.back()).at(1) == "DATA"; }, kWaitMs));
  // The commit cannot be written: the file became a folder.
  std::filesystem::remove(share + "/main.cpp");
  std::filesystem::create_directory(share + "/main.cpp");
  peer.Send(SyncCommitLine(document, peer.session));
  ASSERT_TRUE(RunEventLoopUntil([&] { return peer.lines.back().rfind("ERR:COMMIT:", 0) == 0; }, kWaitMs));
  kill(server.pid, SIGTERM);
  EXPECT_EQ(server.Wait(kWaitMs), 0);
  peer.connection.reset();
  transport.reset();
  const std::string log = Child::ReadAll(server.err);
  EXPECT_NE(log.find(" ERROR 127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find("(ann): commit of \"main.cpp\" failed: "), std::string::npos) << log;
  // Exactly one line may be logged: the failed commit; the failed login and the malformed command
  // leave no trace under --quiet.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << "--quiet keeps only errors:\n" << log;
}

TEST_F(ShareBinaryTest, ClearErrorsAndNonZeroExits) {
  ASSERT_EQ(RunShare({"--data-dir", data, "--add-user", "ann"}, "pw\n").code, 0);
  // A port that is taken.
  auto transport = CreateQtTransport();
  // A server of the test's own holds the port that port 0 gave it, so the share cannot listen on
  // it.
  auto blocker = transport->CreateServer();
  blocker->Listen(0);
  const std::string busy = std::to_string(blocker->Port());

  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string message;
  };
  // Every case must end with a non-zero exit code and the given text in standard error; "ANN" is
  // refused as already existing next to "ann", "70000" lies beyond the port range, and bob gets no
  // password because the input is empty.
  const std::vector<Case> cases{
      {{"--data-dir", data, root + "/missing"}, "", "does not exist"},
      {{"--port", "http", "--data-dir", data, share}, "", "is not a number"},
      {{"--port", "70000", "--data-dir", data, share}, "", "is not a number"},
      {{"--port", busy, "--data-dir", data, share}, "", "cannot listen on port " + busy},
      {{"--data-dir", data, "--add-user", "ANN"}, "pw\n", "already exists"},
      {{"--data-dir", data, "--add-user", "bad name"}, "pw\n", "refused"},
      {{"--data-dir", data, "--add-user", "bob"}, "", "password"},
      {{"--data-dir", data, "--delete-user", "nobody"}, "", "no user"},
      {{"--data-dir", data}, "", "no folder"},
      {{"--quiet", "--verbose", share}, "", "only one of --quiet and --verbose"},
      {{"--login-timeout", "-1", share}, "", "is not a number of seconds"},
      {{"--login-timeout", "soon", share}, "", "is not a number of seconds"},
      {{"--lock-grace", "-5", share}, "", "lock grace \"-5\" is not a number of seconds"},
      {{"--lock-grace", "2m", share}, "", "lock grace \"2m\" is not a number of seconds"},
      {{"--max-document-size", "0", share}, "", "is not a number of bytes"},
      {{"--max-document-size", "64Q", share}, "", "is not a number of bytes"},
      {{"--max-document-size", "99999999999G", share}, "", "is not a number of bytes"},
  };
  for (const Case& c : cases) {
    Result r = RunShare(c.args, c.input);
    EXPECT_NE(r.code, 0) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // None of the refused commands changed the accounts: ann is still the only user.
  EXPECT_EQ(RunShare({"--data-dir", data, "--list-users"}).out, "ann\n");
  Result help = RunShare({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--add-user NAME"), std::string::npos);

  EXPECT_EQ(RunShare({"--data-dir", data, "--delete-user", "ann"}).code, 0);
  EXPECT_EQ(RunShare({"--data-dir", data, "--list-users"}).out, "");
}

}  // namespace
}  // namespace merovix::server_test
