// merovix-share attacked from the network as an outsider would, each attack
// over loopback TCP against the real program, with the figure it costs the
// attacker or the server: idle strangers holding the door, password
// guessing, anonymous connections that try to cost memory, a large document
// and what it does to everyone else, descriptor exhaustion, files swapped
// for links, and line texts that would not survive a commit. The quick sizes
// run in the test command, the full ones under MEROVIX_LONG=1. Times are
// printed as figures and never asserted beyond lower bounds that no machine
// can break: what is held is the order of things (who is served while whom
// waits), not how fast.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>

#include "collab/Delta.h"
#include "loopback/QtTestApp.h"
#include "raw_tcp_peer.h"
#include "robust_support.h"
#include "store/StoreTestSupport.h"

namespace merovix::robust {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadBytes;
using testing_support::WriteBytes;

const std::string kLoginFailed = ErrorLine(kw::Login, kErrLoginFailed);

class StrangersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureQtApp();
    share = root / "share";
    data = root / "data";
    fs::create_directories(share + "/src");
    WriteBytes(share + "/src/main.cpp", "int main() {\n  return 0;\n}\n");
    for (const char* user : {"ann", "bob"})
      ASSERT_EQ(server_test::RunShare({"--data-dir", data, "--add-user", user}, std::string(user) + "-pw\n").code, 0);
  }
  std::unique_ptr<Share> Start(std::vector<std::string> args, const std::function<void()>& inChild = {}) {
    args.insert(args.end(), {"--data-dir", data, share});
    auto started = std::make_unique<Share>(args, inChild);
    EXPECT_NE(started->port, 0);
    return started;
  }
  // A peer logged in as ann or bob.
  std::unique_ptr<TcpPeer> Member(Share& server, const std::string& user, std::string* group = nullptr) {
    auto peer = std::make_unique<TcpPeer>(server.port);
    EXPECT_TRUE(peer->Greeted());
    const std::optional<std::string> joined = peer->LogIn(user, user + "-pw");
    EXPECT_TRUE(joined) << user;
    if (group && joined) *group = *joined;
    return peer;
  }
  // The id of a document of the folder "src", as GUID text, and that
  // folder's id: two listings, as a peer browses.
  std::string DocumentId(TcpPeer& peer, const std::string& group, const std::string& name,
                         std::string* folder = nullptr) {
    std::string src, id;
    auto list = [&](const std::string& listed) {
      peer.Send("SYNC:FOLDERS:REFRESH:" + listed);
      for (std::optional<std::string> line; (line = peer.Line());) {
        const std::vector<std::string> f = SplitFields(*line);
        if (f.size() >= 6 && f[1] == "FOLDER" && Base64Decode(f[5]) == "share/src") src = f[4];
        if (f.size() >= 6 && f[1] == "DOCUMENT" && Base64Decode(f[5]) == name) id = f[4];
        if (f.size() >= 3 && f[1] == "FOLDERS" && f[2] == "END") break;
      }
    };
    list(GUIDToBase64(*StringToGUID(group)));
    if (src.empty()) return std::string();
    list(src);
    if (folder) *folder = src;
    return id;
  }

  testing_support::TTempDir root;
  std::string share, data;
};

// Connections that never log in hold no member's place: with two of them
// idle, both members get in at once, and then a third member is turned away;
// the login timeout still closes the idle ones. How long the members waited
// is a figure.
TEST_F(StrangersTest, IdleStrangersHoldNoPlaceAndAreClosedAfterTheLoginTimeout) {
  const int timeout = static_cast<int>(Scaled(30, 2));
  auto server = Start(LongRun() ? std::vector<std::string>{} : std::vector<std::string>{"--login-timeout", "2"});
  TcpPeer first(server->port, "127.0.0.2"), second(server->port, "127.0.0.2");
  ASSERT_TRUE(first.Greeted());
  ASSERT_TRUE(second.Greeted());
  const auto start = Clock::now();
  first.Send("+SYNC");  // subscribing is not logging in
  auto ann = Member(*server, "ann");
  auto bob = Member(*server, "bob");
  const double membersIn = MsSince(start);
  {
    TcpPeer turnedAway(server->port);
    EXPECT_EQ(turnedAway.Line(), std::string(kBanner));
    EXPECT_EQ(turnedAway.Line(), ErrorLine(kw::Connect, kErrMaxConnections)) << "both places are the members'";
  }
  EXPECT_TRUE(first.WaitClosed((timeout + 30) * 1000));
  EXPECT_TRUE(second.WaitClosed(10000));
  const double closedAfter = MsSince(start) / 1000.0;
  std::printf("[ figures  ] two members got in %.1f ms after two idle strangers took the two places; the strangers"
              " were closed after %.1f s (login timeout %d s)\n",
              membersIn, closedAfter, timeout);
  EXPECT_GE(closedAfter, timeout - 0.5) << "closed before their time was up";
  EXPECT_FALSE(ann->closed);
  EXPECT_FALSE(bob->closed);
  const std::string log = server->StopAndLog();
  EXPECT_NE(log.find(": closing the connection: nobody logged in within " + std::to_string(timeout * 1000) + " ms."),
            std::string::npos)
      << log;
}

