// What only the Qt transport has to prove: very long lines over real TCP,
// and handlers that run the event loop. The rules every transport keeps are
// in transport_contract_test.cpp.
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

}  // namespace
}  // namespace merovix
