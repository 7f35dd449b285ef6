// What the server does with each line a session sends.
#include <algorithm>
#include <exception>
#include <string>
#include <unordered_set>
#include <vector>

#include "collab/Delta.h"
#include "collab/DeltaApply.h"
#include "core/Base64.h"
#include "protocol/MerovixServer.h"
#include "protocol/WireFields.h"
#include "protocol/WireLines.h"

namespace merovix {

namespace {

constexpr uint8_t kPeerFlags = sesListener | sesMayPublish;
constexpr uint8_t kGroupFlags = sesListener | sesMayPublish | sesReceiveOwn;

// A field the line must have; a missing one abandons the line.
const std::string& Field(const std::vector<std::string>& fields, size_t index) { return fields.at(index); }

}  // namespace

void TMerovixServer::ProcessLine(TSESServerSession& session, const std::string& line) {
  // A failure ends this line only; what its earlier stages did stays done.
  try {
    const bool loggedIn = session.LoggedIn();
    if (loggedIn) StagePublish(session, line);
    if (!line.empty() && line[0] == '+') {
      const std::string_view name = std::string_view(line).substr(1);
      if (!name.empty() && session.Subscriptions().size() < kMaxPeerSubscriptions)
        session.Subscribe(events_, name, kPeerFlags);
    }
    if (!line.empty() && line[0] == '-') session.Unsubscribe(events_, std::string_view(line).substr(1));
    const std::vector<std::string> fields = SplitFields(line);
    if (fields.empty()) return;
    if (fields[0] == kw::Login) Login(session, fields);
    if (!loggedIn) return;
    if (fields[0] == kw::Sync) SyncCommand(session, fields);
    StageDelta(session, fields);
  } catch (...) {
  }
}

void TMerovixServer::StagePublish(TSESServerSession& session, std::string_view line) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view name = line.substr(0, colon);
  if (name.empty() || name == kw::Sync) return;
  const std::string* held = session.FindSubscription(name);
  if (!held) return;
  const std::string publisher = *held;  // the handlers may change the session's subscriptions
  events_.FindEvent(name).Publish(publisher, line.substr(colon + 1));
}

void TMerovixServer::Login(TSESServerSession& session, const std::vector<std::string>& fields) {
  // Field 1, the session id, is not checked: the connection says who this is.
  const TGUID user = authentication_.Authenticate(Field(fields, 2), Field(fields, 3));
  const bool sameUser = session.LoggedIn() && user == session.UserID;
  if (!user.IsNull() && !sameUser && IsLoggedIn(user)) {
    Send(session, ErrorLine(kw::Login, kErrAlreadyLoggedIn));
    return;
  }
  if (user.IsNull()) {
    Send(session, ErrorLine(kw::Login, kErrLoginFailed));
    return;
  }
  TGUID group = authentication_.UserGroup(user, 0);
  if (group.IsNull()) group = authentication_.DefaultGroup();

  // A second login on the same connection replaces the first one.
  if (session.LoggedIn()) {
    auto it = std::find(loggedIn_.begin(), loggedIn_.end(), GUIDToString(session.UserID));
    if (it != loggedIn_.end()) loggedIn_.erase(it);
    if (!(session.GroupID == group)) session.Unsubscribe(events_, GroupEventName(session.GroupID));
  }
  loggedIn_.push_back(GUIDToString(user));
  session.UserID = user;
  session.GroupID = group;

  // One subscription per name: a group event the peer subscribed to itself
  // becomes the login's, which also hears its own publications.
  const std::string groupEvent = GroupEventName(group);
  if (const std::string* held = session.FindSubscription(groupEvent)) {
    if (TSESSubscriber* subscriber = events_.FindEvent(groupEvent).Subscriber(*held))
      subscriber->Flags = kGroupFlags;
  } else {
    session.Subscribe(events_, groupEvent, kGroupFlags);
  }
  Send(session, LoginReplyLine(session.SessionID, user, group));
}

void TMerovixServer::SyncCommand(TSESServerSession& session, const std::vector<std::string>& fields) {
  const std::string& command = Field(fields, 1);
  if (command == kw::Disconnect) {
    session.Unsubscribe(events_, DocumentEventName(Base64ToGUID(Field(fields, 2))));
  } else if (command == kw::Commit) {
    Commit(session, Base64ToGUID(Field(fields, 2)));
  } else if (command == kw::Documents) {
    const std::string& action = Field(fields, 2);
    if (action == kw::Create)
      fileSystem_.CreateDocument(Base64ToGUID(Field(fields, 3)), Base64Decode(Field(fields, 4)));
    else if (action == kw::Delete)
      fileSystem_.DeleteDocument(Base64ToGUID(Field(fields, 3)));
    else if (action == kw::Rename)
      fileSystem_.RenameDocument(Base64ToGUID(Field(fields, 3)), Base64Decode(Field(fields, 4)));
    else if (action == kw::Refresh)
      DocumentRequest(session, Field(fields, 4));
  } else if (command == kw::Folders) {
    if (Field(fields, 2) == kw::Refresh) FolderListing(session, Field(fields, 3));
  }
}

