// What a session may do beyond the protocol's own rules: the events it may
// subscribe to and publish on, the folders and documents it may reach, the
// places strangers may hold, and the memory the live copies may take.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/Text.h"
#include "protocol/LogText.h"
#include "protocol/MerovixServer.h"
#include "wire/AbridgedLine.h"
#include "wire/PresenceNotices.h"
#include "wire/WireFields.h"
#include "wire/WireLines.h"

namespace merovix {

namespace {
// Event names are compared without regard to case, so a GUID is read so too.
bool NamesAnId(std::string_view name) { return name.size() == 38 && StringToGUID(UpperASCII(name)).has_value(); }
}  // namespace

bool TMerovixServer::MaySubscribe(TSESServerSession& session, std::string_view name) {
  std::string refusal;
  if (NamesAnId(name)) {
    refusal = "a group's event comes with login, a document's with opening it";
  } else if (name.size() > kMaxSubscriptionName) {
    refusal = "its name has " + std::to_string(name.size()) + " bytes (at most " +
              std::to_string(kMaxSubscriptionName) + ")";
  } else if (!session.FindSubscription(name) && session.Subscriptions().size() >= kMaxPeerSubscriptions) {
    refusal = "it holds " + std::to_string(session.Subscriptions().size()) + " subscriptions already";
  } else {
    return true;
  }
  Log.Info(Who(session) + ": subscription to " + Quoted(AbridgedLine(name)) + " refused: " + refusal + ".");
  return false;
}

std::string TMerovixServer::GroupNoticeRefusal(const TSESServerSession& session, const TWireFields& fields) {
  if (fields.Count() < 2) return {};
  const std::string_view kind = fields.Text(1);
  // Peers act on these words as the server's and their partners' own.
  if (SameTextIgnoringCase(kind, kw::Shutdown)) return "only the server announces its shutdown";
  if (IsPresenceKind(kind)) return "only the server tells who is here";
  if (SameTextIgnoringCase(kind, kw::Renamed) || SameTextIgnoringCase(kind, kw::Deleted))
    return "only the server announces renamed and deleted documents";
  std::string sender;
  if (SameTextIgnoringCase(kind, kw::Chat)) {
    sender = ParseChatLine(fields).Sender;
  } else if (SameTextIgnoringCase(kind, kw::ChatTyping) || SameTextIgnoringCase(kind, kw::ChatStopped)) {
    sender = ParseGroupNoticeLine(fields).Text;
  } else {
    return {};
  }
  if (sender == session.UserName) return {};
  return "it speaks as " + Quoted(AbridgedLine(sender));
}

bool TMerovixServer::InOwnGroup(const TSESServerSession& session, const TGUID& id, std::string_view what) {
  // Up the parents to the group; a folder tree is never deeper than this.
  constexpr int kDeepest = 1 << 16;
  TGUID at = id;
  for (int depth = 0; depth < kDeepest && !at.IsNull(); ++depth) {
    if (at == session.GroupID) return true;
    at = fileSystem_.ParentOf(at);
  }
  Log.Info(Who(session) + ": " + std::string(what) + " " + GUIDToString(id) +
           " refused: it is not in the group of the session.");
  return false;
}

size_t TMerovixServer::MemberCount() const {
  return static_cast<size_t>(std::count_if(sessions_.begin(), sessions_.end(), [](const auto& entry) {
    return entry.second->LoggedIn() && !entry.second->InputClosed();
  }));
}

void TMerovixServer::MakeRoomForStranger(const TSESServerSession& newcomer) {
  const std::string host = HostOfPeerAddress(newcomer.PeerAddress());
  std::vector<TSESServerSession*> waiting, sameHost;
  for (const auto& [raw, session] : sessions_) {
    if (raw == &newcomer || session->LoggedIn() || session->InputClosed() || session->Disconnected()) continue;
    waiting.push_back(raw);
    if (HostOfPeerAddress(raw->PeerAddress()) == host) sameHost.push_back(raw);
  }
  auto byAge = [](const TSESServerSession* a, const TSESServerSession* b) { return a->AcceptOrder < b->AcceptOrder; };
  std::sort(waiting.begin(), waiting.end(), byAge);
  std::sort(sameHost.begin(), sameHost.end(), byAge);
  auto close = [&](TSESServerSession* oldest, const std::string& why) {
    std::erase(waiting, oldest);
    std::erase(sameHost, oldest);
    CloseForLimit(*oldest, "a newer connection took its place (" + why + ")");
  };
  while (sameHost.size() >= kMaxStrangersPerAddress)
    close(sameHost.front(), "at most " + std::to_string(kMaxStrangersPerAddress) +
                                " connections from one address wait for login");
  // A stranger reconnecting in a loop from many addresses must not close a
  // member's connection before its login arrives. Connections that waited
  // kStrangerGraceMs go first, the oldest first; while all are younger, the
  // oldest from the addresses that connected most often without logging in
  // (within one connection of the most).
  const int64_t now = transport_.NowMs();
  while (waiting.size() >= kMaxStrangers) {
    TSESServerSession* leaving = waiting.front();
    if (now - leaving->AcceptedMs < kStrangerGraceMs) {
      std::vector<double> rates;
      for (const TSESServerSession* session : waiting)
        rates.push_back(connectionRates_.Rate(HostOfPeerAddress(session->PeerAddress()), now));
      const double most = *std::max_element(rates.begin(), rates.end());
      leaving = waiting[static_cast<size_t>(std::find_if(rates.begin(), rates.end(),
                                                         [most](double rate) { return rate > most - 1; }) -
                                            rates.begin())];
    }
    close(leaving, "at most " + std::to_string(kMaxStrangers) + " connections wait for login");
  }
}

size_t TMerovixServer::DefaultMaxLiveSize() {
  constexpr size_t kLeast = 256u * 1024 * 1024;
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return kLeast;
  return std::max(kLeast, static_cast<size_t>(pages) / 4 * static_cast<size_t>(pageSize));
}

size_t TMerovixServer::LiveSize() const {
  size_t total = 0;
  for (const auto& [id, live] : liveDocuments_) {
    const TDocumentSize size = live->Manager.Size();
    total += size.Bytes + static_cast<size_t>(size.Lines) * kLiveBytesPerLine;
  }
  for (const auto& [id, load] : loads_) total += load->Cost;
  return total;
}

}  // namespace merovix
