// Who is in a group: the server tells a group's members when someone logs
// in, leaves or commits, and tells a member who logs in who is there
// already (wire/PresenceNotices.h). Peers that know none of these notices
// pass over them.
#include "core/Base64.h"
#include "protocol/MerovixServer.h"
#include "wire/PresenceNotices.h"

namespace merovix {

void TMerovixServer::PublishToGroup(const TGUID& groupID, std::string_view kind, std::string_view text) {
  // From a passing subscriber of the server's own, as the shutdown is told:
  // every member hears it, in order with what else the group hears.
  TSESEvent& event = events_.FindEvent(GroupEventName(groupID));
  const std::string id = event.AddSubscriber(sesListener | sesMayPublish, 0)->ID;
  try {
    event.Publish(id, GroupNoticePayload(kind, text));
  } catch (...) {
    event.UnSubscribe(id);
    throw;
  }
  event.UnSubscribe(id);
}

void TMerovixServer::AnnounceJoined(TSESServerSession& session) {
  if (!AnnouncePresence) return;
  const std::string groupEvent = GroupEventName(session.GroupID);
  for (const auto& [raw, other] : sessions_) {
    if (raw == &session || !other->LoggedIn() || other->Disconnected() || !(other->GroupID == session.GroupID))
      continue;
    Send(session, groupEvent + ":" + GroupNoticePayload(kw::Here, PresenceText(other->UserName, other->UserID)));
  }
  PublishToGroup(session.GroupID, kw::Joined, PresenceText(session.UserName, session.UserID));
}

void TMerovixServer::AnnounceLeft(const TSESServerSession& session) {
  if (!AnnouncePresence) return;
  PublishToGroup(session.GroupID, kw::Left, PresenceText(session.UserName, session.UserID));
}

void TMerovixServer::AnnounceCommitted(const TSESServerSession& session, const TGUID& documentID) {
  if (!AnnouncePresence) return;
  PublishToGroup(session.GroupID, kw::Committed,
                 CommitNoticeText(session.UserName, fileSystem_.DocumentName(documentID)));
}

}  // namespace merovix
