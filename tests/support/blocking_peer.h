#pragma once
// A peer on a plain blocking socket to a server on 127.0.0.1, for a thread
// of its own: it logs in, opens a document, and then reads and writes raw
// lines as fast (or as slowly) as its thread likes. The flood test and the
// flood benchmark both drive the server with it.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "collab/Delta.h"
#include "core/Base64.h"
#include "core/Guid.h"
#include "core/Md5.h"
#include "wire/WireFields.h"
#include "wire/WireLines.h"

namespace merovix::test {

struct BlockingPeer {
  int fd = -1;
  std::string in;
  std::string session;
  TGUID user;

  explicit BlockingPeer(uint16_t port) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) Close();
  }
  BlockingPeer(const BlockingPeer&) = delete;
  BlockingPeer& operator=(const BlockingPeer&) = delete;
  ~BlockingPeer() { Close(); }

  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // The next whole line; empty once the connection ended.
  std::string Line() {
    for (;;) {
      const size_t end = in.find("\r\n");
      if (end != std::string::npos) {
        std::string line = in.substr(0, end);
        in.erase(0, end + 2);
        return line;
      }
      char buffer[65536];
      const ssize_t n = fd < 0 ? 0 : ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return {};
      in.append(buffer, static_cast<size_t>(n));
    }
  }
  bool Write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
  // Logs in and opens the document: its first line as the body sent it, or
  // a line with the null id when any step failed.
  TMXDelta Join(const std::string& name, const std::string& password, const TGUID& folder, const TGUID& document) {
    TMXDelta first;
    for (std::string line = Line(); !line.empty(); line = Line())
      if (line.rfind("SESSION:", 0) == 0) {
        session = line.substr(8);
        break;
      }
    if (session.empty()) return first;
    Write(LoginLine(TIdField::Received(session), name, Base64Encode(PasswordDigest(password))) + "\r\n");
    for (std::string line = Line(); !line.empty(); line = Line()) {
      const std::vector<std::string> f = SplitFields(line);
      if (f.size() >= 4 && f[1] == "LOGIN") {
        user = Base64ToGUID(f[2]);
        break;
      }
    }
    Write(SyncDocumentRefreshLine(folder, document, TIdField::Received(session)) + "\r\n");
    for (std::string line = Line(); !line.empty(); line = Line()) {
      const std::vector<std::string> f = SplitFields(line);
      if (f.size() < 4 || f[1] != "DATA") continue;
      const std::string body = Base64Decode(f[3]);
      first.Decode(body.substr(0, body.find("\r\n")));
      break;
    }
    return first;
  }
};

}  // namespace merovix::test
