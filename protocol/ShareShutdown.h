#pragma once
// How a share ends, the same in the desktop program and in merovix-share:
// every group with someone logged in hears that the share stops, the notices
// get time to leave, then the server stops listening and closes every
// connection.
#include <functional>

#include "protocol/MerovixServer.h"

namespace merovix {

// How long the shutdown notices get to leave before the connections close.
inline constexpr int kShutdownNoticeMs = 200;

// letEventsRun(ms) runs the program's event loop for about ms milliseconds,
// or only the events already pending when ms is 0; the caller chooses the
// loop (the desktop program keeps the user's input out of it). After the
// last call the server is inactive.
void ShutDownShare(TMerovixServer& server, const std::function<void(int ms)>& letEventsRun);

}  // namespace merovix
