// Encrypted against plain sessions over loopback, in the same run: opening a
// 100,000-line document (from the request to the peer holding every line),
// deltas relayed from one peer through the server to the other, and the
// time from Connect to an established connection (TCP alone, and TCP with
// the TLS handshake and the certificate check). Arg 0 is plain, 1 encrypted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "ScratchFolder.h"
#include "SessionPeers.h"
#include "collab/MemoryEditor.h"
#include "collab/MessagingManager.h"
#include "collab/Proxy.h"
#include "collab/ProxyList.h"
#include "core/Md5.h"
#include "protocol/MerovixClient.h"
#include "protocol/MerovixServer.h"
#include "protocol/QtTransport.h"
#include "protocol/TlsIdentity.h"
#include "store/MAuthPhysical.h"
#include "store/MFSPhysical.h"

namespace {

using namespace merovix;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using merovix::bench::EnsureQtApp;
using merovix::bench::Peer;
using merovix::bench::Seconds;
using merovix::bench::Tab;

// Upper bound for every event-loop wait; when a wait runs out, the benchmark is skipped with an
// error.
constexpr int kWaitMs = 60000;
constexpr int kLargeLines = 100000;

// Function-local statics: the scratch folder and the identity are made on the first call and
// shared by every transport in the run; the folder lives as long as the identity.
const TTlsIdentity& Identity() {
  static bench::TScratch folder;
  static const TTlsIdentity identity = LoadOrCreateTlsIdentity(folder.path);
  return identity;
}

// The share accepts both; its peers join encrypted or not.
std::unique_ptr<TQtTransport> MakeTransport(bool encrypted) {
  auto transport = CreateQtTransport();
  TTlsSettings settings;
  // With the server side set to Accept, the listening side takes both plain and encrypted peers;
  // only `Client.Enabled` differs between the two transports.
  settings.Server.Mode = TTlsServerMode::Accept;
  settings.Server.Identity = Identity();
  settings.Client.Enabled = encrypted;
  transport->SetTls(settings);
  return transport;
}

struct Share {
  bench::TScratch scratch;
  std::unique_ptr<TQtTransport> transport;
  std::unique_ptr<TMAuthPhysical> accounts;
  std::unique_ptr<TMFSPhysical> files;
  std::unique_ptr<TMerovixServer> server;
  std::vector<std::unique_ptr<Peer>> peers;
  std::vector<std::unique_ptr<Tab>> tabs;
  std::string error;

  // `names` has two entries, so `peerCount` may be at most 2; the loop stops at the first peer
  // that fails to log in, leaving the rest unmade.
  Share(bool encrypted, int lineCount, int peerCount) {
    EnsureQtApp();
    transport = MakeTransport(encrypted);
    accounts = std::make_unique<TMAuthPhysical>(scratch.path + "/data");
    const TGUID group = bench::AddPeerAccounts(*accounts);
    fs::create_directories(scratch.path + "/share");
    bench::WriteSource(scratch.path + "/share/big.c", lineCount);
    // The share's root is the group returned by `AddPeerAccounts`.
    files = std::make_unique<TMFSPhysical>(group, scratch.path + "/share");
    server = std::make_unique<TMerovixServer>(*transport, *files, *accounts);
    server->SetActive(true);
    const char* names[] = {"alice", "bob"};
    for (int i = 0; i < peerCount && error.empty(); ++i) {
      peers.push_back(std::make_unique<Peer>(*transport, server->ListeningPort(), names[i]));
      Peer& p = *peers.back();
      p.Client.SetActive(true);
      // Waits for the peer's `Ready` flag; on timeout `error` is set and the caller skips the
      // benchmark.
      if (!RunEventLoopUntil([&] { return p.Ready; }, kWaitMs)) error = "login timed out";
    }
  }
  // Tabs are built from a peer's `Proxies` and `Client` (see `Open`), so they go first, then the
  // peers; the short event-loop runs let the closes be delivered before the server goes.
  ~Share() {
    tabs.clear();
    peers.clear();
    RunEventLoopFor(5);
    server.reset();
    RunEventLoopFor(5);
  }
  // Looks big.c up by name in the peer's document list; nullptr if it is not listed.
  const TDOCUMENTINFO* Big(Peer& p) const {
    for (size_t i = 0; i < p.Client.Documents.Count(); ++i)
      if (p.Client.Documents[i]->Name == "big.c") return p.Client.Documents[i];
    return nullptr;
  }
  // Opens big.c on the peer; the time from the request to the body.
  double Open(Peer& p) {
    const TDOCUMENTINFO* info = Big(p);
    // -1 means failure: either the document is not listed or no body arrived within kWaitMs.
    if (!info) return -1;
    // The tab exists before the request, so it is there when the body arrives.
    tabs.push_back(std::make_unique<Tab>(p.Proxies, p.Client, info->ID));
    // Success is seen as the peer's body count rising above this snapshot.
    const int before = p.Bodies;
    const Clock::time_point start = Clock::now();
    p.Client.RequestDocument(info->FolderID, info->ID);
    if (!RunEventLoopUntil([&] { return p.Bodies > before; }, kWaitMs)) return -1;
    // Measured to the body's arrival stamp, not to when the wait returned, so the polling of the
    // event loop is left out.
    return Seconds(p.LastBody - start);
  }
};

void BM_OpenLargeDocument(benchmark::State& state) {
  // Arg 0 plain, any other value encrypted; one peer is enough to open.
  Share share(state.range(0) != 0, kLargeLines, 1);
  if (!share.error.empty()) return state.SkipWithError(share.error.c_str());
  for (auto _ : state) {
    const double seconds = share.Open(*share.peers[0]);
    if (seconds < 0) return state.SkipWithError("no document body");
    state.SetIterationTime(seconds);
    // The manager must hold all 100,000 lines, not just some body.
    if (share.tabs.back()->Manager.Count() != kLargeLines) return state.SkipWithError("document incomplete");
    // The tab is dropped so the next iteration opens the document afresh.
    share.tabs.clear();
    RunEventLoopFor(TMerovixServer::kDocumentPauseMs + 20);  // the server's pause, not measured
  }
  state.SetLabel(state.range(0) ? "encrypted" : "plain");
}
BENCHMARK(BM_OpenLargeDocument)->Arg(0)->Arg(1)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);

