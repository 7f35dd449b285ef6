/*
 * Announces the shutdown to each logged-in group, lets events run kShutdownNoticeMs, then
 * deactivates the server.
 */
#include "protocol/ShareShutdown.h"

namespace merovix {

void ShutDownShare(TMerovixServer& server, const std::function<void(int ms)>& letEventsRun) {
  for (const TGUID& group : server.LoggedInGroups()) server.AnnounceShutdown(group);
  letEventsRun(kShutdownNoticeMs);
  server.SetActive(false);
  letEventsRun(0);
}

}  // namespace merovix
