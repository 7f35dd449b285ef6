#pragma once
// Peers on plain sockets for measuring a merovix-share process from the
// outside: no event loop of the test's own runs between the server and the
// clock, and several peers can be served from one poll loop.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/Base64.h"
#include "core/Md5.h"
#include "robust_support.h"
#include "share_process_support.h"
#include "wire/PresenceNotices.h"
#include "wire/WireLines.h"

namespace merovix::robust {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct TcpPeer {
  int fd = -1;
  std::string in;        // received and not taken yet
  bool closed = false;   // the server ended the connection
  std::string session;   // GUID text of its session, once greeted

  // Connects without waiting: a server that takes no more connections
  // leaves the peer waiting in its backlog, or not even there.
  // From another loopback address (127.0.0.2, say) when one is given: a
  // peer on another machine, as far as the server can tell.
  explicit TcpPeer(uint16_t port, const char* from = nullptr) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (from) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      ::inet_pton(AF_INET, from, &local.sin_addr);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) closed = true;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS)
      closed = true;
  }
  ~TcpPeer() {
    if (fd >= 0) ::close(fd);
  }
  TcpPeer(const TcpPeer&) = delete;
  TcpPeer& operator=(const TcpPeer&) = delete;

  // Writes everything, waiting while the socket is full; false once closed.
  bool SendRaw(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n > 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
      } else {
        return false;
      }
    }
    return true;
  }
  bool Send(std::string_view line) { return SendRaw(std::string(line) + "\r\n"); }

  // Takes what has arrived, waiting up to timeoutMs for something; false
  // when nothing came.
  bool Pump(int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    return Drain();
  }
  // Takes what has arrived without waiting, up to about maxBytes.
  bool Drain(size_t maxBytes = SIZE_MAX) {
    char buffer[1 << 16];
    bool got = false;
    for (size_t taken = 0; taken < maxBytes; taken += sizeof buffer) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        in.append(buffer, static_cast<size_t>(n));
        got = true;
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN)) closed = true;
      return got;
    }
    return got;
  }
  static bool IsPresenceNotice(const std::string& line) {
    const size_t first = line.find(':');
    if (line.empty() || line[0] != '{' || first == std::string::npos) return false;
    const size_t second = line.find(':', first + 1);
    return second != std::string::npos && IsPresenceKind(std::string_view(line).substr(first + 1, second - first - 1));
  }
  // The next line, waiting up to timeoutMs for it. Who joins, leaves or
  // commits is passed over, as a peer that does not know those notices does.
  std::optional<std::string> Line(int timeoutMs = 10000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const size_t end = in.find("\r\n");
      if (end != std::string::npos) {
        std::string line = in.substr(0, end);
        in.erase(0, end + 2);
        if (IsPresenceNotice(line)) continue;
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (closed || left <= 0) return std::nullopt;
      Pump(static_cast<int>(left));
    }
  }
  // Waits until the server ends the connection, taking what comes first.
  bool WaitClosed(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!closed && Clock::now() < deadline) Pump(50);
    return closed;
  }
  // The banner, then the session line (true) or the refusal (false).
  bool Greeted(int timeoutMs = 10000) {
    if (Line(timeoutMs) != std::string(kBanner)) return false;
    const std::optional<std::string> second = Line(timeoutMs);
    if (!second || second->rfind("SESSION:", 0) != 0) return false;
    session = second->substr(8);
    return true;
  }
  std::string LoginLineFor(const std::string& user, const std::string& password) const {
    return "LOGIN:" + session + ":" + user + ":" + Base64Encode(PasswordDigest(password));
  }
  // Subscribes and logs in as the desktop peer does; the group's braced
  // GUID, or nullopt when the login was not accepted.
  std::optional<std::string> LogIn(const std::string& user, const std::string& password, int timeoutMs = 10000) {
    Send("+SYNC");
    Send("+" + session);
    Send(LoginLineFor(user, password));
    const std::optional<std::string> reply = Line(timeoutMs);
    if (!reply || reply->find(":LOGIN:") == std::string::npos) return std::nullopt;
    return GUIDToString(Base64ToGUID(reply->substr(reply->rfind(':') + 1)));
  }
};

// A started merovix-share and the port it listens on. Its log is read as
// it comes, so that a full pipe never holds the server up.
struct Share {
  std::unique_ptr<server_test::Child> child;
  uint16_t port = 0;
  std::thread logReader;
  std::string log;  // complete once the reader has joined

  Share(const std::vector<std::string>& args, const std::function<void()>& inChild = {}) {
    std::vector<std::string> all{"--port", "0"};
    all.insert(all.end(), args.begin(), args.end());
    child = std::make_unique<server_test::Child>(all, inChild);
    logReader = std::thread([this, fd = child->err] { log = server_test::Child::ReadAll(fd); });
    const std::string listening = child->ReadLine(10000);
    if (listening.rfind("Listening on port ", 0) == 0) port = static_cast<uint16_t>(std::stoi(listening.substr(18)));
  }
  ~Share() {
    // Killed, its log ends; the reader is done before the pipe is closed.
    if (child->pid > 0) ::kill(child->pid, SIGKILL);
    if (logReader.joinable()) logReader.join();
    child.reset();
  }
  std::string Pid() const { return std::to_string(child->pid); }
  // Seconds of processor time the server used so far.
  double CpuSeconds() const {
    std::ifstream stat("/proc/" + Pid() + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
      if (i == 14 || i == 15) ticks += std::stol(field);
    return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  // The server's resident size now, and the most it ever had.
  size_t Resident() const { return ResidentBytes(Pid()); }
  size_t PeakResident() const {
    std::ifstream status("/proc/" + Pid() + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6)) * 1024;
    return 0;
  }
  // Stops it and returns what it logged.
  std::string StopAndLog() {
    ::kill(child->pid, SIGTERM);
    child->Wait(10000);
    if (logReader.joinable()) logReader.join();
    return log;
  }
};

}  // namespace merovix::robust
