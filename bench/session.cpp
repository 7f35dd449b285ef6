// Whole sessions over loopback TCP with the Qt transport: a real server on
// real stores and client peers whose documents are bound to in-memory
// editors, as document tabs bind them.
//
// - Opening a 100,000-line document of about 4 MB: from the request line to
//   the peer's manager holding every line (the server's pause after the body
//   is not counted: it only holds back that session's later lines), once
//   with the server in this process and on the same event loop as the peer,
//   once with the share program in a process of its own. Beside
//   it, the physical floor: a plain transport send of lines of the same sizes
//   (4 MB, and the size of the body line that actually travels).
// - Deltas relayed from one peer through the server to the other: sustained
//   rate over batches, and the time of single deltas (median and 90th
//   percentile reported as counters).
//
// Every benchmark runs a fixed number of iterations, so each sets up its
// share once; times are measured by hand from the sending call to the
// moment the receiving side has applied everything.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>

#include "collab/Delta.h"
#include "collab/MemoryEditor.h"
#include "collab/MessagingManager.h"
#include "collab/Proxy.h"
#include "collab/ProxyList.h"
#include "core/Md5.h"
#include "tests/support/blocking_peer.h"
#include "wire/LineFramer.h"
#include "protocol/MerovixClient.h"
#include "protocol/MerovixServer.h"
#include "protocol/QtTransport.h"
#include "store/MAuthPhysical.h"
#include "store/MFSPhysical.h"
#include "ScratchFolder.h"
#include "ShareProcess.h"
#include "SessionPeers.h"

namespace {

using namespace merovix;
namespace fs = std::filesystem;
using merovix::bench::TScratch;
using Clock = std::chrono::steady_clock;
using merovix::bench::EnsureQtApp;
using merovix::bench::Peer;
using merovix::bench::Seconds;
using merovix::bench::Tab;

constexpr int kWaitMs = 60000;
constexpr int kLargeLines = 100000;


// A share with one document of the given lines and two peers logged in.
struct Share {
  TScratch scratch;
  std::unique_ptr<TTransport> transport;
  std::unique_ptr<TMAuthPhysical> accounts;
  std::unique_ptr<TMFSPhysical> files;
  std::unique_ptr<TMerovixServer> server;
  std::vector<std::unique_ptr<Peer>> peers;
  std::string error;
  size_t fileBytes = 0;

  Share(int lineCount, int peerCount) {
    EnsureQtApp();
    transport = CreateQtTransport();
    accounts = std::make_unique<TMAuthPhysical>(scratch.path + "/data");
    const TGUID group = bench::AddPeerAccounts(*accounts);
    fs::create_directories(scratch.path + "/share");
    fileBytes = bench::WriteSource(scratch.path + "/share/big.c", lineCount);
    files = std::make_unique<TMFSPhysical>(group, scratch.path + "/share");
    server = std::make_unique<TMerovixServer>(*transport, *files, *accounts);
    server->SetActive(true);
    const char* names[] = {"alice", "bob"};
    for (int i = 0; i < peerCount; ++i) {
      peers.push_back(std::make_unique<Peer>(*transport, server->ListeningPort(), names[i]));
      Peer& p = *peers.back();
      p.Client.SetActive(true);
      if (!RunEventLoopUntil([&] { return p.Ready; }, kWaitMs)) error = "login timed out";
    }
  }
  ~Share() {
    peers.clear();
    RunEventLoopFor(5);
    server.reset();
    RunEventLoopFor(5);
  }

