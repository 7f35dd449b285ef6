// The rules every transport keeps (protocol/Transport.h), run against the
// in-memory transport and the Qt Network one over loopback TCP alike: what
// the server and the client rely on must hold for both, or tests on the fake
// would prove nothing about the program. Then what only the Qt transport has
// to prove: handlers that run the event loop.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QtTestApp.h"
#include "protocol/MemoryTransport.h"
#include "protocol/QtTransport.h"
#include "support/tls_test_support.h"
#include "wire/LineFramer.h"

namespace merovix {
namespace {

// Drives the in-memory transport: notifications run when the test lets them,
// the clock moves a millisecond at a time.
struct MemoryDriver {
  TMemoryTransport transport;
  TTransport& Transport() { return transport; }
  bool RunUntil(const std::function<bool()>& done) {
    for (int ms = 0; ms < 10000 && !done(); ++ms) transport.Advance(1);
    return done();
  }
  // Lets everything already caused happen.
  void Settle() { transport.Advance(20); }
  // A port nobody listens on: a server that came and went.
  uint16_t RefusingPort() {
    auto probe = transport.CreateServer();
    probe->Listen(0);
    return probe->Port();
  }
};

// Drives the Qt transport with the thread's event loop.
struct QtDriver {
  QtDriver() {
    test::EnsureQtApp();
    transport = CreateQtTransport();
  }
  ~QtDriver() {
    // Deferred deletions of sockets still refer to the transport's objects.
    RunEventLoopFor(5);
  }
  TTransport& Transport() { return *transport; }
  bool RunUntil(const std::function<bool()>& done) { return RunEventLoopUntil(done, 10000); }
  void Settle() { RunEventLoopFor(20); }
  // A port that refuses connections for as long as the driver lives: bound
  // but not listening. A port that was merely freed could be taken by another
  // test meanwhile, or the kernel could pick it as the connecting socket's own
  // ephemeral port and connect the socket to itself.
  uint16_t RefusingPort() {
    reserved.reset(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(reserved.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(reserved.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return 0;
    return ntohs(address.sin_port);
  }
  std::unique_ptr<TTransport> transport;
  struct FdCloser {
    int fd = -1;
    void reset(int f) {
      if (fd >= 0) ::close(fd);
      fd = f;
    }
    int get() const { return fd; }
    ~FdCloser() { reset(-1); }
  } reserved;
};

// The Qt transport over TLS: the server accepts TLS and plain peers on one
// port, the client encrypts.
struct QtTlsDriver : QtDriver {
  QtTlsDriver() {
    auto encrypted = CreateQtTransport();
    encrypted->SetTls(test::TestTls(TTlsServerMode::Accept, true));
    transport = std::move(encrypted);
  }
};

// One end of a connection: its lines and what it was told.
struct End {
  std::shared_ptr<TConnection> connection;
  TLineFramer framer;
  std::vector<std::string> lines;
  std::vector<std::string> events;  // "connected", "disconnected", "error"
  std::vector<TSocketError> errors;
  std::function<void(End&, const std::string&)> onLine;

  void Wire(const std::shared_ptr<TConnection>& c) {
    connection = c;
    TConnection* raw = c.get();
    c->OnConnected = [this] { events.push_back("connected"); };
    c->OnReadable = [this, raw] {
      framer.Append(raw->Receive());
      std::string line;
      // Like the server: no lines are taken once the connection is closed.
      while (raw->Connected() && framer.NextLine(line)) {
        lines.push_back(line);
        if (onLine) onLine(*this, line);
      }
    };
    c->OnDisconnected = [this] { events.push_back("disconnected"); };
    c->OnError = [this](TSocketError e, const std::string&) {
      events.push_back("error");
      errors.push_back(e);
    };
  }
  int Count(const std::string& event) const {
    return static_cast<int>(std::count(events.begin(), events.end(), event));
  }
};

template <typename Driver>
class TransportContractTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server = driver.Transport().CreateServer();
    server->OnClientConnected = [this](const std::shared_ptr<TConnection>& c) {
      countAtAccept.push_back(server->ConnectionCount());
      accepted.push_back(std::make_unique<End>());
      accepted.back()->Wire(c);
      if (onAccept) onAccept(*accepted.back());
    };
    server->Listen(0);
    ASSERT_TRUE(server->Active());
    ASSERT_NE(server->Port(), 0);
  }
  void TearDown() override {
    clients.clear();
    accepted.clear();
    server.reset();
  }

  End& Dial(const std::string& host = "127.0.0.1") {
    clients.push_back(std::make_unique<End>());
    clients.back()->Wire(driver.Transport().Connect(host, server->Port()));
    return *clients.back();
  }
  // A client whose connection both ends have heard of.
  End& Connected(const std::string& host = "127.0.0.1") {
    const size_t before = accepted.size();
    End& client = Dial(host);
    EXPECT_TRUE(driver.RunUntil([&] { return client.Count("connected") == 1 && accepted.size() > before; }));
    return client;
  }
  bool RunUntil(const std::function<bool()>& done) { return driver.RunUntil(done); }

  Driver driver;
  std::unique_ptr<TServerSocket> server;
  std::vector<std::unique_ptr<End>> clients;
  std::vector<std::unique_ptr<End>> accepted;
  std::vector<size_t> countAtAccept;
  std::function<void(End&)> onAccept;
};

using Transports = ::testing::Types<MemoryDriver, QtDriver, QtTlsDriver>;
class TransportNames {
 public:
  template <typename T>
  static std::string GetName(int) {
    if (std::is_same_v<T, MemoryDriver>) return "Memory";
    return std::is_same_v<T, QtTlsDriver> ? "QtTls" : "Qt";
  }
};
TYPED_TEST_SUITE(TransportContractTest, Transports, TransportNames);

TYPED_TEST(TransportContractTest, CarriesBytesBothWaysInOrderAndNotifiesOnlyFromTheLoop) {
  End& client = this->Dial("localhost");
  EXPECT_TRUE(client.events.empty()) << "nothing may be notified from inside Connect";
  ASSERT_TRUE(this->RunUntil([&] { return client.Count("connected") == 1 && this->accepted.size() == 1; }));
  EXPECT_EQ(this->countAtAccept, std::vector<size_t>{1}) << "the new connection is counted when it is announced";
  End& far = *this->accepted[0];
  EXPECT_TRUE(far.connection->Connected());

  far.connection->Send("MEROVIXSERVER:VERSION:1.0\r\n");
  SendLine(*far.connection, "SESSION:abc");
  for (int i = 0; i < 100; ++i) client.connection->Send("line " + std::to_string(i) + "\r\n");
  client.connection->Send("");
  EXPECT_TRUE(client.lines.empty() && far.lines.empty()) << "nothing may be notified from inside Send";
  ASSERT_TRUE(this->RunUntil([&] { return client.lines.size() == 2 && far.lines.size() == 100; }));
  EXPECT_EQ(client.lines, (std::vector<std::string>{"MEROVIXSERVER:VERSION:1.0", "SESSION:abc"}));
  for (int i = 0; i < 100; ++i) EXPECT_EQ(far.lines[static_cast<size_t>(i)], "line " + std::to_string(i));
  EXPECT_EQ(client.connection->Receive(), "") << "bytes are handed out once";
  EXPECT_EQ(this->server->ConnectionCount(), 1u);
}

// The protocol's framing relies on it: a document body is one line of any length.
TYPED_TEST(TransportContractTest, ALongLineArrivesWhole) {
  End& client = this->Connected();
  std::string body(4 * 1024 * 1024, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('A' + (i * 7) % 26);
  TConnection& sender = *this->accepted[0]->connection;
  sender.Send("DATA:" + body + "\r\n");
  sender.Send("after\r\n");
  EXPECT_GT(sender.QueuedBytes(), 0u) << "nothing is written from inside Send";
  ASSERT_TRUE(this->RunUntil([&] { return client.lines.size() == 2; }));
  EXPECT_TRUE(client.lines[0] == "DATA:" + body);
  EXPECT_EQ(client.lines[1], "after");
  EXPECT_EQ(sender.QueuedBytes(), 0u) << "everything was written";
}

TYPED_TEST(TransportContractTest, BothEndsKnowTheOthersAddress) {
  End& client = this->Connected();
  const std::string serverSide = client.connection->PeerAddress();
  EXPECT_EQ(serverSide, "127.0.0.1:" + std::to_string(this->server->Port()));
  const std::string clientSide = this->accepted[0]->connection->PeerAddress();
  EXPECT_EQ(clientSide.rfind("127.0.0.1:", 0), 0u) << clientSide;
  EXPECT_GT(clientSide.size(), std::string("127.0.0.1:").size());
  client.connection->Close();
  ASSERT_TRUE(this->RunUntil([&] { return this->accepted[0]->Count("disconnected") == 1; }));
  EXPECT_EQ(this->accepted[0]->connection->PeerAddress(), clientSide) << "kept after the end, for the log";
}

// What the server does with a connection over the limit: it writes two
// lines, closes, and lets go of the connection at once. The peer must still
// read both lines, then see the end.
TYPED_TEST(TransportContractTest, BytesSentBeforeACloseInTheAcceptHandlerStillArrive) {
  this->onAccept = [this](End& end) {
    end.connection->Send("MEROVIXSERVER:VERSION:1.0\r\n");
    end.connection->Send("ERR:CONNECT:TWF4\r\n");
    end.connection->Close();
    end.connection->Send("never\r\n");
    EXPECT_EQ(this->server->ConnectionCount(), 0u);
  };
  End& client = this->Dial();
  ASSERT_TRUE(this->RunUntil([&] { return client.Count("disconnected") == 1; }));
  EXPECT_EQ(client.lines, (std::vector<std::string>{"MEROVIXSERVER:VERSION:1.0", "ERR:CONNECT:TWF4"}));
  EXPECT_EQ(client.events.front(), "connected") << "the peer hears of the connection before its bytes";
  ASSERT_TRUE(this->RunUntil([&] { return this->accepted[0]->Count("disconnected") == 1; }));
  EXPECT_EQ(this->server->ConnectionCount(), 0u);
}

TYPED_TEST(TransportContractTest, CloseFromInsideTheReadHandlerIsSafe) {
  End& client = this->Connected();
  End& far = *this->accepted[0];
  far.onLine = [this](End& self, const std::string& line) {
    if (line != "QUIT") return;
    self.connection->Send("BYE\r\n");
    self.connection->Close();
    self.connection->Send("too late\r\n");
    self.connection.reset();  // the owner's last reference goes inside the handler
    EXPECT_EQ(this->server->ConnectionCount(), 0u);
  };
  client.connection->Send("QUIT\r\nignored after the close\r\n");
  ASSERT_TRUE(this->RunUntil([&] { return client.Count("disconnected") == 1 && far.Count("disconnected") == 1; }));
  EXPECT_EQ(client.lines, std::vector<std::string>{"BYE"});
  EXPECT_EQ(far.lines, std::vector<std::string>{"QUIT"});
  EXPECT_FALSE(client.connection->Connected());
  client.connection->Send("after the end");  // harmless
  client.connection->Close();                // harmless
  this->driver.Settle();
  EXPECT_EQ(client.Count("disconnected"), 1);
  EXPECT_EQ(far.Count("disconnected"), 1);
}

TYPED_TEST(TransportContractTest, AnOrderlyCloseIsNotifiedOnceToBothEndsAfterTheLastBytes) {
  End& client = this->Connected();
  End& far = *this->accepted[0];
  auto owner = std::make_shared<int>(1);
  std::weak_ptr<int> watch = owner;
  client.connection->OnError = [owner](TSocketError, const std::string&) {};
  owner.reset();

  client.connection->Send("last words\r\n");
  client.connection->Close();
  EXPECT_FALSE(client.connection->Connected());
  EXPECT_EQ(client.Count("disconnected"), 0) << "nothing is notified from inside Close";
  client.connection->Send("dropped\r\n");
  ASSERT_TRUE(this->RunUntil([&] { return far.Count("disconnected") == 1 && client.Count("disconnected") == 1; }));
  EXPECT_EQ(far.lines, std::vector<std::string>{"last words"});
  EXPECT_FALSE(far.connection->Connected());
  EXPECT_EQ(this->server->ConnectionCount(), 0u);
  EXPECT_TRUE(watch.expired()) << "callbacks are released after the end";
  far.connection->Send("to nobody\r\n");  // harmless
  this->driver.Settle();
  EXPECT_EQ(far.Count("disconnected"), 1);
  EXPECT_EQ(client.Count("disconnected"), 1);
  EXPECT_TRUE(far.errors.empty() && client.errors.empty()) << "an orderly close is not an error";
}

TYPED_TEST(TransportContractTest, DroppingTheLastReferenceClosesGracefullyWithoutNotifying) {
  End& client = this->Connected();
  End& far = *this->accepted[0];
  client.connection->Send("sent before letting go\r\n");
  const size_t eventsBefore = client.events.size();
  client.connection.reset();
  ASSERT_TRUE(this->RunUntil([&] { return far.Count("disconnected") == 1; }));
  EXPECT_EQ(far.lines, std::vector<std::string>{"sent before letting go"});
  EXPECT_EQ(client.events.size(), eventsBefore);
}

TYPED_TEST(TransportContractTest, ClosingTheServerSocketEndsEveryConnection) {
  End& a = this->Connected();
  End& b = this->Connected("localhost");
  EXPECT_EQ(this->countAtAccept, (std::vector<size_t>{1, 2}));
  const uint16_t port = this->server->Port();
  this->accepted[0]->connection->Send("SHUTDOWN\r\n");
  this->server->Close();
  EXPECT_FALSE(this->server->Active());
  ASSERT_TRUE(this->RunUntil([&] {
    return a.Count("disconnected") == 1 && b.Count("disconnected") == 1 &&
           this->accepted[0]->Count("disconnected") == 1 && this->accepted[1]->Count("disconnected") == 1;
  }));
  EXPECT_EQ(a.lines, std::vector<std::string>{"SHUTDOWN"});
  EXPECT_EQ(this->server->ConnectionCount(), 0u);
  auto again = this->driver.Transport().CreateServer();
  EXPECT_NO_THROW(again->Listen(port)) << "a closed server socket frees its port";
}

TYPED_TEST(TransportContractTest, ADestroyedServerSocketNotifiesOnlyThePeers) {
  End& client = this->Connected();
  this->server.reset();
  ASSERT_TRUE(this->RunUntil([&] { return client.Count("disconnected") == 1; }));
  this->driver.Settle();
  EXPECT_EQ(this->accepted[0]->Count("disconnected"), 0);
}

TYPED_TEST(TransportContractTest, ATakenPortCannotBeListenedOn) {
  auto second = this->driver.Transport().CreateServer();
  EXPECT_THROW(second->Listen(this->server->Port()), ETransportError);
  EXPECT_FALSE(second->Active());
}

TYPED_TEST(TransportContractTest, ARefusedAttemptReportsAnErrorOnly) {
  const uint16_t unused = this->driver.RefusingPort();
  ASSERT_NE(unused, 0);
  this->driver.Settle();
  this->clients.push_back(std::make_unique<End>());
  End& client = *this->clients.back();
  client.Wire(this->driver.Transport().Connect("127.0.0.1", unused));
  ASSERT_TRUE(this->RunUntil([&] { return !client.errors.empty(); }));
  EXPECT_EQ(client.errors, std::vector<TSocketError>{TSocketError::ConnectionRefused});
  this->driver.Settle();
  EXPECT_EQ(client.events, std::vector<std::string>{"error"});
  EXPECT_FALSE(client.connection->Connected());
  client.connection->Send("ignored");  // harmless
}

TYPED_TEST(TransportContractTest, ScheduledCallbacksRunLaterUnlessCancelled) {
  TTransport& transport = this->driver.Transport();
  std::vector<std::string> fired;
  const int64_t start = transport.NowMs();
  int64_t firedAt = -1;
  transport.Schedule(30, [&] {
    fired.push_back("30");
    firedAt = transport.NowMs();
  });
  TScheduled cancelled = transport.Schedule(10, [&] { fired.push_back("cancelled"); });
  TScheduled soon = transport.Schedule(0, [&] { fired.push_back("0"); });
  EXPECT_TRUE(cancelled.Pending());
  cancelled.Cancel();
  EXPECT_FALSE(cancelled.Pending());
  EXPECT_TRUE(fired.empty()) << "nothing runs from inside Schedule";
  ASSERT_TRUE(this->RunUntil([&] { return fired.size() == 2; }));
  this->driver.Settle();
  EXPECT_EQ(fired, (std::vector<std::string>{"0", "30"}));
  EXPECT_GE(firedAt - start, 29);  // the Qt clock may round down
  EXPECT_FALSE(soon.Pending());
}

using QtTransportTest = TransportContractTest<QtDriver>;

// A handler that runs the event loop (as status updates do) must not make
// later bytes wait for data that never comes.
TEST_F(QtTransportTest, BytesArrivingWhileAHandlerRunsTheLoopAreDeliveredAfterIt) {
  End& client = Connected();
  End& far = *accepted[0];
  bool nested = false;
  far.onLine = [&](End&, const std::string& line) {
    if (line != "first" || nested) return;
    nested = true;
    client.connection->Send("second\r\n");
    SendLine(*client.connection, "third");
    RunEventLoopFor(50);
  };
  client.connection->Send("first\r\n");
  ASSERT_TRUE(RunUntil([&] { return far.lines.size() == 3; }));
  EXPECT_EQ(far.lines, (std::vector<std::string>{"first", "second", "third"}));
}

// A peer whose machine vanished answers nothing: both ends probe a silent
// connection and give it up in bounded time, so that a user who comes back
// is not told he is still logged in. Both sockets live in this process.
TEST_F(QtTransportTest, BothEndsGiveUpASilentPeerWithinHalfAMinute) {
  Connected();
  int watched = 0;
  // The port of an address of either family (a listener on both accepts IPv4 as mapped IPv6).
  const auto portOf = [](const sockaddr_storage& address) -> int {
    if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return -1;
  };
  for (int fd = 0; fd < 1024; ++fd) {
    sockaddr_storage self{}, other{};
    socklen_t length = sizeof self;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length) != 0) continue;
    length = sizeof other;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&other), &length) != 0) continue;
    if (portOf(self) != server->Port() && portOf(other) != server->Port()) continue;
    const auto option = [fd](int level, int name) {
      int value = -1;
      socklen_t size = sizeof value;
      ::getsockopt(fd, level, name, &value, &size);
      return value;
    };
    SCOPED_TRACE(portOf(self) == server->Port() ? "the accepted end" : "the connecting end");
    EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
    const int probing = option(IPPROTO_TCP, TCP_KEEPIDLE) + option(IPPROTO_TCP, TCP_KEEPINTVL) * option(IPPROTO_TCP, TCP_KEEPCNT);
    EXPECT_LE(probing, 30);
    EXPECT_GT(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 0);
    EXPECT_LE(option(IPPROTO_TCP, TCP_USER_TIMEOUT), 30000);
    ++watched;
  }
  EXPECT_EQ(watched, 2);
}

