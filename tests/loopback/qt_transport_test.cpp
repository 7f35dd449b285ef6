#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "QtTestApp.h"
#include "wire/LineFramer.h"
#include "protocol/QtTransport.h"

namespace merovix {
namespace {

constexpr int kWaitMs = 10000;

// One end of a connection, gathering its lines.
struct Peer {
  std::shared_ptr<TConnection> connection;
  TLineFramer framer;
  std::vector<std::string> lines;
  bool connected = false;
  int disconnects = 0;
  std::vector<TSocketError> errors;
  std::function<void(Peer&, const std::string&)> onLine;

  void Wire(const std::shared_ptr<TConnection>& c) {
    connection = c;
    TConnection* raw = c.get();
    c->OnConnected = [this] { connected = true; };
    c->OnReadable = [this, raw] {
      framer.Append(raw->Receive());
      std::string line;
      // Like the server, stop taking lines once the connection is closed.
      while (raw->Connected() && framer.NextLine(line)) {
        lines.push_back(line);
        if (onLine) onLine(*this, line);
      }
    };
    c->OnDisconnected = [this] { ++disconnects; };
    c->OnError = [this](TSocketError e, const std::string&) { errors.push_back(e); };
  }
};

class QtTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureQtApp();
    transport = CreateQtTransport();
    server = transport->CreateServer();
    server->OnClientConnected = [this](const std::shared_ptr<TConnection>& c) {
      countAtAccept.push_back(server->ConnectionCount());
      auto peer = std::make_unique<Peer>();
      peer->Wire(c);
      if (onAccept) onAccept(*peer);
      serverSide.push_back(std::move(peer));
    };
    server->Listen(0);
    ASSERT_TRUE(server->Active());
    ASSERT_NE(server->Port(), 0);
  }

  void TearDown() override {
    // Let the transport finish its deferred work before it goes away.
    clients.clear();
    serverSide.clear();
    server.reset();
    RunEventLoopFor(5);
    transport.reset();
  }

  Peer& Dial(const std::string& host = "127.0.0.1") {
    clients.push_back(std::make_unique<Peer>());
    clients.back()->Wire(transport->Connect(host, server->Port()));
    return *clients.back();
  }

  Peer& DialAndAccept(const std::string& host = "127.0.0.1") {
    const size_t before = serverSide.size();
    Peer& client = Dial(host);
    EXPECT_TRUE(RunEventLoopUntil([&] { return client.connected && serverSide.size() > before; }, kWaitMs));
    return client;
  }

  std::unique_ptr<TTransport> transport;
  std::unique_ptr<TServerSocket> server;
  std::vector<std::unique_ptr<Peer>> clients;
  std::vector<std::unique_ptr<Peer>> serverSide;
  std::vector<size_t> countAtAccept;
  std::function<void(Peer&)> onAccept;
};

TEST_F(QtTransportTest, CarriesLinesBothWaysInOrder) {
  Peer& client = DialAndAccept("localhost");
  EXPECT_EQ(countAtAccept, std::vector<size_t>{1});
  EXPECT_TRUE(client.connection->Connected());
  Peer& far = *serverSide[0];
  far.connection->Send("MEROVIXSERVER:VERSION:1.0\r\n");
  far.connection->Send("SESSION:abc\r\n");
  for (int i = 0; i < 100; ++i) client.connection->Send("line " + std::to_string(i) + "\r\n");
  ASSERT_TRUE(RunEventLoopUntil([&] { return client.lines.size() == 2 && far.lines.size() == 100; }, kWaitMs));
  EXPECT_EQ(client.lines, (std::vector<std::string>{"MEROVIXSERVER:VERSION:1.0", "SESSION:abc"}));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(far.lines[i], "line " + std::to_string(i));
  EXPECT_EQ(server->ConnectionCount(), 1u);
}

