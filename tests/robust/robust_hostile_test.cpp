// Hostile peers over loopback TCP: while two peers edit and commit, an
// anonymous connection and a logged-in one flood the server with random and
// malformed lines (and come back whenever the server closes them for a
// limit). The two keep working, nothing else changes, and the server's
// memory stays bounded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>

#include "loopback/e2e_support.h"
#include "wire/WireLines.h"
#include "robust_support.h"
#include "protocol/server_test_support.h"

namespace merovix::e2e {
namespace {

using robust::MiB;
using server_test::RawPeer;
using testing_support::ReadBytes;

class HostilePeersTest : public EndToEndTest {
 protected:
  // A raw connection that has read the banner and its session line, and
  // holds a subscription to a name of its own, kept for Drained.
  std::unique_ptr<RawPeer> Connect() {
    auto peer = std::make_unique<RawPeer>();
    peer->Wire(transport->Connect("127.0.0.1", port));
    EXPECT_TRUE(WaitFor([&] { return !peer->session.IsNull(); }));
    const std::string marker = "drained-" + GUIDToString(NewGUID());
    peer->Send("+" + marker);
    EXPECT_TRUE(WaitFor([&] { return server->EventServer().FindEvent(marker).SubscriberCount() == 1; }));
    markers_[peer.get()] = marker;
    return peer;
  }
  // Waits until the server took every line the peer sent before this call:
  // the peer's last line drops its own subscription.
  bool Drained(RawPeer& peer) {
    const std::string marker = markers_.at(&peer);
    peer.Send("-" + marker);
    return RunEventLoopUntil([&] { return server->EventServer().FindEvent(marker).SubscriberCount() == 0; },
                             120000);
  }