void TMerovixServer::StageDelta(TSESServerSession&, const std::vector<std::string>& fields) {
  const std::string& name = fields[0];
  if (name.size() != 38 || name[0] != '{') return;
  const std::optional<TGUID> document = StringToGUID(name);
  if (!document) return;
  TMerovixManager* manager = managers_.FindManager(*document);
  if (!manager) return;
  TMXDelta delta;
  delta.Decode(Field(fields, 1));
  ApplyDelta(*manager, delta);
}

void TMerovixServer::Commit(TSESServerSession& session, const TGUID& documentID) {
  TMerovixManager* manager = managers_.FindManager(documentID);
  if (!manager) return;
  std::vector<std::string> lines;
  manager->SaveToStrings(lines);
  try {
    fileSystem_.SaveDocument(documentID, lines);
  } catch (const std::exception& e) {
    Send(session, ErrorLine(kw::Commit, std::string("Commit failed: ") + e.what()));
  }
}

TMessengingManager& TMerovixServer::OpenDocument(const TGUID& documentID) {
  // Later requests get the live copy, with every delta applied; the file is read once.
  if (TMessengingManager* existing = FindDocument(documentID)) return *existing;
  std::vector<std::string> lines;
  fileSystem_.LoadDocumentLines(documentID, lines);
  auto manager = std::make_unique<TMessengingManager>();
  manager->DocumentID = documentID;
  manager->LoadFromStrings(lines);
  openDocuments_.push_back(GUIDToString(documentID));
  managers_.push_back(manager.get());
  managerStore_.push_back(std::move(manager));
  return *managerStore_.back();
}

void TMerovixServer::DocumentRequest(TSESServerSession& session, const std::string& documentField) {
  const TGUID documentID = Base64ToGUID(documentField);
  TMessengingManager& manager = OpenDocument(documentID);
  CallDocumentHook(OnBeforeDocumentSend, session, documentID);
  session.Subscribe(events_, DocumentEventName(documentID), kPeerFlags);
  Send(session, DataLine(session.SessionID, documentField, RenderSnapshot(manager)));
  StartPause(session, documentID);
}

void TMerovixServer::FolderListing(TSESServerSession& session, const std::string& folderField) {
  const TGUID requested = Base64ToGUID(folderField);
  fileSystem_.Refresh();
  Send(session, FoldersStartLine(session.SessionID, session.GroupID));

  // Depth first: a folder, then everything below it, then its next sibling.
  // The visited set keeps a store whose records form a cycle from looping.
  struct TLevel {
    TGUID Parent;
    size_t Next;
  };
  std::vector<TLevel> levels{{requested, 0}};
  std::unordered_set<TGUID> visited{requested};
  while (!levels.empty()) {
    const TGUID parent = levels.back().Parent;
    const size_t index = levels.back().Next++;
    if (index >= fileSystem_.FolderCount(parent)) {
      levels.pop_back();
      continue;
    }
    const TFOLDERINFO* folder = fileSystem_.FolderAt(parent, index);
    if (!folder || folder->ID == requested || !visited.insert(folder->ID).second) continue;
    Send(session, FolderLine(session.SessionID, session.GroupID, folder->ParentID, folder->ID, folder->Name));
    levels.push_back({folder->ID, 0});
  }

  // The group itself holds no documents: asking for it lists its first folder's.
  bool listDocuments = true;
  TGUID documentFolder = requested;
  if (requested == session.GroupID) {
    const TFOLDERINFO* first = fileSystem_.FolderAt(requested, 0);
    listDocuments = first != nullptr;
    if (first) documentFolder = first->ID;
  }
  if (listDocuments) {
    const size_t count = fileSystem_.DocumentCount(documentFolder);
    for (size_t i = 0; i < count; ++i) {
      const TDOCUMENTINFO* document = fileSystem_.DocumentAt(documentFolder, i);
      Send(session, DocumentLine(session.SessionID, session.GroupID, folderField, document->ID, document->Name));
    }
  }
  Send(session, FoldersEndLine(session.SessionID, session.GroupID));
}

}  // namespace merovix
