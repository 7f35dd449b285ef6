// What the server does with each line a session sends.
#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "collab/Delta.h"
#include "collab/StandInLine.h"
#include "core/Base64.h"
#include "core/Text.h"
#include "store/StoreError.h"
#include "protocol/LogText.h"
#include "protocol/MerovixServer.h"
#include "wire/AbridgedLine.h"
#include "wire/WireFields.h"
#include "wire/WireLines.h"

namespace merovix {

void TMerovixServer::ProcessLine(TSESServerSession& session, const std::string& line) {
  if (Log.Enabled(TLogLevel::Traffic)) Log.Traffic(Who(session) + " < " + AbridgedLine(line));
  // A failure ends this line only; what its earlier stages did stays done.
  try {
    const bool loggedIn = session.LoggedIn();
    const TWireFields fields(line);
    // A change of a live document is relayed only once its referee took it.
    TLiveDocument* changed = loggedIn ? ChangedDocument(line) : nullptr;
    if (loggedIn && !changed) StagePublish(session, line, fields);
    if (const auto name = ParseSubscribeLine(line)) {
      if (!loggedIn && !SubscribeBeforeLogin(session, *name)) return;
      if (!name->empty() && MaySubscribe(session, *name)) session.Subscribe(events_, *name, kPeerFlags);
    }
    if (const auto name = ParseUnsubscribeLine(line)) {
      if (session.Unsubscribe(events_, *name)) StopsHearing(session, *name);
    }
    if (fields.Count() == 0) return;
    if (fields.Text(0) == kw::Login) Login(session, fields);
    if (!loggedIn) return;
    if (fields.Text(0) == kw::Sync) SyncCommand(session, fields);
    if (changed) StageDelta(session, *changed, fields);
  } catch (const EBase64Error& e) {
    // A malformed line (EDeltaFormatError derives from it too) is the peer's
    // mistake, not the server's.
    Log.Info(Who(session) + ": dropped " + Quoted(AbridgedLine(line)) + ": " + e.what());
  } catch (const EWireFormatError& e) {
    Log.Info(Who(session) + ": dropped " + Quoted(AbridgedLine(line)) + ": " + e.what());
  } catch (const std::exception& e) {
    Log.Error(Who(session) + ": " + Quoted(AbridgedLine(line)) + " failed: " + e.what());
  }
}

// A stranger gets the few short subscriptions a peer makes before login,
// and no more: whoever asks for others is closed.
bool TMerovixServer::SubscribeBeforeLogin(TSESServerSession& session, std::string_view name) {
  if (name.size() > kMaxNameBeforeLogin) {
    CloseForLimit(session, "a subscription name of " + std::to_string(name.size()) + " bytes before login (at most " +
                               std::to_string(kMaxNameBeforeLogin) + ")");
    return false;
  }
  if (!session.FindSubscription(name) && session.Subscriptions().size() >= kMaxSubscriptionsBeforeLogin) {
    CloseForLimit(session, "more than " + std::to_string(kMaxSubscriptionsBeforeLogin) +
                               " subscriptions before login");
    return false;
  }
  return true;
}

bool TMerovixServer::RefusedDelta(TSESServerSession& session, const TLiveDocument& live, const TMXDelta& delta) {
  // Named only for the log, which only a refusal reaches.
  const auto name = [&] { return Quoted(fileSystem_.DocumentName(live.Manager.DocumentID)); };
  const bool carriesText = delta.Kind == mxSnapshotLine || delta.Kind == mxInsert || delta.Kind == mxChange;
  // Two finds, not find_first_of: that one calls memchr for every character.
  if (carriesText && (delta.Text.find('\r') != std::string::npos || delta.Text.find('\n') != std::string::npos)) {
    // A commit would write it as several lines: the file would no longer be the document.
    Log.Info(Who(session) + ": refused a change of " + name() + ": its line text holds a line break.");
    return true;
  }
  const TDocumentSize now = live.Manager.Size();
  const TDocumentSize after = live.Manager.SizeAfter(delta);
  const bool tooManyBytes = after.Bytes > MaxDocumentSize && after.Bytes > now.Bytes;
  const bool tooManyLines = static_cast<size_t>(after.Lines) > MaxDocumentLines() && after.Lines > now.Lines;
  if (!tooManyBytes && !tooManyLines) {
    // Every document may be within its limit and all of them together not.
    const auto cost = [](const TDocumentSize& size) {
      return size.Bytes + static_cast<size_t>(std::max(size.Lines, 0)) * kLiveBytesPerLine;
    };
    if (cost(after) <= cost(now)) return false;
    const size_t total = LiveSize() + (cost(after) - cost(now));
    if (total <= MaxLiveSize) return false;
    Log.Info(Who(session) + ": refused a change of " + name() + ": the open documents would take " +
             std::to_string(total) + " bytes (at most " + std::to_string(MaxLiveSize) + ").");
    Send(session, ErrorLine(live.EventName, kErrNoRoomForDocument));
    return true;
  }
  Log.Info(Who(session) + ": refused a change of " + name() + ": it would make the document " +
           (tooManyBytes ? std::to_string(after.Bytes) + " bytes long (at most " + std::to_string(MaxDocumentSize)
                         : std::to_string(after.Lines) + " lines long (at most " +
                               std::to_string(MaxDocumentLines())) +
           ").");
  Send(session, ErrorLine(live.EventName, kErrDocumentTooLarge));
  return true;
}

void TMerovixServer::StagePublish(TSESServerSession& session, std::string_view line, const TWireFields& fields) {
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  // Read in place: every delta a peer sends passes here.
  const std::string_view name = line.substr(0, colon);
  // Event names do not heed case, so neither does the rule that keeps "SYNC" quiet.
  if (name.empty() || SameTextIgnoringCase(name, kw::Sync)) return;
  const std::string* held = session.FindSubscription(name);
  if (!held) return;
  if (SameTextIgnoringCase(name, GroupEventName(session.GroupID))) {
    if (const std::string refusal = GroupNoticeRefusal(session, fields); !refusal.empty()) {
      Log.Info(Who(session) + ": refused to relay " + Quoted(AbridgedLine(line)) + ": " + refusal + ".");
      return;
    }
  }
  const std::string publisher = *held;  // the handlers may change the session's subscriptions
  events_.FindEvent(name).Publish(publisher, line.substr(colon + 1));
}

void TMerovixServer::Login(TSESServerSession& session, const TWireFields& fields) {
  // The session id is not checked: the connection says who this is.
  const TLoginLine login = ParseLoginLine(fields);
  const std::string address = HostOfPeerAddress(session.PeerAddress());
  const TLoginThrottle::TAdmission admission = throttle_.Admit(login.UserName, address, transport_.NowMs());
  if (admission.Refused) {
    // Not checked at all, so the answer tells nothing about the password.
    if (throttle_.FirstRefusal(login.UserName, address))
      Log.Info(Who(session) + ": logins as " + Quoted(login.UserName) + " or from " + address +
               " are answered as failed unchecked while they come faster than they are slowed to.");
    Send(session, ErrorLine(kw::Login, kErrLoginFailed));
    if (++session.FailedLogins >= kMaxFailedLogins)
      CloseForLimit(session, std::to_string(session.FailedLogins) + " failed logins");
    return;
  }
  if (!admission.Slowed) {
    CheckLogin(session, login, false);
    return;
  }
  // Right and wrong passwords alike wait for their slot and are then answered at once.
  Hold(session, static_cast<int>(admission.WaitMs),
       {"Checking a slowed login", [this, &session, login] { CheckLogin(session, login, true); }});
}

void TMerovixServer::CheckLogin(TSESServerSession& session, const TLoginLine& login, bool slowed) {
  const TGUID user = authentication_.Authenticate(login.UserName, login.PasswordHash);
  const bool sameUser = session.LoggedIn() && user == session.UserID;
  if (!user.IsNull() && !sameUser && IsLoggedIn(user)) {
    Log.Info(Who(session) + ": login as " + Quoted(login.UserName) + " refused: " +
             std::string(kErrAlreadyLoggedIn));
    Send(session, ErrorLine(kw::Login, kErrAlreadyLoggedIn));
    return;
  }
  if (user.IsNull()) {
    const int failures = ++session.FailedLogins;
    const std::string address = HostOfPeerAddress(session.PeerAddress());
    Log.Info(Who(session) + ": login as " + Quoted(login.UserName) + " failed: unknown user or wrong password (" +
             std::to_string(failures) + " of " + std::to_string(kMaxFailedLogins) + ").");
    const TLoginThrottle::TFailure burst = throttle_.Failed(login.UserName, address, transport_.NowMs());
    if (burst.AccountNowSlowed)
      Log.Info("Logins as " + Quoted(login.UserName) + " failed " +
               std::to_string(TLoginThrottle::kPerAccount.FreeFailures) + " times: slowed to one every " +
               std::to_string(TLoginThrottle::kPerAccount.IntervalMs / 1000) + " s.");
    if (burst.AddressNowSlowed)
      Log.Info("Logins from " + address + " failed " + std::to_string(TLoginThrottle::kPerAddress.FreeFailures) +
               " times: slowed to one every " + std::to_string(TLoginThrottle::kPerAddress.IntervalMs / 1000) +
               " s.");
    if (failures >= kMaxFailedLogins) {
      Send(session, ErrorLine(kw::Login, kErrLoginFailed));
      CloseForLimit(session, std::to_string(failures) + " failed logins");
      return;
    }
    if (slowed) {
      // It waited for its slot as a right one would have.
      Send(session, ErrorLine(kw::Login, kErrLoginFailed));
      return;
    }
    // Guessing goes slowly: the answer, and every line behind it, waits.
    const int delay = FailedLoginDelayMs << (failures - 1);
    Hold(session, delay,
         {"Answering a failed login", [this, &session] { Send(session, ErrorLine(kw::Login, kErrLoginFailed)); }});
    return;
  }
  throttle_.Succeeded(login.UserName);
  if (!session.LoggedIn() && MaxConnections >= 0 && MemberCount() >= static_cast<size_t>(MaxConnections)) {
    // Those who wait for login hold no place; a member who would go past the limit is turned away now.
    Log.Info(Who(session) + ": login as " + Quoted(login.UserName) + " refused: " + std::string(kErrMaxConnections));
    Send(session, ErrorLine(kw::Connect, kErrMaxConnections));
    CloseForLimit(session, "every place is taken");
    return;
  }
  TGUID group = authentication_.UserGroup(user, 0);
  if (group.IsNull()) group = authentication_.DefaultGroup();

  // A second login on the same connection replaces the first one.
  const std::string before = session.LoggedIn() ? session.UserName : std::string();
  const TGUID replaced = session.LoggedIn() && !(session.UserID == user) ? session.UserID : TGUID();
  const std::string replacedName = session.UserName;
  if (session.LoggedIn()) {
    auto it = std::find(loggedIn_.begin(), loggedIn_.end(), GUIDToString(session.UserID));
    if (it != loggedIn_.end()) loggedIn_.erase(it);
    if (!(session.GroupID == group)) session.Unsubscribe(events_, GroupEventName(session.GroupID));
  }
  loggedIn_.push_back(GUIDToString(user));
  UserCameBack(user);
  if (!replaced.IsNull()) UserLeft(replaced, replacedName);
  session.CancelLoginDeadline();
  if (before.empty()) connectionRates_.LoggedIn(HostOfPeerAddress(session.PeerAddress()), transport_.NowMs());
  session.UserID = user;
  session.GroupID = group;
  session.UserName = authentication_.UserName(user);
  if (session.UserName.empty()) session.UserName = login.UserName;

  // One subscription per name: a group event the peer subscribed to itself
  // becomes the login's, which also hears its own publications.
  const std::string groupEvent = GroupEventName(group);
  if (const std::string* held = session.FindSubscription(groupEvent)) {
    if (TSESSubscriber* subscriber = events_.FindEvent(groupEvent).Subscriber(*held))
      subscriber->Flags = kGroupFlags;
  } else {
    session.Subscribe(events_, groupEvent, kGroupFlags);
  }
  Log.Info(session.PeerAddress() + ": logged in as " + Quoted(session.UserName) +
           (before.empty() ? std::string(".") : ", replacing " + Quoted(before) + "."));
  Send(session, LoginReplyLine(session.SessionID, user, group));
  AnnounceJoined(session);
}

void TMerovixServer::SyncCommand(TSESServerSession& session, const TWireFields& fields) {
  const std::string_view command = fields.Text(1);
  if (command == kw::Disconnect) {
    const std::string event = DocumentEventName(ParseSyncDisconnectLine(fields).Document.Id());
    if (session.Unsubscribe(events_, event)) StopsHearing(session, event);
  } else if (command == kw::Commit) {
    const TGUID document = ParseSyncCommitLine(fields).Document.Id();
    if (InOwnGroup(session, document, "commit of")) Commit(session, document, ParseCommitOverwrite(fields));
  } else if (command == kw::Documents) {
    // Every folder and document named is checked against the session's group.
    const std::string_view action = fields.Text(2);
    if (action == kw::Create) {
      const TSyncDocumentNameLine request = ParseSyncDocumentCreateLine(fields);
      if (InOwnGroup(session, request.Target.Id(), "creating a document in"))
        CreateDocument(session, request);
      else
        Send(session, ErrorLine(kw::Create, kErrFolderGone));
    } else if (action == kw::Delete) {
      const TGUID document = ParseSyncDocumentDeleteLine(fields).Document.Id();
      if (InOwnGroup(session, document, "deleting"))
        DeleteDocument(session, document);
      else
        Send(session, ErrorLine(kw::Delete, kErrDocumentGone));
    } else if (action == kw::Rename) {
      const TSyncDocumentNameLine request = ParseSyncDocumentRenameLine(fields);
      if (InOwnGroup(session, request.Target.Id(), "renaming"))
        RenameDocument(session, request);
      else
        Send(session, ErrorLine(kw::Rename, kErrDocumentGone));
    } else if (action == kw::Refresh) {
      const TIdField document = ParseSyncDocumentRefreshLine(fields).Document;
      if (InOwnGroup(session, document.Id(), "opening"))
        DocumentRequest(session, document);
      else
        Send(session, ErrorLine(DocumentEventName(document.Id()),
                                std::string(kErrCannotOpen) + "it is no longer in the shared folder."));
    } else if (action == kw::Reload) {
      const TGUID document = ParseSyncDocumentReloadLine(fields).Document.Id();
      if (InOwnGroup(session, document, "reloading")) Reload(session, document);
    }
  } else if (command == kw::Folders) {
    if (fields.Text(2) == kw::Refresh) {
      const TIdField folder = ParseSyncFoldersRefreshLine(fields).Folder;
      if (InOwnGroup(session, folder.Id(), "listing")) FolderListing(session, folder);
    }
  }
}

TMerovixServer::TLiveDocument* TMerovixServer::FindLive(const TGUID& documentID) const {
  auto it = liveDocuments_.find(documentID);
  return it == liveDocuments_.end() ? nullptr : it->second.get();
}

TMerovixServer::TLiveDocument* TMerovixServer::ChangedDocument(std::string_view line) {
  if (liveDocuments_.empty()) return nullptr;
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return nullptr;
  const std::optional<TGUID> document = StringToGUID(line.substr(0, colon));
  return document ? FindLive(*document) : nullptr;
}

void TMerovixServer::StopsHearing(const TSESServerSession& session, std::string_view eventName) {
  if (const std::optional<TGUID> document = StringToGUID(eventName))
    if (TLiveDocument* live = FindLive(*document)) live->Referee.PeerGone(session.SessionID);
}

void TMerovixServer::StageDelta(TSESServerSession& session, TLiveDocument& live, const TWireFields& fields) {
  // The event name was read as the live document's id already: only the
  // delta field is left to read.
  const std::string_view encoded = fields.Text(1);
  const std::string& eventName = live.EventName;
  const std::string* held = session.FindSubscription(eventName);
  if (!held) {
    // It has no copy to change: nobody could ever hear of the change.
    Log.Info(Who(session) + ": change of a document it has not open ignored.");
    return;
  }
  const std::string publisher = *held;  // the handlers may change the session's subscriptions
  TMXDelta delta;
  delta.Decode(encoded);
  if (RefusedDelta(session, live, delta)) return;
  // Lock changes alone leave the file as it is; a line that came, went or
  // was retyped does not.
  const TMessengingManager& copy = live.Manager;
  const int countBefore = copy.Count();
  const int index = delta.Kind == mxChange ? copy.IndexOfLine(delta.LineID) : -1;
  const std::string textBefore = index >= 0 ? copy.GetText(index) : std::string();
  const TRuling ruling = live.Referee.Judge(session.SessionID, session.UserID, delta);
  TSESEvent& event = events_.FindEvent(eventName);
  if (ruling.Taken) {
    event.Publish(publisher, encoded);
    // A body still being sent takes a new line past its place itself: the
    // relay that follows the body is not where its reader first gets it.
    live.Referee.Relayed(session.SessionID, delta,
                         delta.Kind == mxInsert ? live.Manager.ReadersToTake(delta.LineID) : std::vector<TGUID>{});
    if (delta.Kind == mxInsert) {
      // A new line ends in the break of the line before it.
      TGUID previous;
      copy.LineIDAt(copy.IndexOfLine(delta.LineID) - 1, previous);
      live.Breaks.Inserted(delta.LineID, previous);
    }
    if (copy.Count() != countBefore ||
        (index >= 0 && copy.IndexOfLine(delta.LineID) == index && copy.GetText(index) != textBefore)) {
      live.Changed = true;
      ++live.Edits;
    }
  } else {
    Log.Info(Who(session) + ": change of " + Quoted(fileSystem_.DocumentName(live.Manager.DocumentID)) + " refused: " +
             ruling.Refusal + ".");
  }
  for (const TMXDelta& reply : ruling.Replies) Send(session, RelayLine(event.Name(), reply.Encode()));
}

std::vector<TGUID> TMerovixServer::ChangedDocuments() const {
  std::vector<TGUID> documents;
  for (const std::string& braced : openDocuments_)
    if (const std::optional<TGUID> id = StringToGUID(braced))
      if (const TLiveDocument* live = FindLive(*id); live && live->Changed) documents.push_back(*id);
  return documents;
}

// A store's reason as a sentence for the user.
static std::string Sentence(std::string text) {
  if (!text.empty() && text.back() != '.') text.push_back('.');
  return text;
}

void TMerovixServer::CreateDocument(TSESServerSession& session, const TSyncDocumentNameLine& request) {
  const TGUID folderID = request.Target.Id();
  try {
    fileSystem_.CreateDocument(folderID, request.Name);
  } catch (const std::exception& e) {
    Log.Error(Who(session) + ": creating " + Quoted(request.Name) + " failed: " + e.what());
    Send(session, ErrorLine(kw::Create, Sentence(e.what())));
    return;
  }
  Log.Info(Who(session) + ": created " + Quoted(request.Name) + ".");
}

void TMerovixServer::RenameDocument(TSESServerSession& session, const TSyncDocumentNameLine& request) {
  const TGUID documentID = request.Target.Id();
  // The file is not renamed under a commit writing it.
  if (HoldForCommit(session, documentID, "Renaming", [this, &session, request] { RenameDocument(session, request); }))
    return;
  const std::string oldName = fileSystem_.DocumentName(documentID);
  const std::string before = Quoted(oldName);
  try {
    fileSystem_.RenameDocument(documentID, request.Name);
  } catch (const std::exception& e) {
    Log.Error(Who(session) + ": renaming " + before + " to " + Quoted(request.Name) + " failed: " + e.what());
    Send(session, ErrorLine(kw::Rename, Sentence(e.what())));
    return;
  }
  const std::string newName = fileSystem_.DocumentName(documentID);
  if (newName.empty() || newName == oldName) return;
  Log.Info(Who(session) + ": renamed " + before + " to " + Quoted(newName) + ".");
  // The live copy goes on under the document's id, so whoever has it open
  // keeps it; every peer of the group is told the new name.
  PublishAsServer(GroupEventName(session.GroupID), {DocumentNoticePayload(kw::Renamed, newName, documentID)});
}

std::vector<std::string> TMerovixServer::UsersWithDocumentOpen(const TGUID& documentID) const {
  const std::string eventName = DocumentEventName(documentID);
  std::vector<std::string> users;
  const auto add = [&](const TSESServerSession& session) {
    if (session.LoggedIn() && std::find(users.begin(), users.end(), session.UserName) == users.end())
      users.push_back(session.UserName);
  };
  for (const auto& [raw, session] : sessions_)
    if (session->FindSubscription(eventName)) add(*session);
  if (auto load = loads_.find(documentID); load != loads_.end())
    for (const auto& [waiting, field] : load->second->Waiting) add(*waiting);
  std::sort(users.begin(), users.end());  // the same message whatever order the sessions are kept in
  return users;
}

void TMerovixServer::DeleteDocument(TSESServerSession& session, const TGUID& documentID) {
  if (HoldForCommit(session, documentID, "Deleting", [this, &session, documentID] { DeleteDocument(session, documentID); }))
    return;
  const std::string plainName = fileSystem_.DocumentName(documentID);
  const std::string name = Quoted(plainName);
  // A document somebody works on is not pulled away from under them: their
  // edits could never be committed again.
  if (const std::vector<std::string> users = UsersWithDocumentOpen(documentID); !users.empty()) {
    std::string who;
    for (size_t i = 0; i < users.size(); ++i)
      who += (i == 0 ? "" : i + 1 == users.size() ? " and " : ", ") + users[i];
    const std::string reason =
        plainName + " cannot be deleted while " + who + (users.size() == 1 ? " has" : " have") + " it open.";
    Log.Info(Who(session) + ": deleting " + name + " refused: " + reason);
    Send(session, ErrorLine(kw::Delete, reason));
    return;
  }
  try {
    fileSystem_.DeleteDocument(documentID);
  } catch (const std::exception& e) {
    Log.Error(Who(session) + ": deleting " + name + " failed: " + e.what());
    Send(session, ErrorLine(kw::Delete, Sentence(e.what())));
    return;
  }
  Log.Info(Who(session) + ": deleted " + name + ".");
  // Nobody has it open: a live copy left of it has nobody to serve.
  DropLiveCopy(documentID, nullptr);
  PublishAsServer(GroupEventName(session.GroupID), {DocumentNoticePayload(kw::Deleted, plainName, documentID)});
}

void TMerovixServer::FolderListing(TSESServerSession& session, const TIdField& folderField) {
  const TGUID requested = folderField.Id();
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
    // Peers are told the folder's path below the shared folder's parent,
    // never where the share lies on this machine.
    Send(session, FolderLine(session.SessionID, session.GroupID, folder->ParentID, folder->ID,
                             fileSystem_.FolderNameForPeers(*folder)));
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
  // A folder that could not be read kept what it listed before; the peer
  // learns that the listing may be out of date, and why.
  for (const std::string& failure : fileSystem_.TakeListingFailures()) {
    Log.Error(Who(session) + ": listing incomplete: " + failure + ".");
    Send(session, ErrorLine(kw::Folders, failure + "."));
  }
}

}  // namespace merovix
