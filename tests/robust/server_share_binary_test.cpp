// The merovix-share program, run as a separate process.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback/QtTestApp.h"
#include "protocol/QtTransport.h"
#include "protocol/server_test_support.h"
#include "share_process_support.h"

namespace merovix::server_test {
namespace {

constexpr int kWaitMs = 10000;

class ShareBinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureQtApp();
    char pattern[] = "/tmp/merovix-share-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root = pattern;
    share = root + "/share";
    data = root + "/data";
    std::filesystem::create_directories(share + "/src");
    std::ofstream(share + "/main.cpp") << "int main() {}\n";
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  std::string root, share, data;
};

TEST_F(ShareBinaryTest, ServesALoggedInPeerAndAnnouncesTheShutdownOnSigterm) {
  Result added = RunShare({"--data-dir", data, "--add-user", "ann"}, "s3cret\n");
  ASSERT_EQ(added.code, 0) << added.err;
  Result listed = RunShare({"--data-dir", data, "--list-users"});
  EXPECT_EQ(listed.out, "ann\n");

  Child server({"--port", "0", "--data-dir", data, share});
  const std::string listening = server.ReadLine(kWaitMs);
  ASSERT_EQ(listening.rfind("Listening on port ", 0), 0u) << listening << Child::ReadAll(server.err);
  const int port = std::stoi(listening.substr(18));
  EXPECT_EQ(listening, "Listening on port " + std::to_string(port) + ".");

  auto transport = CreateQtTransport();
  RawPeer peer;
  peer.Wire(transport->Connect("127.0.0.1", static_cast<uint16_t>(port)));
  ASSERT_TRUE(RunEventLoopUntil([&] { return peer.lines.size() >= 2; }, kWaitMs));
  peer.Take();
  peer.Send(LoginLine(peer.session, "ann", Base64Encode(PasswordDigest("s3cret"))));
  ASSERT_TRUE(RunEventLoopUntil([&] { return peer.lines.size() > peer.taken; }, kWaitMs));
  const std::vector<std::string> reply = SplitFields(peer.Take().at(0));
  ASSERT_EQ(reply.at(1), "LOGIN");
  const TGUID group = Base64ToGUID(reply.at(3));
  peer.Send(SyncFoldersRefreshLine(group));
  ASSERT_TRUE(RunEventLoopUntil([&] { return peer.lines.back() == FoldersEndLine(peer.session, group); }, kWaitMs));
  const std::vector<std::string> listing = peer.Take();
  ASSERT_EQ(listing.size(), 5u);  // start, the share, src, main.cpp, end
  EXPECT_EQ(SplitFields(listing[3]).at(5), Base64Encode("main.cpp"));

  kill(server.pid, SIGTERM);
  EXPECT_TRUE(RunEventLoopUntil([&] { return peer.disconnected; }, kWaitMs));
  EXPECT_EQ(peer.lines.back(), ShutdownLine(group));
  EXPECT_EQ(server.Wait(kWaitMs), 0);
  peer.connection.reset();
  transport.reset();
}

TEST_F(ShareBinaryTest, ClearErrorsAndNonZeroExits) {
  ASSERT_EQ(RunShare({"--data-dir", data, "--add-user", "ann"}, "pw\n").code, 0);
  // A port that is taken.
  auto transport = CreateQtTransport();
  auto blocker = transport->CreateServer();
  blocker->Listen(0);
  const std::string busy = std::to_string(blocker->Port());

  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::string message;
  };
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
  };
  for (const Case& c : cases) {
    Result r = RunShare(c.args, c.input);
    EXPECT_NE(r.code, 0) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_EQ(RunShare({"--data-dir", data, "--list-users"}).out, "ann\n");
  Result help = RunShare({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("--add-user NAME"), std::string::npos);

  EXPECT_EQ(RunShare({"--data-dir", data, "--delete-user", "ann"}).code, 0);
  EXPECT_EQ(RunShare({"--data-dir", data, "--list-users"}).out, "");
}

}  // namespace
}  // namespace merovix::server_test
