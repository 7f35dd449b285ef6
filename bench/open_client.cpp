// The Merovix side of the side-by-side benchmark against infinoted
// (bench/vs_infinoted/run.sh): a peer of a running merovix-share, printing
// its figures as "key value" lines, as the infinote client there does.
//
//   bench_open_client open HOST PORT USER DOC COUNT [SERVER_PID]
//       opens DOC COUNT times, one after the other, each into a fresh
//       document binding, timed from the request until the body is in the
//       client's manager (open_ms), and until the binding has also shown it
//       in its in-memory editor and OnDocumentData came (open_editor_ms).
//   bench_open_client flood-read HOST PORT USER DOC COUNT [SERVER_PID]
//       opens DOC and counts the changes of others until COUNT came, the
//       connection closed, or 120 s passed without a change.
//   bench_open_client flood-write HOST PORT USER DOC COUNT
//       opens DOC and locks and releases its first line in turn, COUNT
//       changes in all, as fast as its client lets it.
//   bench_open_client flood-write-raw 127.0.0.1 PORT USER DOC COUNT
//       the same changes, each release with a new text, written in 256 KB
//       batches on a plain blocking socket as fast as the server takes them
//       (loopback only): the harshest sender a well-formed peer can be.
//
// The password is the first line of standard input. Bytes on the wire are
// what the kernel counted on the client's socket (TCP_INFO); server memory
// is the server's VmRSS read from /proc.
#include <arpa/inet.h>
#include <dirent.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "collab/Delta.h"
#include "protocol/MerovixServer.h"
#include "protocol/QtTransport.h"
#include "SessionPeers.h"
#include "tests/support/blocking_peer.h"
#include "wire/WireLines.h"

namespace {

using namespace merovix;
using bench::Clock;
using bench::Peer;
using bench::Seconds;
using bench::Tab;

constexpr int kWaitMs = 120000;

// Resident size of the server in KiB; 0 without a pid.
long ServerRssKiB(long pid) {
  if (pid <= 0) return 0;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
    std::getline(status, key);
  }
  return 0;
}

// Bytes received so far on this process's TCP sockets to the given port.
unsigned long long WireBytesIn(int port) {
  unsigned long long total = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) continue;
    if (peer.sin_family != AF_INET || ntohs(peer.sin_port) != port) continue;
    tcp_info info{};
    socklen_t infoSize = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &infoSize) == 0) total += info.tcpi_bytes_received;
  }
  closedir(dir);
  return total;
}

[[noreturn]] void Fail(const std::string& what) {
  std::cerr << "bench_open_client: " << what << "\n";
  std::exit(1);
}

// A logged-in peer and the document it is asked for.
struct Session {
  std::unique_ptr<TTransport> transport = CreateQtTransport();
  std::unique_ptr<Peer> peer;
  const TDOCUMENTINFO* document = nullptr;

  Session(const std::string& host, int port, const std::string& user, const std::string& password,
          const std::string& name) {
    peer = std::make_unique<Peer>(*transport, static_cast<uint16_t>(port), user);
    peer->Client.Host = host;
    peer->Client.Password = password;
    peer->Client.SetActive(true);
    if (!RunEventLoopUntil([&] { return peer->Ready || peer->Client.RefusedByServer(); }, kWaitMs) ||
        !peer->Ready)
      Fail("login failed");
    document = peer->Document(name);
    if (!document) Fail("the document " + name + " is not listed");
  }
  // Opens the document into a new binding; the time until its body is in
  // the manager, and (editor) until the binding also filled its editor.
  double Open(std::unique_ptr<Tab>& tab, double* editor = nullptr) {
    tab = std::make_unique<Tab>(peer->Proxies, peer->Client, document->ID);
    const int before = peer->Bodies;
    const Clock::time_point start = Clock::now();
    peer->Client.RequestDocument(document->FolderID, document->ID);
    if (!RunEventLoopUntil([&] { return peer->Bodies > before || !peer->Client.Connected(); }, kWaitMs) ||
        peer->Bodies == before)
      Fail("the document did not arrive");
    if (editor) *editor = Seconds(peer->LastBody - start) * 1000;
    // A short body goes into manager and editor together.
    return Seconds((tab->Editor.LastCleared > start ? tab->Editor.LastCleared : peer->LastBody) - start);
  }
};

int OpenDocument(Session& s, int port, int count, long serverPid) {
  const long rssBefore = ServerRssKiB(serverPid);
  std::vector<double> times;
  for (int i = 0; i < count; ++i) {
    std::unique_ptr<Tab> tab;
    const unsigned long long bytesBefore = WireBytesIn(port);
    double editor = 0;
    times.push_back(s.Open(tab, &editor) * 1000);
    std::printf("open_ms %.3f\nopen_editor_ms %.3f\nwire_bytes %llu\nlines %d\n", times.back(), editor,
                WireBytesIn(port) - bytesBefore, tab->Manager.Count());
    if (i == 0) std::printf("server_rss_added_kb %ld\n", ServerRssKiB(serverPid) - rssBefore);
    tab.reset();
    // The server holds this session's later lines back for a moment after a body.
    RunEventLoopFor(TMerovixServer::kDocumentPauseMs + 20);
  }
  std::sort(times.begin(), times.end());
  std::printf("median_open_ms %.3f\n", times[times.size() / 2]);
  return 0;
}

