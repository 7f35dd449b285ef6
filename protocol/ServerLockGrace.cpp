// The locks of a user whose connection is gone: kept for LockGraceMs, so that
// the user's program finds its lines again when it reconnects after a drop,
// then released, so that a crashed program or a lost network does not keep
// lines from everybody else until the share stops.
#include <optional>
#include <string>
#include <vector>

#include "protocol/LogText.h"
#include "protocol/MerovixServer.h"
#include "wire/WireLines.h"

namespace merovix {

void TMerovixServer::UserLeft(const TGUID& user, const std::string& userName) {
  if (user.IsNull() || LockGraceMs < 0 || IsLoggedIn(user)) return;
  UserCameBack(user);  // one grace at a time: the latest departure counts
  lockGrace_[user] = transport_.Schedule(LockGraceMs, [this, user, userName] {
    lockGrace_.erase(user);
    Contained(nullptr, "Releasing the lines of " + Quoted(userName), [&] { ReleaseLocksOf(user, userName); });
  });
}

void TMerovixServer::UserCameBack(const TGUID& user) {
  auto it = lockGrace_.find(user);
  if (it == lockGrace_.end()) return;
  it->second.Cancel();
  lockGrace_.erase(it);
}

void TMerovixServer::ReleaseLocksOf(const TGUID& user, const std::string& userName) {
  if (IsLoggedIn(user)) return;
  for (const std::string& eventName : openDocuments_) {
    const std::optional<TGUID> document = StringToGUID(eventName);
    TLiveDocument* live = document ? FindLive(*document) : nullptr;
    if (!live) continue;
    const std::vector<TMXDelta> releases = live->Referee.ReleaseLinesOf(user);
    if (releases.empty()) continue;
    // Sent as a peer's releases are: every session that has the document
    // open applies them as it applies any other change.
    std::vector<std::string> payloads;
    for (const TMXDelta& release : releases) payloads.push_back(release.Encode());
    PublishAsServer(live->EventName, payloads);
    Log.Info("Released " + std::to_string(releases.size()) + " line(s) of " + Quoted(userName) + " in " +
             Quoted(fileSystem_.DocumentName(*document)) + ": the user did not come back within " +
             std::to_string(LockGraceMs / 1000) + " s.");
  }
}

}  // namespace merovix