// A stranger on another address keeps reconnecting, several connections at
// a time, while the sharing user is logged in and a member comes and goes
// again and again: every time, the member gets in. The longest wait is a
// figure; the bound asserted is one no machine should miss.
TEST_F(StrangersTest, AStrangerReconnectingInALoopDoesNotKeepAMemberOut) {
  auto server = Start({"--quiet"});
  auto owner = Member(*server, "bob");
  std::atomic<bool> stop{false};
  std::atomic<size_t> connects{0};
  std::thread stranger([&] {
    std::vector<std::unique_ptr<TcpPeer>> held;
    while (!stop) {
      std::erase_if(held, [](const auto& peer) {
        peer->Drain();
        return peer->closed;
      });
      while (held.size() < 4) {
        held.push_back(std::make_unique<TcpPeer>(server->port, "127.0.0.2"));
        ++connects;
      }
      usleep(2000);
    }
  });
  const size_t tries = Scaled(50, 8);
  size_t in = 0;
  double longest = 0;
  const auto start = Clock::now();
  for (size_t i = 0; i < tries; ++i) {
    const auto tried = Clock::now();
    {
      TcpPeer member(server->port);
      if (member.Greeted(5000) && member.LogIn("ann", "ann-pw", 5000)) ++in;
      longest = std::max(longest, MsSince(tried));
    }
    usleep(100 * 1000);  // until the server has seen her go: she may be logged in only once
  }
  const double seconds = MsSince(start) / 1000.0;
  stop = true;
  stranger.join();
  std::printf("[ figures  ] a member got in %zu of %zu times in %.1f s while a stranger connected %zu times; the"
              " longest took %.1f ms\n",
              in, tries, seconds, connects.load(), longest);
  EXPECT_EQ(in, tries);
  EXPECT_LT(longest, 5000.0);
  EXPECT_FALSE(owner->closed);
}

