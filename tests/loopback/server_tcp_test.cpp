// The server over real loopback TCP with the Qt transport, peers played by
// the transport's own client connections.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// A connection from 127.0.0.(2 + n) that stays open until the test ends;
// returned once the server has greeted it.
class StrangerSocket {
 public:
  StrangerSocket(int n, uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(0x7f000002u + static_cast<uint32_t>(n));
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
             ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0;
  }
  ~StrangerSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  StrangerSocket(const StrangerSocket&) = delete;
  StrangerSocket& operator=(const StrangerSocket&) = delete;
  bool Connected() const { return bound_; }
  // Whether the server has written to it or closed it.
  bool Answered() const {
    char byte;
    return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) >= 0;
  }

 private:
  int fd_;
  bool bound_ = false;
};

// A stranger that reconnects in a loop from many addresses keeps the pool of
// those waiting for login full: it closes its own connections there, never
// the one a member opened a moment ago and is logging in on, even when the
// member came and went often before.
TEST_F(ServerTcpTest, StrangersReconnectingFromManyAddressesDoNotCloseAMembersConnection) {
  accounts.Add("ann", "pw");
  std::vector<std::unique_ptr<StrangerSocket>> strangers;
  auto round = [&] {
    for (int address = 0; address < static_cast<int>(TMerovixServer::kMaxStrangers); ++address) {
      strangers.push_back(std::make_unique<StrangerSocket>(address, server->ListeningPort()));
      ASSERT_TRUE(strangers.back()->Connected());
      StrangerSocket& stranger = *strangers.back();
      ASSERT_TRUE(RunEventLoopUntil([&] { return stranger.Answered(); }, kWaitMs));
    }
  };
  for (int visit = 0; visit < 3; ++visit) {
    RawPeer& earlier = Connect();
    LogIn(earlier, "ann");
    earlier.connection->Close();
    ASSERT_TRUE(RunEventLoopUntil([&] { return !server->IsLoggedIn(earlier.user); }, kWaitMs));
  }
  for (int again = 0; again < 3; ++again) round();
  RawPeer& member = Connect();
  ASSERT_EQ(member.lines.size(), 2u);
  for (int again = 0; again < 3; ++again) round();
  EXPECT_FALSE(member.disconnected);
  LogIn(member, "ann");
  EXPECT_TRUE(server->IsLoggedIn(member.user));
}
}  // namespace
}  // namespace merovix::server_test