  // Opens big.c on the peer in a new tab; false when the body did not come.
  bool Open(Peer& p, std::unique_ptr<Tab>& tab) {
    const TDOCUMENTINFO* info = p.Document("big.c");
    if (!info) return false;
    tab = std::make_unique<Tab>(p.Proxies, p.Client, info->ID);
    const int before = p.Bodies;
    p.Client.RequestDocument(info->FolderID, info->ID);
    return RunEventLoopUntil([&] { return p.Bodies > before; }, kWaitMs);
  }
};

// Opens big.c on the peer again and again, each time into a new tab, from
// the request line to the tab's manager holding every line.
void MeasureOpens(benchmark::State& state, Peer& peer, size_t fileBytes,
                  const std::function<double()>& serverCpuSeconds = {}) {
  double serverCpu = 0;
  const TDOCUMENTINFO* info = peer.Document("big.c");
  if (!info) return state.SkipWithError("document not listed");
  for (auto _ : state) {
    auto tab = std::make_unique<Tab>(peer.Proxies, peer.Client, info->ID);
    const int before = peer.Bodies;
    const double cpuBefore = serverCpuSeconds ? serverCpuSeconds() : 0;
    const Clock::time_point start = Clock::now();
    peer.Client.RequestDocument(info->FolderID, info->ID);
    if (!RunEventLoopUntil([&] { return peer.Bodies > before; }, kWaitMs))
      return state.SkipWithError("no document body");
    state.SetIterationTime(Seconds(peer.LastBody - start));
    if (serverCpuSeconds) serverCpu += serverCpuSeconds() - cpuBefore;
    if (tab->Manager.Count() != kLargeLines || tab->Editor.LineCount() != kLargeLines)
      return state.SkipWithError("document incomplete");
    tab.reset();
    // Outside the measured time: the server's pause after the body.
    RunEventLoopFor(TMerovixServer::kDocumentPauseMs + 20);
  }
  state.counters["file_MB"] = static_cast<double>(fileBytes) / 1e6;
  state.counters["lines"] = kLargeLines;
  state.counters["snapshot_MB"] = static_cast<double>(peer.LastBodyBytes) / 1e6;
  state.counters["line_MB"] = static_cast<double>((peer.LastBodyBytes + 2) / 3 * 4) / 1e6;
  // The server's processor time for each open, which a loaded machine does not stretch.
  if (serverCpuSeconds) state.counters["server_cpu_ms"] = serverCpu * 1e3 / static_cast<double>(state.iterations());
}

// The server and the peer in this process, on one event loop: the server's
// rendering and the peer's decoding take turns.
void BM_OpenLargeDocumentInProcess(benchmark::State& state) {
  Share share(kLargeLines, 1);
  if (!share.error.empty()) return state.SkipWithError(share.error.c_str());
  MeasureOpens(state, *share.peers[0], share.fileBytes);
}
BENCHMARK(BM_OpenLargeDocumentInProcess)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

// The share program in a process of its own, as users run it: the server
// renders and writes while the peer reads and decodes.
void BM_OpenLargeDocumentSeparateServer(benchmark::State& state) {
  bench::ShareProcess share(kLargeLines);
  if (!share.Error().empty()) return state.SkipWithError(share.Error().c_str());
  EnsureQtApp();
  auto transport = CreateQtTransport();
  Peer alice(*transport, share.Port(), "alice");
  alice.Client.SetActive(true);
  if (!RunEventLoopUntil([&] { return alice.Ready; }, kWaitMs)) return state.SkipWithError("login timed out");
  MeasureOpens(state, alice, share.FileBytes(), [&] { return share.CpuSeconds(); });
  alice.Client.SetActive(false);
  RunEventLoopFor(5);
}
BENCHMARK(BM_OpenLargeDocumentSeparateServer)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

// The floor: one line of state.range(0) bytes from a server-side connection
// to a client-side one over loopback, until the receiver holds it whole.
void BM_PlainLoopbackLine(benchmark::State& state) {
  EnsureQtApp();
  auto transport = CreateQtTransport();
  auto listener = transport->CreateServer();
  std::shared_ptr<TConnection> accepted;
  listener->OnClientConnected = [&](const std::shared_ptr<TConnection>& c) { accepted = c; };
  listener->Listen(0);
  auto client = transport->Connect("127.0.0.1", listener->Port());
  TLineFramer framer;
  std::string line;
  int lines = 0;
  Clock::time_point arrived;
  client->OnReadable = [&] {
    framer.Append(client->Receive());
    while (framer.NextLine(line)) {
      ++lines;
      arrived = Clock::now();
    }
  };
  if (!RunEventLoopUntil([&] { return accepted && client->Connected(); }, kWaitMs))
    return state.SkipWithError("no connection");
  const std::string payload(static_cast<size_t>(state.range(0)), 'Q');
  for (auto _ : state) {
    const int before = lines;
    const Clock::time_point start = Clock::now();
    SendLine(*accepted, payload);
    if (!RunEventLoopUntil([&] { return lines > before; }, kWaitMs)) return state.SkipWithError("line lost");
    state.SetIterationTime(Seconds(arrived - start));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  client.reset();
  accepted.reset();
  listener.reset();
  RunEventLoopFor(5);
}
// 4 MB, and about the size of the body line of the 100,000-line document.
BENCHMARK(BM_PlainLoopbackLine)
    ->Arg(4000000)
    ->Arg(37600000)
    ->UseManualTime()
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);

// Both peers have a 1,000-line document open; the first locks and unlocks
// its lines, one delta each, and the second applies them.
struct RelayPair {
  Share share{1000, 2};
  std::unique_ptr<Tab> sender, receiver;
  TGUID senderUser;
  int next = 0;
  bool ok = false;
  RelayPair() {
    if (!share.error.empty()) return;
    ok = share.Open(*share.peers[0], sender) && share.Open(*share.peers[1], receiver);
    senderUser = share.peers[0]->Client.UserID;
    RunEventLoopFor(TMerovixServer::kDocumentPauseMs + 20);
  }
  // One delta: a lock of a free line or the unlock of the line just locked.
  void SendOne() {
    const int line = next / 2 % sender->Manager.Count();
    TGUID id;
    sender->Manager.LineIDAt(line, id);
    if (next % 2 == 0)
      sender->Manager.Lock(id, senderUser);
    else
      sender->Manager.Unlock(id);
    ++next;
  }
};

void BM_RelayedDeltaRate(benchmark::State& state) {
  RelayPair pair;
  if (!pair.ok) return state.SkipWithError("setup failed");
  const long batch = state.range(0);
  for (auto _ : state) {
    const long target = pair.receiver->Proxy->Changes + batch;
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < batch; ++i) pair.SendOne();
    if (!RunEventLoopUntil([&] { return pair.receiver->Proxy->Changes >= target; }, kWaitMs))
      return state.SkipWithError("deltas lost");
    state.SetIterationTime(Seconds(pair.receiver->Proxy->LastChange - start));
  }
  state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(BM_RelayedDeltaRate)->Arg(10000)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_RelayedDeltaLatency(benchmark::State& state) {
  RelayPair pair;
  if (!pair.ok) return state.SkipWithError("setup failed");
  std::vector<double> samples;
  for (auto _ : state) {
    const long target = pair.receiver->Proxy->Changes + 1;
    const Clock::time_point start = Clock::now();
    pair.SendOne();
    if (!RunEventLoopUntil([&] { return pair.receiver->Proxy->Changes >= target; }, kWaitMs))
      return state.SkipWithError("delta lost");
    const double seconds = Seconds(pair.receiver->Proxy->LastChange - start);
    samples.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  std::sort(samples.begin(), samples.end());
  state.counters["median_us"] = samples[samples.size() / 2] * 1e6;
  state.counters["p90_us"] = samples[samples.size() * 9 / 10] * 1e6;
  state.counters["max_us"] = samples.back() * 1e6;
}
BENCHMARK(BM_RelayedDeltaLatency)->UseManualTime()->Iterations(3000)->Unit(benchmark::kMicrosecond);

// ---- A flood ---------------------------------------------------------------

// Resident size of this process (server and reading peer) in MiB.
double ResidentMiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      status >> kb;
      return kb / 1024;
    }
    std::getline(status, key);
  }
  return 0;
}

