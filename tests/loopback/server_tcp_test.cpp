// The server over real loopback TCP with the Qt transport, peers played by
// the transport's own client connections.
#include <memory>
#include <string>
#include <vector>

#include "QtTestApp.h"
#include "protocol/QtTransport.h"
#include "protocol/server_test_support.h"

namespace merovix::server_test {
namespace {

constexpr int kWaitMs = 10000;

class ServerTcpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureQtApp();
    transport = CreateQtTransport();
    server = std::make_unique<TMerovixServer>(*transport, files, accounts);
    server->SetActive(true);
    ASSERT_TRUE(server->Active());
    ASSERT_NE(server->ListeningPort(), 0);
  }
  void TearDown() override {
    peers.clear();
    server.reset();
    RunEventLoopFor(5);
    transport.reset();
  }

  RawPeer& Connect() {
    peers.push_back(std::make_unique<RawPeer>());
    RawPeer& peer = *peers.back();
    peer.Wire(transport->Connect("127.0.0.1", server->ListeningPort()));
    EXPECT_TRUE(RunEventLoopUntil([&] { return peer.lines.size() >= 2 || peer.disconnected; }, kWaitMs));
    return peer;
  }
  // Waits until the peer has received `count` lines since its last Take.
  std::vector<std::string> Await(RawPeer& peer, size_t count) {
    EXPECT_TRUE(RunEventLoopUntil([&] { return peer.lines.size() >= peer.taken + count; }, kWaitMs));
    return peer.Take();
  }
  void LogIn(RawPeer& peer, const std::string& name) {
    peer.Take();
    peer.Send(LoginLine(peer.session, name, Base64Encode(PasswordDigest("pw"))));
    std::vector<std::string> reply = Await(peer, 1);
    ASSERT_EQ(reply.size(), 1u);
    std::vector<std::string> f = SplitFields(reply[0]);
    ASSERT_EQ(f.at(1), "LOGIN") << reply[0];
    peer.user = Base64ToGUID(f.at(2));
    peer.group = Base64ToGUID(f.at(3));
  }

  FakeFileSystem files;
  FakeAuthentication accounts;
  std::unique_ptr<TTransport> transport;
  std::unique_ptr<TMerovixServer> server;
  std::vector<std::unique_ptr<RawPeer>> peers;
};

TEST_F(ServerTcpTest, TwoPeersChatAndOpenALargeDocumentWhileTheThirdIsTurnedAway) {
  accounts.Add("ann", "pw");
  accounts.Add("bob", "pw");
  const TGUID share = files.AddFolder(accounts.defaultGroup, "share");
  std::vector<std::string> body(20000, std::string(60, 'x'));
  const TGUID doc = files.AddDocument(share, "big.txt", body);

  // The places are the members': once both have logged in, a third is turned away.
  RawPeer& a = Connect();
  EXPECT_EQ(a.lines.at(0), "MEROVIXSERVER:VERSION:1.0");
  LogIn(a, "ann");
  RawPeer& b = Connect();
  LogIn(b, "bob");
  RawPeer& c = Connect();
  EXPECT_TRUE(RunEventLoopUntil([&] { return c.disconnected; }, kWaitMs));
  EXPECT_EQ(c.lines, (std::vector<std::string>{std::string(kBanner),
                                              Err("CONNECT", "Maximum number of connections exceeded.")}));
  a.Send(ChatLine(a.group, "ann", "hello"));
  EXPECT_EQ(Await(a, 1), std::vector<std::string>{ChatLine(a.group, "ann", "hello")});
  EXPECT_EQ(Await(b, 1), std::vector<std::string>{ChatLine(a.group, "ann", "hello")});

  // The body is one line of more than a megabyte; during its pause the
  // other peer is still answered.
  a.Send(SyncDocumentRefreshLine(share, doc, a.session));
  a.Send(SyncFoldersRefreshLine(a.group));
  std::vector<std::string> data = Await(a, 1);
  ASSERT_EQ(data.size(), 1u);
  EXPECT_GT(data[0].size(), 1000000u);
  b.Send(SyncFoldersRefreshLine(b.group));
  EXPECT_EQ(Await(b, 4).size(), 4u);
  EXPECT_EQ(Await(a, 4).size(), 4u) << "the held-back listing follows after the pause";
}

TEST_F(ServerTcpTest, APeerThatLeavesFreesItsPlaceAndItsLogin) {
  accounts.Add("ann", "pw");
  RawPeer& a = Connect();
  LogIn(a, "ann");
  a.connection->Close();
  EXPECT_TRUE(RunEventLoopUntil([&] { return server->SessionCount() == 0; }, kWaitMs));
  RawPeer& again = Connect();
  Connect();
  LogIn(again, "ann");
  EXPECT_EQ(again.user, a.user);
}

}  // namespace
}  // namespace merovix::server_test