// Out of descriptors: the listener rests instead of retrying at once, says
// so once, and takes the waiting peers when descriptors are free again.
TEST_F(QtTransportTest, AcceptingRestsWhileTheProcessIsOutOfDescriptors) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime probes memory through a pipe: a process out of
  // descriptors fails their checks where nothing is wrong.
  GTEST_SKIP() << "not under the sanitizers";
#endif
  std::vector<std::string> paused;
  server->OnAcceptPaused = [&](const std::string& reason) { paused.push_back(reason); };
  // The peers' sockets exist before the limit is lowered; connecting them
  // needs no further descriptor here, accepting them would.
  constexpr int kPeers = 8;
  std::vector<int> peers;
  for (int i = 0; i < kPeers; ++i) peers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  // Descriptors are handed out lowest first: with the limit at the lowest
  // free one, none is left.
  const int firstFree = ::dup(0);
  ASSERT_GE(firstFree, 0);
  ::close(firstFree);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(firstFree);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server->Port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int fd : peers) ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);

  const std::clock_t cpuBefore = std::clock();
  RunEventLoopFor(500);
  const double cpuShare = static_cast<double>(std::clock() - cpuBefore) / CLOCKS_PER_SEC / 0.5;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  std::printf("[ figures  ] out of descriptors, the listening side used %.1f %% of a core for 500 ms\n",
              100.0 * cpuShare);
  EXPECT_LT(cpuShare, 0.1) << "the listener must not spin";
  EXPECT_TRUE(accepted.empty());
  ASSERT_EQ(paused.size(), 1u) << "told once, however often it tried";
  EXPECT_EQ(paused[0], std::strerror(EMFILE));

  EXPECT_TRUE(RunUntil([&] { return accepted.size() == kPeers; })) << "the waiting peers are taken";
  for (int fd : peers) ::close(fd);
}

}  // namespace
}  // namespace merovix