int FloodRead(Session& s, long count, long serverPid) {
  std::unique_ptr<Tab> tab;
  s.Open(tab);
  RunEventLoopFor(TMerovixServer::kDocumentPauseMs + 20);
  const long idle = ServerRssKiB(serverPid);
  long peak = idle;
  std::printf("ready\n");
  std::fflush(stdout);
  // The rate is taken from the first change seen on: the changes after it
  // over the time from it to the last.
  Clock::time_point first{}, lastSeen = Clock::now();
  long seen = 0, atFirst = 0;
  while (tab->Proxy->Changes < count && s.peer->Client.Connected() &&
         Seconds(Clock::now() - lastSeen) < kWaitMs / 1000) {
    RunEventLoopUntil([&] { return tab->Proxy->Changes != seen || !s.peer->Client.Connected(); }, 20);
    if (tab->Proxy->Changes != seen) {
      if (seen == 0) {
        first = tab->Proxy->LastChange;
        atFirst = tab->Proxy->Changes;
      }
      seen = tab->Proxy->Changes;
      lastSeen = Clock::now();
    }
    peak = std::max(peak, ServerRssKiB(serverPid));
  }
  const double span = seen > 0 ? Seconds(tab->Proxy->LastChange - first) : 0;
  std::printf("flood_received %ld\nflood_expected %ld\nflood_reader_closed %d\n", tab->Proxy->Changes, count,
              s.peer->Client.Connected() ? 0 : 1);
  const double rate = span > 0 ? static_cast<double>(seen - atFirst) / span : 0.0;
  std::printf("flood_seconds %.3f\nflood_rate %.0f\n", span, rate);
  std::printf("flood_server_peak_growth_kb %ld\n", peak - idle);
  return 0;
}

int FloodWrite(Session& s, long count) {
  std::unique_ptr<Tab> tab;
  s.Open(tab);
  RunEventLoopFor(TMerovixServer::kDocumentPauseMs + 20);
  TGUID line;
  if (!tab->Manager.LineIDAt(0, line)) Fail("the document is empty");
  const TGUID user = s.peer->Client.UserID;
  const Clock::time_point start = Clock::now();
  for (long i = 0; i < count; ++i) {
    if (i % 2 == 0)
      tab->Manager.Lock(line, user);
    else
      tab->Manager.Unlock(line);
    // Let the connection send now and then, as an editor's loop would.
    if (i % 64 == 63) QCoreApplication::processEvents();
  }
  std::printf("flood_written %ld\nflood_write_seconds %.3f\n", count, Seconds(Clock::now() - start));
  std::fflush(stdout);
  // Stay, so that everything queued leaves, until the reader is through and
  // run.sh ends this process (or the server closes the connection).
  RunEventLoopUntil([&] { return !s.peer->Client.Connected(); }, 3600 * 1000);
  std::printf("flood_writer_closed 1\n");
  return 0;
}

int FloodWriteRaw(const std::string& host, int port, const std::string& user, const std::string& password,
                  const std::string& name, long count) {
  TGUID folder, document;
  {
    // The listing comes from a client session, ended before the raw one logs in.
    Session s(host, port, user, password, name);
    folder = s.document->FolderID;
    document = s.document->ID;
    s.peer->Client.SetActive(false);
    RunEventLoopUntil([&] { return !s.peer->Client.Connected(); }, kWaitMs);
  }
  test::BlockingPeer raw(static_cast<uint16_t>(port));
  const TMXDelta first = raw.Join(user, password, folder, document);
  if (first.LineID.IsNull()) Fail("the raw peer could not open the document");
  std::string text = first.Text, batch;
  const Clock::time_point start = Clock::now();
  long written = 0;
  for (long i = 0; i < count; ++i) {
    bench::AppendFloodDelta(batch, document, first.LineID, raw.user, i, text);
    if (batch.size() > 256 * 1024 || i + 1 == count) {
      if (!raw.Write(batch)) break;
      written = i + 1;
      batch.clear();
    }
  }
  std::printf("flood_written %ld\nflood_write_seconds %.3f\n", written, Seconds(Clock::now() - start));
  std::fflush(stdout);
  // Read what comes until the server closes or run.sh ends this process.
  while (!raw.Line().empty()) {
  }
  std::printf("flood_writer_closed 1\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool known = args.size() >= 1 && (args[0] == "open" || args[0] == "flood-read" ||
                                          args[0] == "flood-write" || args[0] == "flood-write-raw");
  if (args.size() < 6 || args.size() > 7 || !known) {
    std::cerr << "usage: bench_open_client open|flood-read|flood-write|flood-write-raw HOST PORT USER DOC COUNT "
                 "[SERVER_PID]\n"
                 "       (the password is the first line of standard input)\n";
    return 2;
  }
  std::string password;
  std::getline(std::cin, password);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  bench::EnsureQtApp();
  const int port = std::atoi(args[2].c_str());
  const long count = std::atol(args[5].c_str());
  const long serverPid = args.size() == 7 ? std::atol(args[6].c_str()) : 0;
  if (args[0] == "flood-write-raw") return FloodWriteRaw(args[1], port, args[3], password, args[4], count);
  Session session(args[1], port, args[3], password, args[4]);
  if (args[0] == "open") return OpenDocument(session, port, static_cast<int>(count), serverPid);
  if (args[0] == "flood-read") return FloodRead(session, count, serverPid);
  return FloodWrite(session, count);
}
