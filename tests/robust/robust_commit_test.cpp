// Commits that cannot be written, and a share server killed while it writes:
// the old file stays whole, the committing peer hears "Commit failed: ...",
// and a killed server leaves the old or the new content, never a mix.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "loopback/e2e_support.h"
#include "robust_support.h"
#include "share_process_support.h"

namespace merovix::e2e {
namespace {

using testing_support::ReadBytes;
using testing_support::WriteBytes;

class CommitFaultTest : public EndToEndTest {
 protected:
  void TearDown() override {
    if (lift_) lift_();
    EndToEndTest::TearDown();
  }

  // Alice edits main.cpp; arrange() makes writing it impossible (false: it
  // cannot be arranged here, and the test is skipped); her commit must fail
  // with nothing on disk changed. Once the fault is lifted, the same edits
  // commit fine: nothing was lost.
  void ExpectCommitFailsCleanly(const std::function<bool()>& arrange, std::function<void()> lift) {
    Peer& alice = Joined("alice");
    DocumentTab& code = alice.Open("main.cpp");
    code.EditRow(1, " // a line long enough to need more than a few bytes on disk");
    code.EditRow(3, " // end");
    const std::vector<std::string> edited = code.Texts();
    const TGUID doc = code.Manager.DocumentID;
    ASSERT_TRUE(WaitFor([&] { return server->FindDocument(doc)->GetText(2) == edited[2]; }));

    lift_ = std::move(lift);
    if (!arrange()) GTEST_SKIP() << skipReason_;
    const auto before = robust::FolderContents(share.Path());
    alice.Client.SendCommit(doc);
    ASSERT_TRUE(WaitFor([&] { return !alice.Errors.empty(); }));
    ASSERT_EQ(alice.Errors.size(), 1u);
    EXPECT_EQ(alice.Errors[0].first, "COMMIT");
    EXPECT_EQ(alice.Errors[0].second.rfind("Commit failed: ", 0), 0u) << alice.Errors[0].second;
    EXPECT_TRUE(alice.Client.Connected());
    EXPECT_EQ(robust::FolderContents(share.Path()), before) << "the old file is intact and nothing was left behind";

    lift_();
    lift_ = nullptr;
    alice.Client.SendCommit(doc);
    ASSERT_TRUE(WaitFor([&] { return ReadBytes(share / "main.cpp") == robust::JoinLF(edited); }));
    EXPECT_EQ(alice.Errors.size(), 1u);
  }

  std::function<void()> lift_;
  std::string skipReason_;
};

TEST_F(CommitFaultTest, TheFileSizeLimitOfTheProcessIsTooSmall) {
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  void (*oldHandler)(int) = SIG_DFL;
  ExpectCommitFailsCleanly(
      [&] {
        // Writing past the limit then fails with EFBIG instead of killing the process.
        oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit tight = old;
        tight.rlim_cur = 16;
        return setrlimit(RLIMIT_FSIZE, &tight) == 0;
      },
      [&] {
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, oldHandler);
      });
}

TEST_F(CommitFaultTest, TheSharedFolderIsImmutable) {
  // Permission bits do not stop root, so the folder is made immutable.
  const std::string folder = share.Path();
  ExpectCommitFailsCleanly(
      [&] {
        if (std::system(("chattr +i '" + folder + "' 2>/dev/null").c_str()) != 0) {
          skipReason_ = "chattr +i is not available here (needs e2fsprogs and CAP_LINUX_IMMUTABLE)";
          return false;
        }
        std::ofstream probe(folder + "/probe");
        if (probe.is_open()) {
          skipReason_ = "an immutable folder still takes new files here";
          return false;
        }
        return true;
      },
      [folder] {
        if (std::system(("chattr -i '" + folder + "' 2>/dev/null").c_str()) != 0) std::perror("chattr -i");
        std::filesystem::remove(folder + "/probe");
      });
}

TEST_F(CommitFaultTest, TheFileWasReplacedByAFolder) {
  const std::string path = share / "main.cpp";
  ExpectCommitFailsCleanly(
      [&] {
        std::filesystem::remove(path);
        std::filesystem::create_directories(path);
        WriteBytes(path + "/inside.txt", "kept\n");
        return true;
      },
      [path] { std::filesystem::remove_all(path); });
}

TEST_F(CommitFaultTest, ATemporaryFileLeftByAKilledSaveIsNotListed) {
  WriteBytes(share / ".main.cpp.tmp-0123456789ab", "half of a ");
  WriteBytes(share / ".main.cpp.tmp-notmine", "a user's file\n");
  Peer& alice = Joined("alice");
  EXPECT_THAT(alice.Listing, ::testing::Contains("document .main.cpp.tmp-notmine"));
  EXPECT_THAT(alice.Listing, ::testing::Not(::testing::Contains("document .main.cpp.tmp-0123456789ab")));
}

// ---- A share server killed while it commits -------------------------------

class KilledWhileCommittingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureQtApp();
    transport = CreateQtTransport();
    share = root.Path() + "/share";
    data = root.Path() + "/data";
    std::filesystem::create_directories(share);
    server_test::Result added = server_test::RunShare({"--data-dir", data, "--add-user", "ann"}, "pw\n");
    ASSERT_EQ(added.code, 0) << added.err;
  }

  // Starts the server, logs in, opens big.txt and changes its first and last
  // rows; the commit is then the caller's.
  void Start() {
    server = std::make_unique<server_test::Child>(std::vector<std::string>{"--port", "0", "--data-dir", data, share});
    const std::string listening = server->ReadLine(kWaitMs);
    ASSERT_EQ(listening.rfind("Listening on port ", 0), 0u) << listening;
    peer = std::make_unique<Peer>(*transport, static_cast<uint16_t>(std::stoi(listening.substr(18))), "ann", "pw");
    peer->Join();
    tab = &peer->Open("big.txt");
    ASSERT_GT(tab->Manager.Count(), 2);
    tab->EditRow(1, " changed");
    tab->EditRow(tab->Manager.Count(), " changed");
  }
  void Stop() {
    tab = nullptr;
    peer.reset();
    server.reset();  // SIGKILL, and reaped
  }
  void TearDown() override {
    Stop();
    transport.reset();
  }

  testing_support::TTempDir root;
  std::string share, data;
  std::unique_ptr<TTransport> transport;
  std::unique_ptr<server_test::Child> server;
  std::unique_ptr<Peer> peer;
  DocumentTab* tab = nullptr;
};

