// What only the in-memory transport does: its made-up host names, arrivals
// cut into chunks, and the manual clock. The rules every transport keeps are
// tested against both in loopback/transport_test.cpp.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/MemoryTransport.h"
#include "wire/LineFramer.h"

namespace merovix {
namespace {

// A listening server socket that keeps what it accepts.
class MemoryTransportTest : public ::testing::Test {
 protected:
  // Listen(0) leaves the port to the transport, so Dial and the refused-port case below go by
  // whatever Port() reports afterwards.
  void SetUp() override {
    server = transport.CreateServer();
    server->OnClientConnected = [this](const std::shared_ptr<TConnection>& c) { accepted.push_back(c); };
    server->Listen(0);
  }

  // The server side of a dialled connection lands in accepted only once RunPending has run, which
  // is why each test runs it before touching accepted.
  std::shared_ptr<TConnection> Dial() { return transport.Connect("localhost", server->Port()); }

  TMemoryTransport transport;
  std::unique_ptr<TServerSocket> server;
  std::vector<std::shared_ptr<TConnection>> accepted;
};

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
    // The outcome of a failed Connect is only delivered by RunPending, so handlers attached after
    // Connect returns still see it.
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

// With 3-byte chunks the 29 bytes arrive in ten pieces; the empty line's CR LF sits at bytes 20
// and 21, which fall in the seventh and eighth pieces, so the framer must join a terminator split
// across arrivals.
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
  // The 7 bytes are "partial", which never got its CR LF.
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

  // 0 means the zero-delay timer is due now.
  EXPECT_EQ(transport.NextTimerInMs(), 0);
  transport.RunPending();
  EXPECT_EQ(fired, (std::vector<std::string>{"0@0"}));
  // Advance(199) fires the 50 ms timer at time 50, which schedules the nested one for 50 + 10 =
  // 60. The cancelled 100 ms timer never fires. Only the 200 ms timer is left, 1 ms away.
  transport.Advance(199);
  EXPECT_EQ(fired, (std::vector<std::string>{"0@0", "50@50", "nested@60"}));
  EXPECT_EQ(transport.NowMs(), 199);
  EXPECT_EQ(transport.NextTimerInMs(), 1);
  transport.Advance(1);
  EXPECT_EQ(fired.back(), "200@200");
  // -1 means no timer remains.
  EXPECT_EQ(transport.NextTimerInMs(), -1);
  EXPECT_FALSE(transport.HasPending());
}

// Each connection's notifications in their order, the connections' in any.
TEST_F(MemoryTransportTest, ConnectionsCanBeServedInAnyOrderEachInItsOwn) {
  auto first = Dial();
  auto second = Dial();
  transport.RunPending();
  ASSERT_EQ(accepted.size(), 2u);
  std::vector<std::string> log;
  auto record = [&](const std::shared_ptr<TConnection>& c, const std::string& who) {
    // Each handler captures the connection as a raw pointer plus a label, so the log shows which
    // side read which bytes.
    c->OnReadable = [&log, raw = c.get(), who] { log.push_back(who + raw->Receive()); };
  };
  record(accepted[0], "server 1: ");
  record(accepted[1], "server 2: ");
  record(first, "client 1: ");
  first->Send("a");
  second->Send("b");
  first->Send("c");
  accepted[0]->Send("d");

  // Three connections have queued arrivals: accepted[0] holds "a" and "c", accepted[1] holds "b",
  // and first holds "d" from accepted[0]. They are listed in the order their first bytes were
  // queued. Accepted tells the server side from the client side.
  std::vector<TMemoryTransport::TWaiting> waiting = transport.WaitingConnections();
  ASSERT_EQ(waiting.size(), 3u);
  EXPECT_EQ(waiting[0].Connection, accepted[0].get());
  EXPECT_TRUE(waiting[0].Accepted);
  EXPECT_EQ(waiting[1].Connection, accepted[1].get());
  EXPECT_EQ(waiting[2].Connection, first.get());
  EXPECT_FALSE(waiting[2].Accepted);

  // RunNextOf delivers one arrival of one connection per call and returns false when that
  // connection has none. That is why accepted[0] needs two calls, and why the order of calls
  // across connections decides the log.
  EXPECT_TRUE(transport.RunNextOf(first.get()));
  EXPECT_TRUE(transport.RunNextOf(accepted[1].get()));
  EXPECT_TRUE(transport.RunNextOf(accepted[0].get()));
  EXPECT_FALSE(transport.RunNextOf(first.get())) << "nothing more for it";
  EXPECT_TRUE(transport.RunNextOf(accepted[0].get()));
  EXPECT_EQ(log, (std::vector<std::string>{"client 1: d", "server 2: b", "server 1: a", "server 1: c"}));
  EXPECT_FALSE(transport.HasPending());
}

// AdvanceClockOnly still runs timers that fall due, as the queued "late" shows, but leaves what
// they send undelivered until RunPending.
TEST_F(MemoryTransportTest, AdvancingTheClockAloneLeavesWhatTimersCauseQueued) {
  auto client = Dial();
  transport.RunPending();
  std::string got;
  client->OnReadable = [&] { got += client->Receive(); };
  transport.Schedule(50, [&] { accepted[0]->Send("late"); });
  transport.AdvanceClockOnly(49);
  // At 49 ms the 50 ms timer has not fired, so nothing is queued.
  EXPECT_FALSE(transport.HasPending());
  transport.AdvanceClockOnly(1);
  EXPECT_EQ(transport.NowMs(), 50);
  EXPECT_TRUE(got.empty());
  ASSERT_EQ(transport.WaitingConnections().size(), 1u);
  transport.RunPending();
  EXPECT_EQ(got, "late");
}

}  // namespace
}  // namespace merovix
