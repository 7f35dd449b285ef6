// Reloading a document from disk: its live copy is forgotten, so that the
// next request reads the file again. Nothing anyone holds may be lost by
// it, so it waits until nobody else has the document open and nobody else
// holds a line of it.
#include <algorithm>
#include <string>

#include "protocol/LogText.h"
#include "protocol/MerovixServer.h"
#include "wire/WireLines.h"

namespace merovix {

std::string TMerovixServer::ReloadDocument(const TGUID& documentID) { return DropLiveCopy(documentID, nullptr); }

std::string TMerovixServer::DropLiveCopy(const TGUID& documentID, const TSESServerSession* asking) {
  if (loads_.count(documentID)) return "it is being opened";
  TLiveDocument* live = FindLive(documentID);
  if (!live) return std::string();
  if (live->Committing) return "it is being written";
  for (const auto& [key, session] : sessions_) {
    // A body still being written reads the live copy.
    if (session->Body() && session->BodyDocument() == documentID) return "it is being sent to a user";
    if (session.get() != asking && session->FindSubscription(live->EventName))
      return "another user has it open";
  }
  TLiveManager& copy = live->Manager;
  for (int i = 0; i < copy.Count(); ++i) {
    const TMerovixLineLock* lock = copy.LockAt(i);
    if (lock && lock->LockType == qlLocked && !(asking && lock->OwnerID == asking->UserID))
      return "another user holds a line of it";
  }
  std::erase(managers_, &live->Manager);
  std::erase(openDocuments_, GUIDToString(documentID));
  liveDocuments_.erase(documentID);
  return std::string();
}

void TMerovixServer::Reload(TSESServerSession& session, const TGUID& documentID) {
  const std::string name = Quoted(fileSystem_.DocumentName(documentID));
  const std::string refusal = DropLiveCopy(documentID, &session);
  if (!refusal.empty()) {
    Log.Info(Who(session) + ": reload of " + name + " refused: " + refusal + ".");
    Send(session, ErrorLine(DocumentEventName(documentID),
                            "Cannot reload " + fileSystem_.DocumentName(documentID) + ": " + refusal + "."));
    return;
  }
  Log.Info(Who(session) + ": " + name + " will be read from disk again.");
}

}  // namespace merovix
