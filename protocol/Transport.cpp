/*
 * Holds the connection's last notices, the default RunElsewhere and the line helper.
 */
#include "protocol/Transport.h"

namespace merovix {

TConnection::~TConnection() = default;

void TConnection::ClearCallbacks() {
  OnConnected = nullptr;
  OnReadable = nullptr;
  OnDisconnected = nullptr;
  OnError = nullptr;
  OnWritten = nullptr;
}

// The handler is moved out and every callback cleared before it runs, so the handler may drop the
// last reference to the connection and nothing fires again.
void TConnection::NotifyDisconnected() {
  auto notify = std::move(OnDisconnected);
  ClearCallbacks();
  if (notify) notify();
}

void TConnection::NotifyFailedAttempt(TSocketError code, const std::string& message) {
  auto notify = std::move(OnError);
  ClearCallbacks();
  if (notify) notify(code, message);
}
TServerSocket::~TServerSocket() = default;
TTransport::~TTransport() = default;

// This default runs work from the loop on the transport's own thread. An exception from work is
// caught and handed to done rather than propagated.
TScheduled TTransport::RunElsewhere(std::function<void()> work, std::function<void(std::exception_ptr)> done) {
  return Schedule(0, [work = std::move(work), done = std::move(done)] {
    std::exception_ptr failure;
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    done(failure);
  });
}

void SendLine(TConnection& connection, std::string_view line) {
  if (!connection.Connected()) return;
  std::string whole;
  whole.reserve(line.size() + 2);
  whole.append(line);
  whole.append("\r\n");
  connection.Send(whole);
}

}  // namespace merovix