  std::map<RawPeer*, std::string> markers_;
};

TEST_F(HostilePeersTest, TwoPeersKeepWorkingWhileTwoOthersSendGarbage) {
  server->MaxConnections = 4;
  Peer& alice = Joined("alice");
  Peer& bob = Joined("bob");
  DocumentTab& a = alice.Open("main.cpp");
  DocumentTab& b = bob.Open("main.cpp");
  const TGUID doc = a.Manager.DocumentID;
  TMessengingManager* live = server->FindDocument(doc);
  ASSERT_NE(live, nullptr);

  // The server closes a hostile connection once it breaks a limit (too
  // many failed logins, subscriptions before login): it comes back at once.
  size_t closed = 0;
  auto strangerAgain = [&] { return Connect(); };
  auto intruderAgain = [&] {
    auto peer = Connect();
    peer->Send(LoginLine(peer->session, "carol", Base64Encode(PasswordDigest("carol-pw"))));
    EXPECT_TRUE(WaitFor([&] { return peer->lines.size() >= 3; }));
    EXPECT_NE(peer->lines.back().find(":LOGIN:"), std::string::npos) << peer->lines.back();
    return peer;
  };
  auto stranger = strangerAgain();
  auto intruder = intruderAgain();

  const std::map<std::string, std::string> before = robust::FolderContents(share.Path());
  std::vector<std::string> expected{"int main() {", "  return 0;", "}"};
  std::string committed = ReadBytes(share / "main.cpp");

  const size_t total = robust::Scaled(100000, 10000);
  const size_t rounds = 50;
  robust::HostileLines garbage(20261212, GUIDToString(group), GUIDToString(doc));
  size_t sent = 0, bytes = 0;
  size_t rssWarm = 0;
  const auto start = std::chrono::steady_clock::now();
  for (size_t round = 0; round < rounds; ++round) {
    for (auto* slot : {&stranger, &intruder}) {
      if ((*slot)->disconnected) {
        ++closed;
        *slot = slot == &stranger ? strangerAgain() : intruderAgain();
      }
    }
    for (RawPeer* hostile : {stranger.get(), intruder.get()}) {
      std::string batch;
      for (size_t i = 0; i < total / rounds; ++i) batch += garbage.Next() + "\r\n";
      bytes += batch.size();
      sent += total / rounds;
      hostile->connection->Send(batch);
    }
    // The peers take turns: one edits a row, the other must see it.
    const bool aliceEdits = round % 2 == 0;
    DocumentTab& editor = aliceEdits ? a : b;
    DocumentTab& viewer = aliceEdits ? b : a;
    const int row = static_cast<int>(round % 3) + 1;
    const std::string typed = " r" + std::to_string(round);
    editor.EditRow(row, typed);
    expected[static_cast<size_t>(row - 1)] += typed;
    ASSERT_TRUE(WaitFor([&] { return viewer.Texts() == expected; })) << "round " << round;
    ASSERT_EQ(editor.Texts(), expected) << "round " << round;
    if (round % 10 == 9) {
      (aliceEdits ? alice : bob).Client.SendCommit(doc);
      committed = robust::JoinLF(expected);
      ASSERT_TRUE(WaitFor([&] { return ReadBytes(share / "main.cpp") == committed; })) << "round " << round;
    }
    if (round == 4) rssWarm = robust::ResidentBytes();
  }
  ASSERT_TRUE(Drained(*stranger));
  ASSERT_TRUE(Drained(*intruder));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const size_t rssEnd = robust::ResidentBytes();
  std::printf("[ figures  ] %zu hostile lines (%.1f MiB) in %.1f s, the hostile connections closed %zu times;"
              " RSS %.1f MiB after warm-up, %.1f MiB at the end\n",
              sent, MiB(bytes), seconds, closed, MiB(rssWarm), MiB(rssEnd));

  // Only the peers' edits reached the live copy, and only their commits the disk.
  std::vector<std::string> liveTexts;
  for (int i = 0; i < live->Count(); ++i) {
    liveTexts.push_back(live->GetText(i));
    EXPECT_EQ(live->LockAt(i)->LockType, qlNone) << "row " << i + 1;
  }
  EXPECT_EQ(liveTexts, expected);
  EXPECT_EQ(a.Texts(), expected);
  EXPECT_EQ(b.Texts(), expected);
  std::map<std::string, std::string> after = robust::FolderContents(share.Path());
  EXPECT_EQ(after["/main.cpp"], committed);
  after["/main.cpp"] = before.at("/main.cpp");
  EXPECT_EQ(after, before) << "no other file was created, changed or removed";
  EXPECT_TRUE(alice.Errors.empty());
  EXPECT_TRUE(bob.Errors.empty());
  EXPECT_FALSE(alice.ShutdownSeen || bob.ShutdownSeen);

  // Bounded memory: the subscriptions a peer may name are capped, and events
  // nobody listens to any more are let go.
  EXPECT_LE(server->EventServer().EventCount(), 2 * TMerovixServer::kMaxPeerSubscriptions + 16);
  stranger->connection->Close();
  intruder->connection->Close();
  // Both ends have heard of it: nothing calls back into the peers once they go.
  ASSERT_TRUE(WaitFor([&] { return server->SessionCount() == 2 && stranger->disconnected && intruder->disconnected; }));
  EXPECT_GT(closed, 0u) << "the garbage breaks the limits on strangers and failed logins";
  EXPECT_LE(server->EventServer().EventCount(), 16u);
  if (!robust::kUnderAddressSanitizer) {
    // Stated bound: the whole test process (server and both peers) grows by
    // less than 32 MiB after the warm-up, whatever the amount of garbage.
    EXPECT_LT(rssEnd, rssWarm + 32 * 1024 * 1024);
  }
}

TEST_F(HostilePeersTest, UnframedInputIsCappedPerSessionAndTheOthersGoOn) {
  server->MaxConnections = 4;
  // The full default after login in the long run; a smaller one otherwise.
  if (!robust::LongRun()) server->MaxPendingLoggedIn = 1024 * 1024;
  Peer& alice = Joined("alice");
  Peer& bob = Joined("bob");
  DocumentTab& a = alice.Open("notes.txt");
  DocumentTab& b = bob.Open("notes.txt");

  auto stranger = Connect();
  auto intruder = Connect();
  intruder->Send(LoginLine(intruder->session, "carol", Base64Encode(PasswordDigest("carol-pw"))));
  ASSERT_TRUE(WaitFor([&] { return intruder->lines.size() >= 3; }));

  // Exactly the limit is still allowed; one byte more ends the connection.
  stranger->connection->Send(std::string(server->MaxPendingBeforeLogin, 'x'));
  intruder->connection->Send(std::string(server->MaxPendingLoggedIn, 'y'));
  EXPECT_FALSE(RunEventLoopUntil([&] { return stranger->disconnected || intruder->disconnected; },
                                  robust::LongRun() ? 3000 : 500));
  stranger->connection->Send("z");
  intruder->connection->Send("z");
  ASSERT_TRUE(RunEventLoopUntil([&] { return stranger->disconnected && intruder->disconnected; }, 60000));
  EXPECT_EQ(server->SessionCount(), 2u);

  a.EditRow(1, " still here");
  ASSERT_TRUE(WaitFor([&] { return b.Texts() == a.Texts(); }));
  EXPECT_EQ(b.Texts()[0], "first still here");
}

class StalledReaderTest : public HostilePeersTest {
 protected:
  StalledReaderTest() { maxQueuedBytes = 4 * 1024 * 1024; }
  server_test::RecordingLogSink log;  // outlives the server, which TearDown frees
};

TEST_F(StalledReaderTest, APeerThatStopsReadingIsCutOffAndTheOthersGoOn) {
  server->MaxConnections = 4;
  log.upTo = TLogLevel::Info;
  server->Log.Sink = &log;
  Peer& alice = Joined("alice");
  Peer& bob = Joined("bob");
  DocumentTab& a = alice.Open("notes.txt");
  DocumentTab& b = bob.Open("notes.txt");

  // A logged-in peer on a plain socket: it reads its session line, then
  // never reads again while it keeps the group's chat busy.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string greeting;
  ASSERT_TRUE(WaitFor([&] {
    char buffer[256];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) greeting.append(buffer, static_cast<size_t>(n));
    return greeting.find("\r\nSESSION:") != std::string::npos && greeting.back() == '\n';
  }));
  const std::string session = greeting.substr(greeting.find("SESSION:") + 8, 24);
  std::string pending = "LOGIN:" + session + ":carol:" + Base64Encode(PasswordDigest("carol-pw")) + "\r\n";
  const std::string chat = GUIDToString(group) + ":CHAT:carol:" + Base64Encode(std::string(12000, 'c')) + "\r\n";
  size_t chats = 0;
  const bool cutOff = RunEventLoopUntil(
      [&] {
        if (server->SessionCount() == 2) return true;
        if (pending.empty()) {
          pending = chat;
          ++chats;
        }
        const ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) pending.erase(0, static_cast<size_t>(n));
        return false;
      },
      60000);
  ::close(fd);
  ASSERT_TRUE(cutOff) << "still served after " << chats << " chat lines";
  std::printf("[ figures  ] a peer that stopped reading was cut off after %zu chat lines (%.1f MiB)\n", chats,
              MiB(chats * chat.size()));
  EXPECT_TRUE(log.Mentions("(carol): connection error: The peer stopped reading: more than 4194304 bytes"));

  // The two that read everything are still served.
  EXPECT_TRUE(alice.Client.Connected());
  EXPECT_TRUE(bob.Client.Connected());
  a.EditRow(2, " after");
  ASSERT_TRUE(WaitFor([&] { return b.Texts() == a.Texts(); }));
  EXPECT_EQ(b.Texts()[1], "second after");
}

}  // namespace
}  // namespace merovix::e2e
