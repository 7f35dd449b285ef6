// A share over TLS, end to end on loopback: encrypted and plain peers in one
// session, and the server's limits on hostile peers holding over TLS too.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "e2e_support.h"
#include "support/tls_test_support.h"
#include "wire/WireLines.h"

namespace merovix::e2e {
namespace {

using ::testing::ElementsAre;

class EncryptedEndToEndTest : public EndToEndTest {
 protected:
  // The fixture's transport shares with TLS and its peers join encrypted;
  // plainTransport's peers join without.
  EncryptedEndToEndTest() { tls = test::TestTls(TTlsServerMode::Accept, true); }
  void TearDown() override {
    EndToEndTest::TearDown();  // the peers go before the transport they use
    plainTransport.reset();
  }
  Peer& JoinedPlain(const std::string& name) {
    if (!plainTransport) plainTransport = CreateQtTransport();
    peers.push_back(std::make_unique<Peer>(*plainTransport, port, name, name + "-pw"));
    peers.back()->Join();
    return *peers.back();
  }
  std::unique_ptr<TTransport> plainTransport;
};

TEST_F(EncryptedEndToEndTest, AnEncryptedAndAPlainPeerEditAndChatInOneSession) {
  Peer& alice = Joined("alice");
  Peer& bob = JoinedPlain("bob");
  DocumentTab& mine = alice.Open("main.cpp");
  DocumentTab& theirs = bob.Open("main.cpp");
  EXPECT_THAT(theirs.Editor.Lines(), ElementsAre("int main() {", "  return 0;", "}"));

  mine.EditRow(2, " // alice");
  ASSERT_TRUE(WaitFor([&] { return theirs.Manager.GetText(1) == "  return 0; // alice"; }));
  theirs.EditRow(1, " // bob");
  ASSERT_TRUE(WaitFor([&] { return mine.Manager.GetText(0) == "int main() { // bob"; }));

  bob.Client.SendChatMessage("bob", "plain hello");
  alice.Client.SendChatMessage("alice", "secret hello");
  ASSERT_TRUE(WaitFor([&] { return alice.Chats.size() == 2 && bob.Chats.size() == 2; }));
  EXPECT_EQ(alice.Chats, bob.Chats);
}

TEST_F(EncryptedEndToEndTest, TheThirdEncryptedConnectionIsTurnedAwayReadably) {
  Joined("alice");
  Joined("bob");
  Peer& carol = NewPeer("carol");
  carol.Client.SetActive(true);
  ASSERT_TRUE(WaitFor([&] { return !carol.Errors.empty(); }));
  EXPECT_THAT(carol.Errors, ElementsAre(std::make_pair(std::string("CONNECT"), std::string(kErrMaxConnections))));
  EXPECT_EQ(server->SessionCount(), 2u);
}

TEST_F(EncryptedEndToEndTest, EndlessInputBeforeLoginIsCutOffOverTlsAndTheOthersGoOn) {
  Peer& alice = Joined("alice");
  auto hostile = transport->Connect("127.0.0.1", port);
  bool ended = false;
  hostile->OnConnected = [&] { hostile->Send(std::string(server->MaxPendingBeforeLogin * 4, 'x')); };
  hostile->OnReadable = [&] { hostile->Receive(); };
  hostile->OnDisconnected = [&] { ended = true; };
  ASSERT_TRUE(WaitFor([&] { return ended; }));
  alice.Client.SendChatMessage("alice", "still here");
  ASSERT_TRUE(WaitFor([&] { return alice.Chats.size() == 1; }));
}

// A plain socket that opens a TLS handshake and then says nothing more: the
// login deadline closes it, as it would a silent plain peer.
TEST_F(EncryptedEndToEndTest, APeerThatStallsTheHandshakeIsClosedByTheLoginDeadline) {
  server->LoginTimeoutMs = 300;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const unsigned char opening[] = {0x16, 0x03, 0x01, 0x02, 0x00, 0x01};  // a record header and one byte of it
  ASSERT_EQ(::send(fd, opening, sizeof opening, 0), static_cast<ssize_t>(sizeof opening));
  ASSERT_TRUE(WaitFor([&] { return server->SessionCount() == 1; }));
  ASSERT_TRUE(WaitFor([&] { return server->SessionCount() == 0; })) << "the deadline ended the session";
  std::string received;
  const bool ended = WaitFor([&] {
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) received.append(buffer, static_cast<size_t>(n));
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  });
  ::close(fd);
  EXPECT_TRUE(ended) << "the socket itself is closed too";
  EXPECT_EQ(received.find("MEROVIX"), std::string::npos) << "no line ever went out in clear";
}

}  // namespace
}  // namespace merovix::e2e
