// Long sessions over loopback TCP: many connect, login and disconnect
// cycles, and a long stream of relayed deltas. After a warm-up, the process
// (server and peers) must come back to the resident size it had, within
// 10 %, and the server must hold nothing for the sessions that went. Leaks
// are caught by LeakSanitizer in the sanitizer build.
#include <chrono>
#include <cstdio>

#include "loopback/e2e_support.h"
#include "robust_support.h"

namespace merovix::e2e {
namespace {

using robust::MiB;

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class LongSessionTest : public EndToEndTest {};

TEST_F(LongSessionTest, ConnectLoginAndDisconnectCyclesLeaveNothingBehind) {
  const size_t cycles = robust::Scaled(10000, 1000);
  const size_t warmUp = cycles / 10;
  auto cycle = [&] {
    Peer peer(*transport, port, "alice", "alice-pw");
    peer.Join();
    peer.Client.SetActive(false);
    ASSERT_TRUE(WaitFor([&] { return server->SessionCount() == 0; }));
  };

  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < warmUp; ++i) {
    cycle();
    if (HasFatalFailure()) return;
  }
  const size_t rssWarm = robust::ResidentBytes();
  const size_t heapWarm = robust::HeapInUse();
  const size_t events = server->EventServer().EventCount();
  for (size_t i = warmUp; i < cycles; ++i) {
    cycle();
    if (HasFatalFailure()) return;
  }
  const size_t rssEnd = robust::ResidentBytes();
  const size_t heapEnd = robust::HeapInUse();
  std::printf("[ figures  ] %zu connect/login/disconnect cycles in %.1f s; RSS %.1f MiB after %zu, %.1f MiB at the end;"
              " heap in use %.2f MiB, then %.2f MiB\n",
              cycles, SecondsSince(start), MiB(rssWarm), warmUp, MiB(rssEnd), MiB(heapWarm), MiB(heapEnd));

  EXPECT_EQ(server->EventServer().EventCount(), events) << "each session's own event went with it";
  EXPECT_FALSE(server->IsLoggedIn(accounts->Authenticate("alice", Base64Encode(PasswordDigest("alice-pw")))));
  if (!robust::kUnderAddressSanitizer) {
    EXPECT_LE(rssEnd, rssWarm + rssWarm / 10);
    // Nothing is kept per closed connection, not even for a while.
    EXPECT_LE(heapEnd, heapWarm + 256 * 1024);
  }
}

TEST_F(LongSessionTest, ALongStreamOfRelayedDeltas) {
  const size_t total = robust::Scaled(1000000, 50000);
  const size_t batch = 2000;  // deltas in flight at once
  const size_t warmUp = total / 10;
  Peer& alice = Joined("alice");
  Peer& bob = Joined("bob");
  DocumentTab& a = alice.Open("main.cpp");
  DocumentTab& b = bob.Open("main.cpp");
  TGUID line;
  ASSERT_TRUE(a.Manager.LineIDAt(1, line));

  // Alice locks and unlocks a line over and over; each is one delta that
  // the server applies to its live copy and relays to bob.
  size_t sent = 0, rssWarm = 0;
  const auto start = std::chrono::steady_clock::now();
  while (sent < total) {
    for (size_t i = 0; i < batch; i += 2) {
      a.Manager.Lock(line, alice.Client.UserID);
      a.Manager.Unlock(line);
    }
    sent += batch;
    ASSERT_TRUE(WaitFor([&] { return static_cast<size_t>(b.Proxy->RemoteChanges) == sent; }))
        << b.Proxy->RemoteChanges << " of " << sent;
    if (rssWarm == 0 && sent >= warmUp) rssWarm = robust::ResidentBytes();
  }
  const double seconds = SecondsSince(start);
  const size_t rssEnd = robust::ResidentBytes();
  std::printf("[ figures  ] %zu relayed deltas in %.1f s (%.0f a second); RSS %.1f MiB after %zu, %.1f MiB at the end\n",
              sent, seconds, static_cast<double>(sent) / seconds, MiB(rssWarm), warmUp, MiB(rssEnd));

  TMessengingManager* live = server->FindDocument(a.Manager.DocumentID);
  ASSERT_NE(live, nullptr);
  EXPECT_EQ(live->LockAt(1)->LockType, qlNone);
  EXPECT_EQ(b.Manager.LockAt(1)->LockType, qlNone);
  EXPECT_EQ(b.Texts(), a.Texts());
  EXPECT_EQ(a.Proxy->RemoteChanges, 0) << "deltas do not come back to their sender";
  if (!robust::kUnderAddressSanitizer) {
    EXPECT_LE(rssEnd, rssWarm + rssWarm / 10);
  }
}

}  // namespace
}  // namespace merovix::e2e
