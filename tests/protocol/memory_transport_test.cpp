#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "wire/LineFramer.h"
#include "protocol/MemoryTransport.h"

namespace merovix {
namespace {

// One listening server socket that logs what happens on its connections.
class MemoryTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = transport.CreateServer();
    server->OnClientConnected = [this](const std::shared_ptr<TConnection>& c) {
      log.push_back("accept count=" + std::to_string(server->ConnectionCount()));
      accepted.push_back(c);
      TConnection* raw = c.get();
      c->OnReadable = [this, raw] {
        serverBytes += raw->Receive();
        if (onServerRead) onServerRead(*raw);
      };
      c->OnDisconnected = [this] { log.push_back("server disconnected"); };
    };
    server->Listen(0);
  }

  std::shared_ptr<TConnection> Dial(const std::string& host = "localhost") {
    auto c = transport.Connect(host, server->Port());
    TConnection* raw = c.get();
    c->OnConnected = [this] { log.push_back("client connected"); };
    c->OnReadable = [this, raw] {
      clientBytes += raw->Receive();
      log.push_back("client read");
    };
    c->OnDisconnected = [this] { log.push_back("client disconnected"); };
    c->OnError = [this](TSocketError, const std::string&) { log.push_back("client error"); };
    return c;
  }

  TMemoryTransport transport;
  std::unique_ptr<TServerSocket> server;
  std::vector<std::shared_ptr<TConnection>> accepted;
  std::vector<std::string> log;
  std::string serverBytes, clientBytes;
  std::function<void(TConnection&)> onServerRead;
};

TEST_F(MemoryTransportTest, ConnectsAndCarriesBytesBothWaysInOrder) {
  EXPECT_TRUE(server->Active());
  EXPECT_NE(server->Port(), 0);
  auto client = Dial();
  EXPECT_TRUE(log.empty()) << "nothing may be notified from inside Connect";
  transport.RunPending();
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_TRUE(client->Connected());
  EXPECT_TRUE(accepted[0]->Connected());

  accepted[0]->Send("BANNER\r\n");
  accepted[0]->Send("SESSION:x\r\n");
  client->Send("+SYNC\r\n");
  client->Send("");
  transport.RunPending();
  EXPECT_EQ(clientBytes, "BANNER\r\nSESSION:x\r\n");
  EXPECT_EQ(serverBytes, "+SYNC\r\n");
  EXPECT_EQ(client->Receive(), "") << "bytes are handed out once";
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "accept count=1");
  EXPECT_EQ(log[1], "client connected");
}

TEST_F(MemoryTransportTest, BytesSentFromTheAcceptHandlerArriveAfterTheConnectNotification) {
  server->OnClientConnected = [this](const std::shared_ptr<TConnection>& c) {
    accepted.push_back(c);
    c->Send("hello\r\n");
  };
  auto client = Dial();
  transport.RunPending();
  EXPECT_EQ(log, (std::vector<std::string>{"client connected", "client read"}));
  EXPECT_EQ(clientBytes, "hello\r\n");
}

TEST_F(MemoryTransportTest, FailedAttemptsReportAnErrorOnly) {
  struct Case {
    std::string host;
    bool otherPort;
    TSocketError expected;
  };
  for (const Case& c : {Case{"localhost", true, TSocketError::ConnectionRefused},
                        Case{"no.such.host", false, TSocketError::HostNotFound}}) {
    auto connection = transport.Connect(c.host, c.otherPort ? static_cast<uint16_t>(server->Port() + 1) : server->Port());
    std::vector<TSocketError> errors;
    bool other = false;
    connection->OnError = [&](TSocketError e, const std::string&) { errors.push_back(e); };
    connection->OnConnected = [&] { other = true; };
    connection->OnDisconnected = [&] { other = true; };
    transport.RunPending();
    EXPECT_EQ(errors, std::vector<TSocketError>{c.expected}) << c.host;
    EXPECT_FALSE(other);
    EXPECT_FALSE(connection->Connected());
    connection->Send("ignored");  // harmless
  }
  EXPECT_TRUE(accepted.empty());
}

// The server closes connections from inside its read handler; what was sent
// before the close still reaches the peer, then both ends hear of the end.
TEST_F(MemoryTransportTest, CloseFromInsideAHandlerDeliversEarlierBytesThenDisconnects) {
  onServerRead = [this](TConnection& c) {
    c.Send("BYE\r\n");
    c.Close();
    c.Send("too late\r\n");
    accepted.clear();  // the owner lets go of it at once
  };
  auto client = Dial();
  transport.RunPending();
  client->Send("QUIT\r\n");
  transport.RunPending();
  EXPECT_EQ(clientBytes, "BYE\r\n");
  EXPECT_FALSE(client->Connected());
  EXPECT_EQ(server->ConnectionCount(), 0u);
  const std::vector<std::string> tail(log.end() - 3, log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"client read", "client disconnected", "server disconnected"}));
  client->Send("after the end");  // harmless
  client->Close();                // harmless
  transport.RunPending();
}

