// Commits over real loopback TCP with a store whose writes the test holds
// open: while a document is being written the server goes on serving the
// others, the committer's own lines wait for its commit, commits asked for
// meanwhile follow the write on its way, and a change taken during the
// write is written by the next commit, not lost.
#include <fcntl.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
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

constexpr int kWaitMs = 30000;

// A store whose writes wait on their thread until the test opens the gate.
class GatedFiles : public FakeFileSystem {
 public:
  std::atomic<int> writesStarted{0};
  int writesPrepared = 0;

  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }

  std::unique_ptr<TDocumentWrite> PrepareDocumentWrite(const TGUID& documentID, std::vector<std::string> lines,
                                                       std::vector<ELineBreak> breaks,
                                                       std::string overwriteVersion) override {
    ++writesPrepared;
    return std::make_unique<Write>(*this, FakeFileSystem::PrepareDocumentWrite(documentID, std::move(lines),
                                                                               std::move(breaks),
                                                                               std::move(overwriteVersion)));
  }

 private:
  class Write final : public TDocumentWrite {
   public:
    Write(GatedFiles& files, std::unique_ptr<TDocumentWrite> inner) : files_(files), inner_(std::move(inner)) {}
    void Run() override {
      ++files_.writesStarted;
      std::unique_lock lock(files_.mutex_);
      files_.opened_.wait(lock, [this] { return files_.open_; });
      inner_->Run();
    }
    void Finish() override { inner_->Finish(); }

   private:
    GatedFiles& files_;
    std::unique_ptr<TDocumentWrite> inner_;
  };

  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// What reaches a blocking peer's socket, taken without blocking the loop.
struct Inbox {
  explicit Inbox(int fd) : fd(fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }
  // Takes what arrived; true once a line starting with `prefix` and ending
  // with `suffix` came.
  bool Saw(const std::string& prefix, const std::string& suffix) {
    char buffer[65536];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
      framer.Append(std::string_view(buffer, static_cast<size_t>(n)));
    for (std::string line; framer.NextLine(line);) lines.push_back(line);
    for (const std::string& line : lines)
      if (line.rfind(prefix, 0) == 0 && line.size() >= suffix.size() &&
          line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
        return true;
    return false;
  }
  int fd;
  TLineFramer framer;
  std::vector<std::string> lines;
};

TEST(CommitFloodTest, OthersAreServedWhileADocumentIsWrittenAndCommitsMeanwhileFollowIt) {
  test::EnsureQtApp();
  GatedFiles files;
  FakeAuthentication accounts;
  std::unique_ptr<TTransport> transport = CreateQtTransport(64 * 1024 * 1024);
  auto server = std::make_unique<TMerovixServer>(*transport, files, accounts);
  server->SetActive(true);
  ASSERT_TRUE(server->Active());
  accounts.Add("ann", "pw");
  accounts.Add("bob", "pw");
  const TGUID share = files.AddFolder(accounts.defaultGroup, "share");
  const TGUID doc = files.AddDocument(share, "notes.txt", {"first", "second"});
  const uint16_t port = server->ListeningPort();

  test::BlockingPeer ann(port), bob(port);
  TGUID firstLine;
  std::atomic<bool> joined{false};
  std::thread joining([&] {
    firstLine = ann.Join("ann", "pw", share, doc).LineID;
    bob.Join("bob", "pw", share, doc);
    joined = true;
  });
  RunEventLoopUntil([&] { return joined.load(); }, kWaitMs);
  joining.join();
  ASSERT_FALSE(firstLine.IsNull());
  Inbox bobIn(bob.fd);
  const std::string group = GroupEventName(accounts.defaultGroup) + ":CHAT:";

  // Ann commits, then says something: her line waits for her commit.
  ASSERT_TRUE(ann.Write(SyncCommitLine(doc, TIdField::Received(ann.session)) + "\r\n" +
                        ChatLine(accounts.defaultGroup, "ann", "after the commit") + "\r\n"));
  ASSERT_TRUE(RunEventLoopUntil([&] { return files.writesStarted.load() == 1; }, kWaitMs));

  // The write is held open: bob is served all the same.
  ASSERT_TRUE(bob.Write(ChatLine(accounts.defaultGroup, "bob", "ping") + "\r\n"));
  ASSERT_TRUE(RunEventLoopUntil([&] { return bobIn.Saw(group + "bob:", Base64Encode("ping")); }, kWaitMs));
  EXPECT_FALSE(bobIn.Saw(group + "ann:", Base64Encode("after the commit")));

  // Bob adds a line, which the write on its way may miss, and commits too.
  TMXDelta insert;
  insert.Kind = mxInsert;
  insert.DocumentID = doc;
  insert.LineID = NewGUID();
  insert.UserID = bob.user;
  insert.NewType = qlLocked;
  TGUID secondLine;
  server->FindDocument(doc)->LineIDAt(1, secondLine);
  insert.PrevLineID = secondLine;
  std::string lines;
  AppendDeltaLine(lines, doc, insert.Encode());
  lines += SyncCommitLine(doc, TIdField::Received(bob.session)) + "\r\n";
  lines += ChatLine(accounts.defaultGroup, "bob", "committed") + "\r\n";
  ASSERT_TRUE(bob.Write(lines));
  ASSERT_TRUE(RunEventLoopUntil([&] { return server->FindDocument(doc)->Count() == 3; }, kWaitMs));
  RunEventLoopFor(50);
  EXPECT_EQ(files.writesPrepared, 1) << "a second write began while the first was on its way";
  EXPECT_FALSE(bobIn.Saw(group + "bob:", Base64Encode("committed")));

  // Once the write is through, both commits are done, the second with bob's line.
  files.Open();
  ASSERT_TRUE(RunEventLoopUntil([&] { return bobIn.Saw(group + "bob:", Base64Encode("committed")); }, kWaitMs));
  EXPECT_TRUE(bobIn.Saw(group + "ann:", Base64Encode("after the commit")));
  EXPECT_EQ(files.writesPrepared, 2);
  EXPECT_EQ(files.contents[doc], (std::vector<std::string>{"first", "second", ""}));
  EXPECT_TRUE(server->ChangedDocuments().empty());

  server.reset();
  RunEventLoopFor(5);
  transport.reset();
}

}  // namespace
}  // namespace merovix::server_test
