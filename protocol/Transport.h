#pragma once
// The asynchronous TCP transport the server and the client run over, as seen
// by their logic. Implementations: the Qt Network one (QtTransport.h), used
// by the program, and an in-memory one (MemoryTransport.h) for tests.
//
// Rules every implementation keeps:
// - Notifications run one at a time on the thread that owns the transport,
//   never from inside a call the owner makes (Connect, Send, Close, Listen):
//   they are always delivered later by the event loop. On each connection
//   they arrive in the order of the events on it.
// - A connection is a shared object. Whoever holds it may Send, Receive and
//   Close; Close is safe from inside any notification of that connection.
//   A server socket holds each accepted connection until it has delivered
//   its OnDisconnected. Dropping the last reference to a connection closes
//   it gracefully (queued bytes are still written) without notifications.
// - OnDisconnected is delivered exactly once for every connection that was
//   accepted or fired OnConnected, whichever end closed it, Close included;
//   afterwards the connection's callbacks are released (so captured owners
//   are not kept alive) and it never notifies again.
// - Socket errors are reported through OnError for information only; an
//   error on an established connection ends it (OnDisconnected follows), a
//   failed connection attempt fires OnError alone. A transport that cuts a
//   connection off for exceeding one of its limits says so the same way.
// - The transport must outlive its server sockets and connections.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace merovix {

// Raised by TServerSocket::Listen when the port cannot be bound.
class ETransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TSocketError {
  ConnectionRefused,
  HostNotFound,
  RemoteClosed,
  Timeout,
  Network,   // any other failure of the connection or of a write
  Overflow,  // the transport cut the connection off for exceeding one of its limits
  Tls,       // the TLS handshake failed, the certificate was refused, or a plain peer was refused
};

class TConnection {
 public:
  virtual ~TConnection();

  // Client side: the connection is established.
  std::function<void()> OnConnected;
  // Bytes arrived: take them with Receive.
  std::function<void()> OnReadable;
  // The connection ended (either end).
  std::function<void()> OnDisconnected;
  // A socket error, for information; nothing the handler does is required.
  std::function<void(TSocketError code, const std::string& message)> OnError;
  // Queued bytes went out (QueuedBytes dropped): a sender that waits for the
  // queue to drain looks again.
  std::function<void()> OnWritten;

  // Queues the bytes whole, after those of earlier sends; they are written as
  // the socket accepts them. Does nothing when the connection is not
  // connected (still connecting, closed, or ended).
  virtual void Send(std::string_view bytes) = 0;
  // Bytes handed to Send that the transport has not written out yet; 0
  // once the connection ended. A sender of much data looks at it to go at
  // the pace of the reader.
  virtual size_t QueuedBytes() const = 0;
  // Every byte that has arrived and was not taken yet; possibly empty.
  virtual std::string Receive() = 0;
  // Stops taking bytes from the network (true) until called again with
  // false: meanwhile OnReadable does not fire and what the peer sends waits
  // in the network, so that the peer is slowed down to our pace. Bytes that
  // arrived before stay for Receive. On resuming, OnReadable follows (from
  // the loop) when bytes are waiting. The end of the connection is still told.
  virtual void PauseReading(bool paused) = 0;
  // Ends the connection: bytes already sent are still written, no further
  // bytes are delivered, OnDisconnected follows (when the connection was
  // established). Harmless when already closed.
  virtual void Close() = 0;
  // True from establishment until the end (or Close).
  virtual bool Connected() const = 0;
  // The far end's address and port as text ("192.0.2.7:50412"), for logs;
  // known from establishment on and kept after the end; empty before.
  virtual std::string PeerAddress() const = 0;

  // Free slot for the owner (the server keeps its session there).
  void* UserData = nullptr;

 protected:
  // Drops every callback: nothing reaches the owner once the connection ended.
  void ClearCallbacks();
  // The last notices of a connection. The callbacks are dropped before the
  // handler runs, so it may release the connection and nothing fires twice.
  void NotifyDisconnected();
  void NotifyFailedAttempt(TSocketError code, const std::string& message);
};

class TServerSocket {
 public:
  virtual ~TServerSocket();  // stops listening, closes every connection without notifying

  // A peer connected; the connection is already counted in
  // ConnectionCount. Set the connection's own callbacks here.
  std::function<void(const std::shared_ptr<TConnection>& connection)> OnClientConnected;
  // Accepting failed for want of a resource (file descriptors, memory): the
  // socket stops accepting for a short while, then tries again by itself;
  // waiting peers are accepted once the resource is back. Told once, until
  // every waiting peer has been accepted again.
  std::function<void(const std::string& reason)> OnAcceptPaused;

  // Starts listening on every local address; port 0 picks a free port
  // (Port() tells which). Throws ETransportError when it cannot.
  virtual void Listen(uint16_t port) = 0;
  // Stops listening and closes every accepted connection (each one still
  // gets its OnDisconnected).
  virtual void Close() = 0;
  virtual bool Active() const = 0;
  virtual uint16_t Port() const = 0;
  // Accepted connections not yet closed.
  virtual size_t ConnectionCount() const = 0;
};

// A delayed callback; Cancel stops it if it has not run yet. Copies share
// the same callback. A default-made handle refers to nothing.
class TScheduled {
 public:
  struct State {
    bool cancelled = false;
    bool done = false;
    // Set by the transport: lets go of what it holds for the callback (a
    // timer, the callback's captures) as soon as it is cancelled.
    std::function<void()> release;
  };
  TScheduled() = default;
  explicit TScheduled(std::shared_ptr<State> state) : state_(std::move(state)) {}
  void Cancel() {
    if (!state_ || state_->cancelled) return;
    state_->cancelled = true;
    if (auto release = std::move(state_->release)) release();
  }
  bool Pending() const { return state_ && !state_->cancelled && !state_->done; }

 private:
  std::shared_ptr<State> state_;
};

class TTransport {
 public:
  virtual ~TTransport();

  virtual std::unique_ptr<TServerSocket> CreateServer() = 0;
  // Resolves the host (a name, "localhost" included, or an address) and
  // connects without blocking: OnConnected or OnError follows. Set the
  // callbacks on the returned connection right away.
  virtual std::shared_ptr<TConnection> Connect(const std::string& host, uint16_t port) = 0;
  // Runs the callback on the transport's thread after delayMs milliseconds
  // (0: as soon as the loop is back), unless cancelled first.
  virtual TScheduled Schedule(int delayMs, std::function<void()> callback) = 0;
  // Milliseconds of a monotonic clock (the manual clock in the in-memory one).
  virtual int64_t NowMs() const = 0;
  // Runs work on a thread of its own, then done on the transport's thread
  // with what work threw (null when nothing), unless the handle was
  // cancelled first; work itself always runs to its end. work must touch
  // nothing the transport's thread uses meanwhile. A transport without
  // threads (the in-memory one) runs both one after the other from its loop.
  virtual TScheduled RunElsewhere(std::function<void()> work, std::function<void(std::exception_ptr)> done);
};

// Sends one protocol line: the text and CR LF in a single send, so that the
// line travels whole however long it is.
void SendLine(TConnection& connection, std::string_view line);

}  // namespace merovix
