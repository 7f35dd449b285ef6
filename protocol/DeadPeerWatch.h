#pragma once
// A peer whose machine vanished (a cable pulled, a laptop closed, a link cut
// on the way) sends nothing, not even a reset: without a probe the socket
// stays open for hours (or, with data unacknowledged, some fifteen minutes),
// and a user who comes back meanwhile is told he is "already logged in".
// Both ends of every connection therefore probe a silent peer and give it
// up within about half a minute.
namespace merovix {

// Silence for this long starts the probes...
inline constexpr int kDeadPeerIdleSeconds = 15;
// ...sent this far apart; after this many unanswered the peer is gone.
inline constexpr int kDeadPeerProbeSeconds = 5;
inline constexpr int kDeadPeerProbes = 3;
// Data sent and not acknowledged for this long gives the peer up as well.
inline constexpr int kDeadPeerUnacknowledgedMs = 30000;

// Sets the probes on a connected TCP socket. Best effort: a socket that
// refuses an option keeps the system's defaults for it.
void WatchForDeadPeer(int socketDescriptor);

}  // namespace merovix
