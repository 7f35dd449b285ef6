#pragma once
// An in-process transport for fast, deterministic tests of the server and
// client logic: no sockets, no threads, no real time. Notifications and
// timers wait in one queue until the test lets them run with RunPending or
// Advance, in the order they were caused; the clock moves only by Advance.
//
// Hosts "localhost", "127.0.0.1", "::1" and "0.0.0.0" reach the listeners of
// this transport by port; any other host fails with HostNotFound, a port
// without listener with ConnectionRefused.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/Transport.h"

namespace merovix {

class TMemoryTransport final : public TTransport {
 public:
  TMemoryTransport();
  ~TMemoryTransport() override;
  TMemoryTransport(const TMemoryTransport&) = delete;
  TMemoryTransport& operator=(const TMemoryTransport&) = delete;

  std::unique_ptr<TServerSocket> CreateServer() override;
  std::shared_ptr<TConnection> Connect(const std::string& host, uint16_t port) override;
  TScheduled Schedule(int delayMs, std::function<void()> callback) override;
  int64_t NowMs() const override;

  // Runs queued notifications and the timers due at the current time, those
  // they cause included, until nothing is left; returns how many ran.
  size_t RunPending();
  // Moves the clock forward, running every timer that falls due on the way
  // at its own time, each followed by what it causes.
  void Advance(int64_t ms);
  // Whether notifications or due timers are waiting.
  bool HasPending() const;
  // Milliseconds until the next timer is due; -1 when none is scheduled.
  int64_t NextTimerInMs() const;
  // Interleaving connections as a network might. Every queued notification
  // belongs to one connection (the one it is delivered to, or the one an
  // attempt is made for), and each connection's keep their order.
  struct TWaiting {
    const TConnection* Connection;
    bool Accepted;  // the connection is a listener's end
  };
  // The connections with notifications waiting, in the order of their
  // oldest one.
  std::vector<TWaiting> WaitingConnections() const;
  // Runs the oldest notification of the connection alone; false when it has
  // none waiting.
  bool RunNextOf(const TConnection* connection);
  // Moves the clock forward, running every timer that falls due on the way
  // at its own time; what they cause stays queued.
  void AdvanceClockOnly(int64_t ms);
  // Splits every send into arrivals of at most this many bytes, each with
  // its own readable notification; 0 (the default) keeps sends whole.
  void SetChunkSize(size_t bytes);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace merovix