// Wrong passwords sent as fast as possible on one connection: five answers,
// each no sooner than its delay after the one before, then the connection is
// closed; the right password behind them never gets a hearing. A member
// chats meanwhile and is answered many times while the guesser waits.
TEST_F(StrangersTest, PasswordGuessesAreFewAndSlowAndHoldBackOnlyTheGuesser) {
  auto server = Start({});
  std::string group;
  auto member = Member(*server, "bob", &group);
  const std::string ping = ChatLine(*StringToGUID(group), "bob", "ping");
  const int connections = static_cast<int>(Scaled(6, 1));
  int guesses = 0;
  std::vector<double> answerGaps;
  std::vector<double> memberRoundTrips;
  const auto start = Clock::now();
  for (int c = 0; c < connections; ++c) {
    TcpPeer guesser(server->port);
    ASSERT_TRUE(guesser.Greeted());
    std::string burst;
    // One account a connection: each account is slowed across connections after five.
    const std::string user = c == 0 ? std::string("ann") : "nobody" + std::to_string(c);
    for (int i = 0; i < 200; ++i) burst += guesser.LoginLineFor(user, "guess" + std::to_string(i)) + "\r\n";
    burst += guesser.LoginLineFor(user, user + "-pw") + "\r\n";
    const auto sentBurst = Clock::now();
    ASSERT_TRUE(guesser.SendRaw(burst));
    auto last = sentBurst;
    std::vector<double> answeredAt;  // ms after the burst
    std::vector<int> tripsBefore;    // the member's round trips since the answer before
    int trips = 0;
    while (!guesser.closed) {
      // The member chats while the guesser waits for its answers.
      const auto sent = Clock::now();
      ASSERT_TRUE(member->Send(ping));
      ASSERT_EQ(member->Line(), ping);
      memberRoundTrips.push_back(MsSince(sent));
      ++trips;
      guesser.Pump(20);
      for (size_t end; (end = guesser.in.find("\r\n")) != std::string::npos;) {
        EXPECT_EQ(guesser.in.substr(0, end), kLoginFailed) << "only failures, never the right one";
        guesser.in.erase(0, end + 2);
        answerGaps.push_back(MsSince(last));
        answeredAt.push_back(MsSince(sentBurst));
        last = Clock::now();
        tripsBefore.push_back(trips);
        trips = 0;
      }
      ASSERT_LT(answeredAt.size(), 6u) << "connection " << c << " is still open";
    }
    ASSERT_EQ(answeredAt.size(), 5u) << "connection " << c;
    guesses += 5;
    // The server answers the k-th failure no sooner than 250, 500, 1000 and
    // 2000 ms after the one before; the fifth at once, closing the
    // connection. Counted from the burst, these bounds hold however slow the
    // machine.
    double due = 0;
    const double delays[] = {250, 500, 1000, 2000, 0};
    for (size_t k = 0; k < 5; ++k) {
      due += delays[k];
      EXPECT_GE(answeredAt[k] + 1, due) << "connection " << c << ", answer " << k + 1 << " came too soon";
    }
    // Only the guesser waits: the member is served over and over while the
    // third and fourth answers are held back.
    EXPECT_GE(tripsBefore[2], 2) << "connection " << c;
    EXPECT_GE(tripsBefore[3], 2) << "connection " << c;
  }
  const double seconds = MsSince(start) / 1000.0;
  std::sort(memberRoundTrips.begin(), memberRoundTrips.end());
  std::printf("[ figures  ] %d guesses on %d connection(s) in %.1f s (%.0f a minute); answers after", guesses,
              connections, seconds, 60.0 * guesses / seconds);
  for (size_t i = 0; i < 5 && i < answerGaps.size(); ++i) std::printf(" %.0f", answerGaps[i]);
  std::printf(" ms; a member's round trip meanwhile: median %.1f ms, max %.1f ms\n",
              memberRoundTrips[memberRoundTrips.size() / 2], memberRoundTrips.back());
  const std::string log = server->StopAndLog();
  EXPECT_NE(log.find(": closing the connection: 5 failed logins."), std::string::npos) << log;
}

// Four anonymous connections try what cost memory before: 1,100
// subscriptions of 60 KiB names, many short ones, wrong logins they never
// read the answers of. Each is closed at its first excess; the server's
// memory hardly moves.
TEST_F(StrangersTest, FourHostileAnonymousConnectionsCostLittleMemory) {
  auto server = Start({"--max-connections", "8", "--quiet"});
  const size_t names = Scaled(1100, 100);
  const size_t before = server->Resident();
  const size_t peakBefore = server->PeakResident();
  std::vector<std::unique_ptr<TcpPeer>> strangers;
  for (int i = 0; i < 4; ++i) {
    strangers.push_back(std::make_unique<TcpPeer>(server->port));
    ASSERT_TRUE(strangers.back()->Greeted());
  }
  // Two send long names, two short ones; all of them wrong logins too, and
  // none reads a byte from here on.
  for (size_t n = 0; n < names; ++n) {
    for (int i = 0; i < 4; ++i) {
      const std::string name = (i < 2 ? std::string(60 * 1024, 'a' + static_cast<char>(i)) : "n") + std::to_string(n);
      if (!strangers[static_cast<size_t>(i)]->Send("+" + name)) continue;
      // A name of its own each time: a name guessed again and again is slowed, and would keep them longer.
      strangers[static_cast<size_t>(i)]->Send(
          strangers[static_cast<size_t>(i)]->LoginLineFor("nobody" + std::to_string(n), "x"));
    }
  }
  for (auto& stranger : strangers) EXPECT_TRUE(stranger->WaitClosed(10000));
  const size_t after = server->Resident();
  const size_t peak = server->PeakResident();
  std::printf("[ figures  ] 4 hostile anonymous connections (%zu subscriptions of 60 KiB or short names each, wrong"
              " logins unread): server RSS %.1f MiB before, %.1f MiB after, peak %+.1f MiB\n",
              names, MiB(before), MiB(after), MiB(peak) - MiB(peakBefore));
  if (!kUnderAddressSanitizer) {
    EXPECT_LT(peak, peakBefore + 8 * 1024 * 1024);
  }
  // The place is free again for a member.
  auto member = Member(*server, "ann");
  EXPECT_FALSE(member->closed);
}