TEST_F(MemoryTransportTest, ClientCloseNotifiesBothEndsOnceAndReleasesCallbacks) {
  auto owner = std::make_shared<int>(1);
  std::weak_ptr<int> watch = owner;
  auto client = Dial();
  client->OnError = [owner](TSocketError, const std::string&) {};
  owner.reset();
  transport.RunPending();
  const size_t before = log.size();
  client->Close();
  EXPECT_FALSE(client->Connected());
  EXPECT_EQ(log.size(), before) << "nothing is notified from inside Close";
  transport.RunPending();
  int clientEnds = 0, serverEnds = 0;
  for (auto& entry : log) {
    clientEnds += entry == "client disconnected";
    serverEnds += entry == "server disconnected";
  }
  EXPECT_EQ(clientEnds, 1);
  EXPECT_EQ(serverEnds, 1);
  EXPECT_TRUE(watch.expired()) << "callbacks are released after the end";
  EXPECT_EQ(server->ConnectionCount(), 0u);
}

TEST_F(MemoryTransportTest, ServerCloseEndsEveryConnectionAndFreesThePort) {
  auto a = Dial();
  auto b = Dial("127.0.0.1");
  transport.RunPending();
  EXPECT_EQ(server->ConnectionCount(), 2u);
  const uint16_t port = server->Port();
  server->Close();
  EXPECT_FALSE(server->Active());
  transport.RunPending();
  EXPECT_FALSE(a->Connected());
  EXPECT_FALSE(b->Connected());
  EXPECT_EQ(std::count(log.begin(), log.end(), "server disconnected"), 2);
  EXPECT_EQ(std::count(log.begin(), log.end(), "client disconnected"), 2);

  auto other = transport.CreateServer();
  EXPECT_NO_THROW(other->Listen(port));
  auto third = transport.CreateServer();
  EXPECT_THROW(third->Listen(port), ETransportError);
}

TEST_F(MemoryTransportTest, DestroyedServerSocketNotifiesOnlyThePeers) {
  auto client = Dial();
  transport.RunPending();
  server.reset();
  transport.RunPending();
  EXPECT_EQ(std::count(log.begin(), log.end(), "server disconnected"), 0);
  EXPECT_EQ(log.back(), "client disconnected");
}

TEST_F(MemoryTransportTest, ChunkedArrivalReassemblesLines) {
  transport.SetChunkSize(3);
  auto client = Dial();
  transport.RunPending();
  TLineFramer framer;
  std::vector<std::string> lines;
  TConnection* raw = accepted[0].get();
  raw->OnReadable = [&] {
    framer.Append(raw->Receive());
    std::string line;
    while (framer.NextLine(line)) lines.push_back(line);
  };
  client->Send("first line\r\nsecond\r\n\r\npartial");
  transport.RunPending();
  EXPECT_EQ(lines, (std::vector<std::string>{"first line", "second", ""}));
  EXPECT_EQ(framer.PendingBytes(), 7u);
}

TEST_F(MemoryTransportTest, TimersRunAtTheirTimeOnTheManualClock) {
  std::vector<std::string> fired;
  transport.Schedule(200, [&] { fired.push_back("200@" + std::to_string(transport.NowMs())); });
  transport.Schedule(50, [&] {
    fired.push_back("50@" + std::to_string(transport.NowMs()));
    transport.Schedule(10, [&] { fired.push_back("nested@" + std::to_string(transport.NowMs())); });
  });
  TScheduled cancelled = transport.Schedule(100, [&] { fired.push_back("cancelled"); });
  transport.Schedule(0, [&] { fired.push_back("0@" + std::to_string(transport.NowMs())); });
  EXPECT_TRUE(cancelled.Pending());
  cancelled.Cancel();
  EXPECT_FALSE(cancelled.Pending());

  EXPECT_EQ(transport.NextTimerInMs(), 0);
  transport.RunPending();
  EXPECT_EQ(fired, (std::vector<std::string>{"0@0"}));
  transport.Advance(199);
  EXPECT_EQ(fired, (std::vector<std::string>{"0@0", "50@50", "nested@60"}));
  EXPECT_EQ(transport.NowMs(), 199);
  EXPECT_EQ(transport.NextTimerInMs(), 1);
  transport.Advance(1);
  EXPECT_EQ(fired.back(), "200@200");
  EXPECT_EQ(transport.NextTimerInMs(), -1);
  EXPECT_FALSE(transport.HasPending());
}

}  // namespace
}  // namespace merovix