void BM_RelayedDeltaRate(benchmark::State& state) {
  // Two peers each open a 1,000-line document; deltas go from the first peer's tab to the
  // second's.
  Share share(state.range(0) != 0, 1000, 2);
  if (!share.error.empty() || share.Open(*share.peers[0]) < 0 || share.Open(*share.peers[1]) < 0)
    return state.SkipWithError("setup failed");
  RunEventLoopFor(TMerovixServer::kDocumentPauseMs + 20);
  Tab& sender = *share.tabs[0];
  Tab& receiver = *share.tabs[1];
  const TGUID user = share.peers[0]->Client.UserID;
  constexpr long kBatch = 10000;
  long next = 0;
  for (auto _ : state) {
    // Expects the receiver's change count to rise by one for each of the batch's 10,000 deltas.
    const long target = receiver.Proxy->Changes + kBatch;
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < kBatch; ++i, ++next) {
      TGUID id;
      sender.Manager.LineIDAt(static_cast<int>(next / 2 % sender.Manager.Count()), id);
      if (next % 2 == 0)
        sender.Manager.Lock(id, user);
      else
        sender.Manager.Unlock(id);
    }
    if (!RunEventLoopUntil([&] { return receiver.Proxy->Changes >= target; }, kWaitMs))
      return state.SkipWithError("deltas lost");
    // Timed from the first send to the receiver's last change.
    state.SetIterationTime(Seconds(receiver.Proxy->LastChange - start));
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  state.SetLabel(state.range(0) ? "encrypted" : "plain");
}
BENCHMARK(BM_RelayedDeltaRate)->Arg(0)->Arg(1)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// Connect to established on the joining side: a plain peer is greeted only
// after the server's wait for a ClientHello, but it is connected before that.
void BM_Connect(benchmark::State& state) {
  EnsureQtApp();
  // The listening side is always plain with Accept; only the joiner's transport decides whether
  // TLS is used.
  auto sharer = MakeTransport(false);
  auto joiner = MakeTransport(state.range(0) != 0);
  auto listener = sharer->CreateServer();
  std::vector<std::shared_ptr<TConnection>> accepted;
  // Accepted connections are held until the iteration ends, so the server side of each stays open
  // while it is timed.
  listener->OnClientConnected = [&](const std::shared_ptr<TConnection>& c) { accepted.push_back(c); };
  // Listens on port 0; the actual port is read back with `Port()`.
  listener->Listen(0);
  for (auto _ : state) {
    bool connected = false;
    Clock::time_point at;
    const Clock::time_point start = Clock::now();
    auto connection = joiner->Connect("127.0.0.1", listener->Port());
    // The handler is attached after `Connect` returns; it still sees the connection because it
    // comes up only when the event loop runs below.
    connection->OnConnected = [&] {
      connected = true;
      at = Clock::now();
    };
    if (!RunEventLoopUntil([&] { return connected; }, kWaitMs)) return state.SkipWithError("no connection");
    state.SetIterationTime(Seconds(at - start));
    connection->Close();
    accepted.clear();
  }
  state.SetLabel(state.range(0) ? "TLS handshake" : "plain TCP");
  // Lets the last close be delivered before the transports are destroyed.
  RunEventLoopFor(5);
}
BENCHMARK(BM_Connect)->Arg(0)->Arg(1)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace
