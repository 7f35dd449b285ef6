#pragma once
// The transport on Qt Network (QTcpServer, QTcpSocket) and the Qt event loop
// of the calling thread. A QCoreApplication (or QApplication) must exist
// before the transport is created; every notification and scheduled
// callback then runs on that thread from its event loop.
#include <cstddef>
#include <functional>
#include <memory>

#include "protocol/TlsSettings.h"
#include "protocol/Transport.h"

namespace merovix {

// Bytes a connection may have queued for writing. A peer that stops reading
// while more than this waits is cut off (OnError with Overflow, then
// OnDisconnected, both from the loop), so that it cannot make the sender's
// memory grow without end. A single send larger than the limit is
// still accepted when nothing else is waiting.
inline constexpr size_t kDefaultMaxQueuedBytes = 256u * 1024 * 1024;

// The Qt transport can speak TLS (QSslSocket), set up by whoever made it;
// the server and the client above it see the same connections either way.
class TQtTransport : public TTransport {
 public:
  // Server settings apply to the next Listen, client settings to the next
  // Connect. Throws ETransportError when TLS is asked for and Qt has no TLS
  // backend, or the identity cannot be used.
  virtual void SetTls(TTlsSettings settings) = 0;
};

std::unique_ptr<TQtTransport> CreateQtTransport(size_t maxQueuedBytes = kDefaultMaxQueuedBytes);

// Runs the calling thread's Qt event loop until done() holds or timeoutMs
// milliseconds pass; returns done(). done() is checked at least every
// millisecond or so, and once before the loop starts.
bool RunEventLoopUntil(const std::function<bool()>& done, int timeoutMs);
// Runs the event loop for ms milliseconds.
void RunEventLoopFor(int ms);
// Lets the events already pending run, without waiting for new ones.
void ProcessPendingEvents();

}  // namespace merovix
