// A peer that sends as fast as it can, over real loopback TCP, while
// another reads at a steady pace slower than the server could relay: the
// server stops reading the sender while the reader's queue is full, so the
// reader gets every change in order and is never cut off.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QtTestApp.h"
#include "collab/Delta.h"
#include "protocol/QtTransport.h"
#include "protocol/server_test_support.h"
#include "support/blocking_peer.h"
#include "wire/LineFramer.h"

namespace merovix::server_test {
namespace {

constexpr int kWaitMs = 60000;
// Changes the flooding peer sends: a lock and a release with a new text, in turn.
constexpr int kChanges = 30000;
// The reader takes at most this much per look, about once a millisecond.
constexpr size_t kReadPerLook = 16 * 1024;

using test::BlockingPeer;

class FloodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureQtApp();
    // Small limits, so that a few megabytes show what hundreds would: the
    // reader would be cut off at 2 MiB waiting for it.
    transport = CreateQtTransport(2 * 1024 * 1024);
    server = std::make_unique<TMerovixServer>(*transport, files, accounts);
    server->MaxReaderBacklog = 256 * 1024;
    server->SetActive(true);
    ASSERT_TRUE(server->Active());
  }
  void TearDown() override {
    server.reset();
    RunEventLoopFor(5);
    transport.reset();
  }

  FakeFileSystem files;
  FakeAuthentication accounts;
  std::unique_ptr<TTransport> transport;
  std::unique_ptr<TMerovixServer> server;
};

TEST_F(FloodTest, ASteadyReaderGetsEveryChangeInOrderAndStaysConnected) {
  accounts.Add("ann", "pw");
  accounts.Add("bob", "pw");
  const TGUID share = files.AddFolder(accounts.defaultGroup, "share");
  const TGUID doc = files.AddDocument(share, "notes.txt", {"first", "second"});
  const uint16_t port = server->ListeningPort();

  // Both join while the server runs on this thread.
  BlockingPeer reader(port), sender(port);
  TGUID readerLine, senderLine;
  std::atomic<int> joined{0};
  std::thread joining([&] {
    readerLine = reader.Join("bob", "pw", share, doc).LineID;
    senderLine = sender.Join("ann", "pw", share, doc).LineID;
    ++joined;
  });
  RunEventLoopUntil([&] { return joined.load() == 1; }, kWaitMs);
  joining.join();
  ASSERT_FALSE(senderLine.IsNull());
  ASSERT_EQ(readerLine, senderLine);

  // The sender writes everything at once, as fast as the socket takes it.
  std::thread flooding([&] {
    std::string batch;
    for (int i = 0; i < kChanges; ++i) {
      TMXDelta d;
      d.Kind = mxChange;
      d.DocumentID = doc;
      d.LineID = senderLine;
      const bool lock = i % 2 == 0;
      d.UserID = lock ? sender.user : TGUID();
      d.OldType = lock ? qlNone : qlLocked;
      d.NewType = lock ? qlLocked : qlNone;
      d.Text = lock ? (i == 0 ? "first" : std::to_string(i - 1)) : std::to_string(i);
      AppendDeltaLine(batch, doc, d.Encode());
      if (batch.size() > 64 * 1024 || i + 1 == kChanges) {
        if (!sender.Write(batch)) return;
        batch.clear();
      }
    }
  });

  // The reader takes a slice now and then, as a busy peer does.
  ::fcntl(reader.fd, F_SETFL, ::fcntl(reader.fd, F_GETFL) | O_NONBLOCK);
  const std::string event = DocumentEventName(doc) + ":";
  int received = 0;
  bool closed = false;
  std::string disorder;
  TLineFramer framer;
  const bool all = RunEventLoopUntil(
      [&] {
        char buffer[kReadPerLook];
        const ssize_t n = ::recv(reader.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0) closed = true;
        if (n > 0) framer.Append(std::string_view(buffer, static_cast<size_t>(n)));
        std::string line;
        while (framer.NextLine(line)) {
          if (line.rfind(event, 0) != 0) continue;
          TMXDelta d;
          d.Decode(line.substr(event.size()));
          const bool lock = received % 2 == 0;
          const std::string text = lock ? (received == 0 ? "first" : std::to_string(received - 1))
                                        : std::to_string(received);
          if (disorder.empty() && (d.NewType != (lock ? qlLocked : qlNone) || d.Text != text))
            disorder = "change " + std::to_string(received) + " came as \"" + d.Text + "\"";
          ++received;
        }
        return closed || received == kChanges;
      },
      kWaitMs);
  if (!all) ::shutdown(sender.fd, SHUT_RDWR);
  flooding.join();
  EXPECT_TRUE(all) << received << " of " << kChanges << " changes arrived";
  EXPECT_FALSE(closed) << "the reader was cut off after " << received << " changes";
  EXPECT_EQ(disorder, "");
  EXPECT_EQ(server->SessionCount(), 2u);
  EXPECT_EQ(server->FindDocument(doc)->GetText(0), std::to_string(kChanges - 1));
}

}  // namespace
}  // namespace merovix::server_test