TEST_F(KilledWhileCommittingTest, LeavesTheOldOrTheNewContentNeverAMix) {
  const size_t lines = robust::Scaled(500000, 60000);
  std::string old;
  old.reserve(lines * 64);
  char line[96];  // room for the widest size_t
  for (size_t i = 0; i < lines; ++i) {
    std::snprintf(line, sizeof line, "%08zu the quick brown fox jumps over the lazy dog, line after line\n", i);
    old += line;
  }
  const std::string path = share + "/big.txt";
  WriteBytes(path, old);

  // One commit to its end gives the new content and how long a commit takes.
  ASSERT_NO_FATAL_FAILURE(Start());
  const auto sent = std::chrono::steady_clock::now();
  peer->Client.SendCommit(tab->Manager.DocumentID);
  ASSERT_TRUE(RunEventLoopUntil([&] { return ReadBytes(path) != old; }, 60000));
  const auto commitTime = std::chrono::steady_clock::now() - sent;
  const std::string fresh = ReadBytes(path);
  ASSERT_EQ(fresh.size(), old.size() + 2 * std::string(" changed").size());
  Stop();

  const int rounds = static_cast<int>(robust::Scaled(20, 6));
  int sawOld = 0, sawNew = 0, leftovers = 0;
  for (int round = 0; round < rounds; ++round) {
    WriteBytes(path, old);
    ASSERT_NO_FATAL_FAILURE(Start());
    // Delays spread from at once to a little past the whole commit.
    const auto delay = commitTime * (round + 1) / rounds * 6 / 5 - commitTime / 10;
    peer->Client.SendCommit(tab->Manager.DocumentID);
    ProcessPendingEvents();  // the commit line is written out
    std::this_thread::sleep_for(delay);
    kill(server->pid, SIGKILL);
    Stop();

    const std::string now = ReadBytes(path);
    ASSERT_TRUE(now == old || now == fresh) << "round " << round << ": " << now.size() << " bytes, neither old nor new";
    (now == old ? sawOld : sawNew)++;
    // A temporary file the kill left behind is no document.
    TMFSPhysical listing(NewGUID(), share);
    const TFOLDERINFO* folder = listing.FolderAt(listing.RootID(), 0);
    ASSERT_NE(folder, nullptr);
    ASSERT_EQ(listing.DocumentCount(folder->ID), 1u);
    EXPECT_EQ(listing.DocumentAt(folder->ID, 0)->Name, "big.txt");
    for (const auto& entry : std::filesystem::directory_iterator(share))
      if (entry.path().filename() != "big.txt") {
        ++leftovers;
        std::filesystem::remove(entry.path());
      }
  }
  std::printf("[ figures  ] %zu-line document of %.1f MiB, commit %.0f ms; %d kills: %d old, %d new, %d temporary files left\n",
              lines, robust::MiB(old.size()),
              std::chrono::duration<double, std::milli>(commitTime).count(), rounds, sawOld, sawNew, leftovers);
}

}  // namespace
}  // namespace merovix::e2e
