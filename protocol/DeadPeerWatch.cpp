/*
 * Turns on TCP keepalive and sets idle time, probe spacing, probe count and user timeout from the
 * header's constants, ignoring any failure: 15 s of silence plus 3 probes 5 s apart give up a
 * silent peer after about 30 s.
 */
#include "protocol/DeadPeerWatch.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace merovix {

void WatchForDeadPeer(int socketDescriptor) {
  if (socketDescriptor < 0) return;
  const auto set = [socketDescriptor](int level, int option, int value) {
    ::setsockopt(socketDescriptor, level, option, &value, sizeof value);
  };
  set(SOL_SOCKET, SO_KEEPALIVE, 1);
  set(IPPROTO_TCP, TCP_KEEPIDLE, kDeadPeerIdleSeconds);
  set(IPPROTO_TCP, TCP_KEEPINTVL, kDeadPeerProbeSeconds);
  set(IPPROTO_TCP, TCP_KEEPCNT, kDeadPeerProbes);
  set(IPPROTO_TCP, TCP_USER_TIMEOUT, kDeadPeerUnacknowledgedMs);
}

}  // namespace merovix