// The flooding peer: it holds the document's first line and changes it.
struct FloodingPeer : test::BlockingPeer {
  TGUID line;
  std::string text;  // the line's text as it stands
  using BlockingPeer::BlockingPeer;
  // Logs in as bob and opens the document: true with its first line's id.
  bool Join(const TDOCUMENTINFO& document) {
    const TMXDelta first = BlockingPeer::Join("bob", "bob-pw", document.FolderID, document.ID);
    line = first.LineID;
    text = first.Text;
    return !line.IsNull();
  }
  // Lock and release of the first line in turn, each release with a new text.
  void Flood(const TGUID& document, int changes) {
    std::string batch;
    for (int i = 0; i < changes; ++i) {
      bench::AppendFloodDelta(batch, document, line, user, i, text);
      if (batch.size() > 256 * 1024 || i + 1 == changes) {
        if (!Write(batch)) return;
        batch.clear();
      }
    }
  }
};

void BM_FloodRelay(benchmark::State& state) {
  constexpr int kChanges = 200000;
  Share share(1000, 1);
  if (!share.error.empty()) return state.SkipWithError(share.error.c_str());
  Peer& alice = *share.peers[0];
  std::unique_ptr<Tab> reader;
  if (!share.Open(alice, reader)) return state.SkipWithError("no body");
  const TDOCUMENTINFO* info = alice.Document("big.c");
  RunEventLoopFor(TMerovixServer::kDocumentPauseMs + 20);
  double peakGrowth = 0;
  bool cutOff = false;
  long lost = 0;
  for (auto _ : state) {
    FloodingPeer bob(share.server->ListeningPort());
    bool joined = false;
    std::atomic<bool> done{false};
    std::thread joining([&] {
      joined = bob.Join(*info);
      done = true;
    });
    RunEventLoopUntil([&] { return done.load(); }, kWaitMs);
    joining.join();
    if (!joined) return state.SkipWithError("the flooding peer could not join");
    RunEventLoopFor(TMerovixServer::kDocumentPauseMs + 20);
    const double idle = ResidentMiB();
    const long target = reader->Proxy->Changes + kChanges;
    const Clock::time_point start = Clock::now();
    std::thread flooding([&] { bob.Flood(info->ID, kChanges); });
    int looks = 0;
    RunEventLoopUntil(
        [&] {
          if (++looks % 64 == 0) peakGrowth = std::max(peakGrowth, ResidentMiB() - idle);
          return reader->Proxy->Changes >= target || !alice.Client.Connected();
        },
        kWaitMs);
    state.SetIterationTime(Seconds(reader->Proxy->LastChange - start));
    cutOff = cutOff || !alice.Client.Connected();
    lost += target - reader->Proxy->Changes;
    ::shutdown(bob.fd, SHUT_RDWR);
    flooding.join();
    if (cutOff) break;
    RunEventLoopFor(50);
  }
  state.SetItemsProcessed(state.iterations() * kChanges);
  state.counters["deltas_per_s"] =
      benchmark::Counter(static_cast<double>(kChanges), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["reader_cut_off"] = cutOff ? 1 : 0;
  state.counters["lost"] = static_cast<double>(lost);
  state.counters["peak_growth_MiB"] = peakGrowth;
}
BENCHMARK(BM_FloodRelay)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