TEST_F(QtTransportTest, AFourMegabyteLineArrivesWhole) {
  Peer& client = DialAndAccept();
  std::string body(4 * 1024 * 1024, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('A' + (i * 7) % 26);
  serverSide[0]->connection->Send("DATA:" + body + "\r\n");
  serverSide[0]->connection->Send("after\r\n");
  ASSERT_TRUE(RunEventLoopUntil([&] { return client.lines.size() == 2; }, kWaitMs));
  EXPECT_TRUE(client.lines[0] == "DATA:" + body);
  EXPECT_EQ(client.lines[1], "after");
}

// What the server does with a connection over the limit: it writes two
// lines, closes, and drops its session (its last reference) right away. The
// peer must still read both lines, then see the end.
TEST_F(QtTransportTest, BytesSentBeforeACloseFromTheAcceptHandlerStillArrive) {
  onAccept = [](Peer& peer) {
    peer.connection->Send("MEROVIXSERVER:VERSION:1.0\r\n");
    peer.connection->Send("ERR:CONNECT:TWF4\r\n");
    peer.connection->Close();
    peer.connection->Send("never\r\n");
  };
  Peer& client = Dial();
  ASSERT_TRUE(RunEventLoopUntil([&] { return client.disconnects == 1; }, kWaitMs));
  EXPECT_EQ(client.lines, (std::vector<std::string>{"MEROVIXSERVER:VERSION:1.0", "ERR:CONNECT:TWF4"}));
  ASSERT_TRUE(RunEventLoopUntil([&] { return serverSide[0]->disconnects == 1; }, kWaitMs));
  serverSide.clear();
  EXPECT_EQ(server->ConnectionCount(), 0u);
  EXPECT_EQ(countAtAccept, std::vector<size_t>{1});
}

// A handler that runs the event loop (as status updates do) must not make
// later bytes wait for data that never comes.
TEST_F(QtTransportTest, BytesArrivingWhileAHandlerRunsTheLoopAreDeliveredAfterIt) {
  Peer& client = DialAndAccept();
  Peer& far = *serverSide[0];
  bool nested = false;
  far.onLine = [&](Peer&, const std::string& line) {
    if (line != "first" || nested) return;
    nested = true;
    client.connection->Send("second\r\n");
    SendLine(*client.connection, "third");
    RunEventLoopFor(50);
  };
  client.connection->Send("first\r\n");
  ASSERT_TRUE(RunEventLoopUntil([&] { return far.lines.size() == 3; }, kWaitMs));
  EXPECT_EQ(far.lines, (std::vector<std::string>{"first", "second", "third"}));
}

TEST_F(QtTransportTest, CloseFromInsideTheReadHandlerIsSafe) {
  Peer& client = DialAndAccept();
  Peer& far = *serverSide[0];
  far.onLine = [this](Peer& self, const std::string& line) {
    if (line != "QUIT") return;
    self.connection->Send("BYE\r\n");
    self.connection->Close();
    self.connection.reset();  // the last outside reference goes inside the handler
    EXPECT_EQ(server->ConnectionCount(), 0u);
  };
  client.connection->Send("QUIT\r\nignored after close\r\n");
  ASSERT_TRUE(RunEventLoopUntil([&] { return client.disconnects == 1 && far.disconnects == 1; }, kWaitMs));
  EXPECT_EQ(client.lines, std::vector<std::string>{"BYE"});
  EXPECT_EQ(far.lines, std::vector<std::string>{"QUIT"});
  EXPECT_FALSE(client.connection->Connected());
  RunEventLoopFor(20);
  EXPECT_EQ(client.disconnects, 1);
  EXPECT_EQ(far.disconnects, 1);
}

TEST_F(QtTransportTest, PeerDisconnectIsNotifiedOnceAfterItsLastBytes) {
  Peer& client = DialAndAccept();
  Peer& far = *serverSide[0];
  client.connection->Send("last words\r\n");
  client.connection->Close();
  EXPECT_FALSE(client.connection->Connected());
  EXPECT_EQ(client.disconnects, 0) << "nothing is notified from inside Close";
  client.connection->Send("dropped\r\n");
  ASSERT_TRUE(RunEventLoopUntil([&] { return far.disconnects == 1 && client.disconnects == 1; }, kWaitMs));
  EXPECT_EQ(far.lines, std::vector<std::string>{"last words"});
  EXPECT_FALSE(far.connection->Connected());
  EXPECT_EQ(server->ConnectionCount(), 0u);
  far.connection->Send("to nobody\r\n");  // harmless
  RunEventLoopFor(20);
  EXPECT_EQ(far.disconnects, 1);
  EXPECT_EQ(client.disconnects, 1);
  EXPECT_TRUE(far.errors.empty()) << "an orderly close is not an error";
}

TEST_F(QtTransportTest, ServerCloseEndsEveryConnection) {
  Peer& a = DialAndAccept();
  Peer& b = DialAndAccept();
  EXPECT_EQ(countAtAccept, (std::vector<size_t>{1, 2}));
  serverSide[0]->connection->Send("SHUTDOWN\r\n");
  server->Close();
  EXPECT_FALSE(server->Active());
  ASSERT_TRUE(RunEventLoopUntil([&] { return a.disconnects == 1 && b.disconnects == 1; }, kWaitMs));
  ASSERT_TRUE(RunEventLoopUntil(
      [&] { return serverSide[0]->disconnects == 1 && serverSide[1]->disconnects == 1; }, kWaitMs));
  EXPECT_EQ(a.lines, std::vector<std::string>{"SHUTDOWN"});
  EXPECT_EQ(server->ConnectionCount(), 0u);
}

TEST_F(QtTransportTest, ARefusedConnectionReportsAnErrorOnly) {
  auto probe = transport->CreateServer();
  probe->Listen(0);
  const uint16_t unused = probe->Port();
  probe.reset();
  RunEventLoopFor(5);
  clients.push_back(std::make_unique<Peer>());
  Peer& client = *clients.back();
  client.Wire(transport->Connect("127.0.0.1", unused));
  ASSERT_TRUE(RunEventLoopUntil([&] { return !client.errors.empty(); }, kWaitMs));
  EXPECT_EQ(client.errors, std::vector<TSocketError>{TSocketError::ConnectionRefused});
  EXPECT_FALSE(client.connected);
  EXPECT_FALSE(client.connection->Connected());
  RunEventLoopFor(20);
  EXPECT_EQ(client.disconnects, 0);
}

TEST_F(QtTransportTest, ListeningOnATakenPortFails) {
  auto second = transport->CreateServer();
  EXPECT_THROW(second->Listen(server->Port()), ETransportError);
  EXPECT_FALSE(second->Active());
}

TEST_F(QtTransportTest, ScheduledCallbacksRunLaterOnTheLoopUnlessCancelled) {
  std::vector<std::string> fired;
  const int64_t start = transport->NowMs();
  int64_t firedAt = -1;
  transport->Schedule(30, [&] {
    fired.push_back("30");
    firedAt = transport->NowMs();
  });
  TScheduled cancelled = transport->Schedule(10, [&] { fired.push_back("cancelled"); });
  transport->Schedule(0, [&] { fired.push_back("0"); });
  cancelled.Cancel();
  EXPECT_TRUE(fired.empty());
  ASSERT_TRUE(RunEventLoopUntil([&] { return fired.size() == 2; }, kWaitMs));
  EXPECT_EQ(fired, (std::vector<std::string>{"0", "30"}));
  EXPECT_GE(firedAt - start, 29);
}

}  // namespace
}  // namespace merovix