// A document of the largest size allowed goes to one peer while another
// chats. Once the body has begun, the reader stops reading until the chatter
// has been answered three times: the body waits for its reader, the others
// do not wait for the body. The reader gets the whole body, then every chat
// line queued behind it, and is not cut off. The chatter's round trip while
// the body goes is a figure, printed.
TEST_F(StrangersTest, ALargeDocumentDoesNotStallTheOthers) {
  const size_t size = Scaled(64, 8) * 1024 * 1024;
  // Two long lines and many ordinary ones, up to the limit.
  std::string text = std::string(size / 4 - 1, 'L') + "\n" + std::string(size / 8 - 1, 'M') + "\n";
  for (size_t i = 0; text.size() + 100 <= size; ++i) text += std::string(90, 'x') + std::to_string(1000000 + i) + "\n";
  WriteBytes(share + "/src/big.txt", text);
  WriteBytes(share + "/src/bigger.txt", text + std::string(size - text.size() + 1, 'x'));
  auto server = Start({"--max-connections", "3", "--max-document-size", std::to_string(size / (1024 * 1024)) + "M"});
  std::string group;
  auto reader = Member(*server, "ann", &group);
  auto chatter = Member(*server, "bob");
  std::string folder;
  const std::string big = DocumentId(*reader, group, "big.txt", &folder);
  const std::string bigger = DocumentId(*reader, group, "bigger.txt");
  ASSERT_FALSE(big.empty());

  // One byte over the limit: not opened.
  reader->Send("SYNC:DOCUMENTS:REFRESH:" + folder + ":" + bigger + ":" + reader->session);
  const std::optional<std::string> refusal = reader->Line();
  ASSERT_TRUE(refusal);
  EXPECT_EQ(*refusal, ErrorLine(GUIDToString(Base64ToGUID(bigger)), kErrDocumentTooLarge));

  const size_t peakBefore = server->PeakResident();
  const std::string chat = ChatLine(*StringToGUID(group), "bob", "ping");
  const auto start = Clock::now();
  reader->Send("SYNC:DOCUMENTS:REFRESH:" + folder + ":" + big + ":" + reader->session);
  constexpr size_t kTripsWhileTheBodyWaits = 3;
  std::vector<double> roundTrips;
  double firstByteMs = -1, bodyMs = -1;
  size_t bodyBytes = 0, chatsAfterBody = 0, chatsSent = 0, chatsRead = 0, tripsDuringBody = 0, sentDuringBody = 0;
  bool inBody = false, bodyDone = false;
  auto sent = Clock::now();
  chatter->Send(chat);
  ++chatsSent;
  while (!bodyDone || chatsRead < chatsSent) {
    // Only a guard against a server that stalls for good.
    ASSERT_LT(MsSince(start), 240000.0) << "body " << bodyBytes << " bytes, done " << bodyDone << ", "
                                        << tripsDuringBody << " round trips meanwhile";
    ASSERT_FALSE(reader->closed) << "the reader was cut off";
    const bool holdReader = inBody && tripsDuringBody < kTripsWhileTheBodyWaits;
    pollfd fds[2] = {{reader->fd, static_cast<short>(holdReader ? 0 : POLLIN), 0}, {chatter->fd, POLLIN, 0}};
    ::poll(fds, 2, 100);
    if (fds[1].revents) {
      chatter->Drain();
      while (chatter->in.find("\r\n") != std::string::npos) {
        EXPECT_EQ(*chatter->Line(), chat);
        roundTrips.push_back(MsSince(sent));
        if (inBody) ++tripsDuringBody;
        if (!bodyDone) {
          sent = Clock::now();
          chatter->Send(chat);
          ++chatsSent;
          if (inBody) ++sentDuringBody;
        }
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      reader->Drain(1 << 20);  // a slice at a time, so that the chat is read on time too
      // The body is counted and dropped as it comes; lines around it are read.
      while (!reader->in.empty()) {
        if (!inBody && !bodyDone && reader->in.find(":DATA:") != std::string::npos &&
            reader->in.find(":DATA:") < reader->in.find("\r\n")) {
          inBody = true;
          firstByteMs = MsSince(start);
        }
        if (inBody) {
          const size_t end = reader->in.find("\r\n");
          bodyBytes += end == std::string::npos ? reader->in.size() : end;
          if (end == std::string::npos) {
            reader->in.clear();
            break;
          }
          reader->in.erase(0, end + 2);
          inBody = false;
          bodyDone = true;
          bodyMs = MsSince(start);
          continue;
        }
        const size_t end = reader->in.find("\r\n");
        if (end == std::string::npos) break;
        const std::string line = reader->in.substr(0, end);
        reader->in.erase(0, end + 2);
        if (TcpPeer::IsPresenceNotice(line)) continue;
        EXPECT_EQ(line, chat);
        ++chatsRead;
        if (bodyDone) ++chatsAfterBody;
      }
    }
  }
  const size_t peak = server->PeakResident();
  std::sort(roundTrips.begin(), roundTrips.end());
  std::printf("[ figures  ] a %.0f MiB document (body of %.0f MiB) sent in %.2f s, first byte after %.0f ms; the other"
              " peer's chat round trip meanwhile: median %.1f ms, 90th percentile %.1f ms, 99th percentile %.1f ms,"
              " max %.1f ms (%zu trips, %zu while the body went); %zu chat lines waited behind the body; server peak"
              " RSS %+.1f MiB\n",
              MiB(text.size()), MiB(bodyBytes), bodyMs / 1000.0, firstByteMs, roundTrips[roundTrips.size() / 2],
              roundTrips[roundTrips.size() * 9 / 10], roundTrips[roundTrips.size() * 99 / 100], roundTrips.back(),
              roundTrips.size(), tripsDuringBody, chatsAfterBody, MiB(peak) - MiB(peakBefore));
  EXPECT_GT(bodyBytes, text.size());
  EXPECT_GE(tripsDuringBody, kTripsWhileTheBodyWaits);
  // The chat published while the body went waited behind it, every line.
  EXPECT_GE(sentDuringBody, kTripsWhileTheBodyWaits);
  EXPECT_GE(chatsAfterBody, sentDuringBody);

  // A change that would make it larger than the limit is refused.
  TMXDelta grow;
  grow.Kind = mxInsert;
  grow.LineID = NewGUID();
  grow.Text = std::string(1024, 'g');
  reader->Send(GUIDToString(Base64ToGUID(big)) + ":" + grow.Encode());
  EXPECT_EQ(reader->Line(), ErrorLine(GUIDToString(Base64ToGUID(big)), kErrDocumentTooLarge));
}

// With no connection limit and 512 descriptors, more peers connect than the
// server can take: it rests instead of spinning, says so once, and takes the
// waiting peers as soon as descriptors are free again.
TEST_F(StrangersTest, RunningOutOfDescriptorsDoesNotSpin) {
  const rlim_t limit = Scaled(512, 128);
  const size_t peers = Scaled(551, 160);
  if (kUnderAddressSanitizer) {
    // The sanitizers' runtime probes memory through a pipe: a server out of
    // descriptors fails their checks where nothing is wrong.
    GTEST_SKIP() << "not under the sanitizers";
  }
  auto server = Start({"--max-connections", "-1", "--quiet"}, [limit] {
    rlimit tight{limit, limit};
    ::setrlimit(RLIMIT_NOFILE, &tight);
  });
  // One after another, each taken before the next comes, until the server
  // takes no more; the rest wait in its backlog, or only try.
  std::vector<std::unique_ptr<TcpPeer>> crowd;
  bool full = false;
  for (size_t i = 0; i < peers; ++i) {
    crowd.push_back(std::make_unique<TcpPeer>(server->port));
    if (!full && !crowd.back()->Pump(1000)) full = true;
  }
  EXPECT_TRUE(full) << "more peers than the server could take";
  usleep(500 * 1000);
  const double seconds = LongRun() ? 5.0 : 1.0;
  const double cpuBefore = server->CpuSeconds();
  usleep(static_cast<useconds_t>(seconds * 1e6));
  const double share = (server->CpuSeconds() - cpuBefore) / seconds;
  std::printf("[ figures  ] %zu connections at a limit of %zu descriptors: the server used %.1f %% of a core over %.0f s\n",
              peers, static_cast<size_t>(limit), 100.0 * share, seconds);
  EXPECT_LT(share, 0.1);

  // Room again: a hundred of those taken leave, the waiting ones are taken.
  auto greeted = [&] {
    size_t n = 0;
    for (auto& peer : crowd) {
      peer->Drain();
      n += peer->in.rfind(std::string(kBanner), 0) == 0 ? 1 : 0;
    }
    return n;
  };
  const size_t taken = greeted();
  EXPECT_LT(taken, peers) << "some wait for descriptors";
  size_t left = 0;
  std::erase_if(crowd, [&](const auto& peer) { return !peer->in.empty() && left++ < 100; });
  const auto start = Clock::now();
  while (greeted() == taken - 100 && MsSince(start) < 60000) usleep(10 * 1000);  // a guard only
  EXPECT_GT(greeted(), taken - 100) << "the peers waiting in the backlog are taken";
  crowd.clear();
  const std::string log = server->StopAndLog();
  size_t told = 0;
  for (size_t at = 0; (at = log.find("Cannot accept connections for now", at)) != std::string::npos; ++at) ++told;
  EXPECT_EQ(told, 1u) << "said once while it lasts, however many are taken meanwhile\n" << log;
}

// A file and a folder replaced by links to outside after the peer saw them:
// nothing outside is read, written, renamed or deleted, and errors name
// files below the share.
TEST_F(StrangersTest, FilesSwappedForLinksAreNotFollowed) {
  fs::create_directories(root / "outside");
  WriteBytes(root / "outside/main.cpp", "outside\n");
  WriteBytes(root / "outside/secret.txt", "secret\n");
  WriteBytes(share + "/src/notes.txt", "notes\n");
  auto server = Start({});
  std::string group, folder;
  auto peer = Member(*server, "ann", &group);
  const std::string notes = DocumentId(*peer, group, "notes.txt", &folder);
  const std::string main = DocumentId(*peer, group, "main.cpp");
  peer->Send("SYNC:DOCUMENTS:REFRESH:" + folder + ":" + main + ":" + peer->session);
  ASSERT_TRUE(peer->Line());  // the body; now the document is live

  fs::remove(share + "/src/notes.txt");
  fs::create_symlink(root / "outside/secret.txt", share + "/src/notes.txt");
  peer->Send("SYNC:DOCUMENTS:REFRESH:" + folder + ":" + notes + ":" + peer->session);
  // A listing behind it tells when the server has dealt with the request.
  peer->Send("SYNC:FOLDERS:REFRESH:" + folder);
  for (std::optional<std::string> line; (line = peer->Line());) {
    EXPECT_EQ(line->find(":DATA:"), std::string::npos) << "no body of the outside file";
    if (line->find(":FOLDERS:END:") != std::string::npos) break;
  }
  fs::rename(share + "/src", share + "/src.old");
  fs::create_directory_symlink(root / "outside", share + "/src");
  peer->Send("SYNC:COMMIT:" + main + ":" + peer->session);
  const std::optional<std::string> answer = peer->Line();
  ASSERT_TRUE(answer);
  const TErrorLine error = ParseErrorLine(TWireFields(*answer));
  EXPECT_EQ(error.Command, "COMMIT") << *answer;
  EXPECT_EQ(error.Message.rfind("Commit failed: ", 0), 0u) << error.Message;
  EXPECT_EQ(error.Message.find(root.Path()), std::string::npos) << "no path of the sharing machine: " << error.Message;
  peer->Send("SYNC:DOCUMENTS:RENAME:" + main + ":" + Base64Encode("moved.cpp") + ":" + peer->session);
  peer->Send("SYNC:DOCUMENTS:CREATE:" + folder + ":" + Base64Encode("planted.txt") + ":" + peer->session);
  peer->Send("SYNC:DOCUMENTS:DELETE:" + main + ":" + peer->session);
  peer->Send("SYNC:READY:" + main + ":" + peer->session);
  // Each refused command is answered with its reason, naming no path of the sharing machine.
  std::vector<std::string> refused;
  for (std::optional<std::string> line; (line = peer->Line(500));) {
    EXPECT_EQ(line->find(":DATA:"), std::string::npos) << "no body of the outside file";
    const TErrorLine refusal = ParseErrorLine(TWireFields(*line));
    refused.push_back(refusal.Command);
    EXPECT_EQ(refusal.Message.find(root.Path()), std::string::npos) << refusal.Message;
  }
  EXPECT_EQ(refused, (std::vector<std::string>{"RENAME", "CREATE", "DELETE"}));
  EXPECT_EQ(ReadBytes(root / "outside/main.cpp"), "outside\n");
  EXPECT_EQ(ReadBytes(root / "outside/secret.txt"), "secret\n");
  EXPECT_FALSE(fs::exists(root / "outside/moved.cpp"));
  EXPECT_FALSE(fs::exists(root / "outside/planted.txt"));
  const std::string log = server->StopAndLog();
  EXPECT_NE(log.find("\"src/notes.txt\": not a regular file"), std::string::npos) << log;
}

// A line text with a line break is refused and relayed to nobody: the
// committed file keeps as many lines as the live copy. Names with control
// characters are refused like the other refused names.
TEST_F(StrangersTest, TextThatWouldNotSurviveACommitIsRefused) {
  auto server = Start({"--max-connections", "3"});
  std::string group, folder;
  auto ann = Member(*server, "ann", &group);
  auto bob = Member(*server, "bob");
  const std::string main = DocumentId(*ann, group, "main.cpp", &folder);
  for (TcpPeer* peer : {ann.get(), bob.get()}) {
    peer->Send("SYNC:DOCUMENTS:REFRESH:" + folder + ":" + main + ":" + peer->session);
    const std::optional<std::string> data = peer->Line();
    ASSERT_TRUE(data);
    ASSERT_EQ(SplitFields(*data).at(1), "DATA");
  }
  TMXDelta first;
  {
    std::string records = Base64Decode(SplitFields(*[&] {
                                         bob->Send("SYNC:DOCUMENTS:REFRESH:" + folder + ":" + main + ":" +
                                                   bob->session);
                                         return bob->Line();
                                       }()).at(3));
    first.Decode(CutToSeparator(records, "\r\n"));
  }
  const size_t attempts = Scaled(2000, 50);
  const std::string event = GUIDToString(Base64ToGUID(main));
  for (size_t i = 0; i < attempts; ++i) {
    TMXDelta d;
    d.Kind = i % 2 ? mxChange : mxInsert;
    d.LineID = i % 2 ? first.LineID : NewGUID();
    d.PrevLineID = first.LineID;
    d.Text = "line\r\nbreak " + std::to_string(i) + (i % 3 ? "\n" : "\r");
    ann->Send(event + ":" + d.Encode());
  }
  ann->Send("SYNC:DOCUMENTS:CREATE:" + folder + ":" + Base64Encode("bad\x01name.txt") + ":" + ann->session);
  ann->Send("SYNC:DOCUMENTS:CREATE:" + folder + ":" + Base64Encode("tab\tname.txt") + ":" + ann->session);
  ann->Send("SYNC:COMMIT:" + main + ":" + ann->session);
  EXPECT_FALSE(bob->Line(1000)) << "nothing relayed";
  EXPECT_EQ(ReadBytes(share + "/src/main.cpp"), "int main() {\n  return 0;\n}\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(share + "/src"), fs::directory_iterator()), 1);
  const std::string log = server->StopAndLog();
  size_t refusals = 0;
  for (size_t at = 0; (at = log.find("its line text holds a line break", at)) != std::string::npos; ++at) ++refusals;
  std::printf("[ figures  ] %zu changes with line breaks in their text: %zu refused and logged, none relayed\n",
              attempts, refusals);
  EXPECT_EQ(refusals, attempts);
  EXPECT_NE(log.find("Invalid document name"), std::string::npos) << log;
}

}  // namespace
}  // namespace merovix::robust
