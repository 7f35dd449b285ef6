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
#include "protocol/log_test_support.h"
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

  // Writes the changes from..to-1 of the sender's line, as fast as the
  // socket takes them: a lock and a release with a new text, in turn.
  static void Flood(BlockingPeer& sender, const TGUID& doc, const TGUID& line, int from, int to) {
    std::string batch;
    for (int i = from; i < to; ++i) {
      TMXDelta d;
      d.Kind = mxChange;
      d.DocumentID = doc;
      d.LineID = line;
      const bool lock = i % 2 == 0;
      d.UserID = lock ? sender.user : TGUID();
      d.OldType = lock ? qlNone : qlLocked;
      d.NewType = lock ? qlLocked : qlNone;
      d.Text = lock ? (i == 0 ? "first" : std::to_string(i - 1)) : std::to_string(i);
      AppendDeltaLine(batch, doc, d.Encode());
      if (batch.size() > 64 * 1024 || i + 1 == to) {
        if (!sender.Write(batch)) return;
        batch.clear();
      }
    }
  }

  // What the reader got of the changes, a slice now and then as a busy peer
  // reads, until all came or it was cut off.
  struct TReceived {
    bool all = false;
    bool closed = false;
    int count = 0;
    std::string disorder;  // the first change out of order
  };
  static TReceived Read(BlockingPeer& reader, const TGUID& doc, int expected) {
    ::fcntl(reader.fd, F_SETFL, ::fcntl(reader.fd, F_GETFL) | O_NONBLOCK);
    const std::string event = DocumentEventName(doc) + ":";
    TReceived got;
    TLineFramer framer;
    got.all = RunEventLoopUntil(
        [&] {
          char buffer[kReadPerLook];
          const ssize_t n = ::recv(reader.fd, buffer, sizeof buffer, MSG_DONTWAIT);
          if (n == 0) got.closed = true;
          if (n > 0) framer.Append(std::string_view(buffer, static_cast<size_t>(n)));
          std::string line;
          while (framer.NextLine(line)) {
            if (line.rfind(event, 0) != 0) continue;
            TMXDelta d;
            d.Decode(line.substr(event.size()));
            const int i = got.count;
            const bool lock = i % 2 == 0;
            const std::string text = lock ? (i == 0 ? "first" : std::to_string(i - 1)) : std::to_string(i);
            if (got.disorder.empty() && (d.NewType != (lock ? qlLocked : qlNone) || d.Text != text))
              got.disorder = "change " + std::to_string(i) + " came as \"" + d.Text + "\"";
            ++got.count;
          }
          return got.closed || got.count == expected;
        },
        kWaitMs);
    return got;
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
  std::thread flooding([&] { Flood(sender, doc, senderLine, 0, kChanges); });
  const TReceived got = Read(reader, doc, kChanges);
  if (!got.all) ::shutdown(sender.fd, SHUT_RDWR);
  flooding.join();
  EXPECT_TRUE(got.all) << got.count << " of " << kChanges << " changes arrived";
  EXPECT_FALSE(got.closed) << "the reader was cut off after " << got.count << " changes";
  EXPECT_EQ(got.disorder, "");
  EXPECT_EQ(server->SessionCount(), 2u);
  EXPECT_EQ(server->FindDocument(doc)->GetText(0), std::to_string(kChanges - 1));
}

// While a peer's lines are held back (here the answer to a failed login),
// what it writes meanwhile is not all taken into the server's memory: the
// server stops reading it past a bound, so a flood sent then neither grows
// the server nor gets the sender closed for too much input, and every change
// is carried out once the hold ends.
TEST_F(FloodTest, WhatAPeerWritesWhileItsLinesAreHeldWaitsInTheNetwork) {
  accounts.Add("ann", "pw");
  accounts.Add("bob", "pw");
  const TGUID share = files.AddFolder(accounts.defaultGroup, "share");
  const TGUID doc = files.AddDocument(share, "notes.txt", {"first", "second"});
  // The flood is several times the input a session may pile up.
  server->MaxPendingLoggedIn = 3 * 1024 * 1024;
  server->FailedLoginDelayMs = 1500;
  RecordingLogSink log;
  log.upTo = TLogLevel::Info;
  server->Log.Sink = &log;
  const uint16_t port = server->ListeningPort();

  BlockingPeer reader(port), sender(port);
  TGUID line;
  std::atomic<bool> joined{false};
  std::thread joining([&] {
    reader.Join("bob", "pw", share, doc);
    line = sender.Join("ann", "pw", share, doc).LineID;
    joined = true;
  });
  RunEventLoopUntil([&] { return joined.load(); }, kWaitMs);
  joining.join();
  ASSERT_FALSE(line.IsNull());

  std::thread flooding([&] {
    sender.Write(LoginLine(TIdField::Received(sender.session), "ann", Base64Encode(PasswordDigest("wrong"))) +
                 "\r\n");
    Flood(sender, doc, line, 0, kChanges);
  });
  const TReceived got = Read(reader, doc, kChanges);
  if (!got.all) ::shutdown(sender.fd, SHUT_RDWR);
  flooding.join();
  EXPECT_TRUE(got.all) << got.count << " of " << kChanges << " changes arrived";
  EXPECT_EQ(got.disorder, "");
  std::string said;
  for (const std::string& message : log.At(TLogLevel::Info)) said += message + "\n";
  EXPECT_EQ(server->SessionCount(), 2u) << "the sender was closed for the input it sent while held:\n" << said;
  server->Log.Sink = nullptr;
}

}  // namespace
}  // namespace merovix::server_test
