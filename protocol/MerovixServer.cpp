#include "protocol/MerovixServer.h"

#include <algorithm>
#include <string>

#include "protocol/WireLines.h"

namespace merovix {

namespace {

// Nothing may escape a transport notification: whatever failed affects only
// the connection it came from, and the server keeps serving.
template <typename F>
void Contained(F&& f) noexcept {
  try {
    f();
  } catch (...) {
  }
}

}  // namespace

TMerovixServer::TMerovixServer(TTransport& transport, TMerovixFileSystem& fileSystem,
                               TMerovixAuthentication& authentication)
    : transport_(transport), fileSystem_(fileSystem), authentication_(authentication),
      listener_(transport.CreateServer()) {
  listener_->OnClientConnected = [this](const std::shared_ptr<TConnection>& connection) {
    Contained([&] { Accept(connection); });
  };
}

TMerovixServer::~TMerovixServer() {
  // The transport outlives the server: make sure nothing it still holds can
  // call back into a freed server or session.
  listener_->OnClientConnected = nullptr;
  for (auto& [raw, session] : sessions_) {
    session->resume_.Cancel();
    TConnection& connection = session->Connection();
    connection.OnReadable = nullptr;
    connection.OnDisconnected = nullptr;
    connection.OnError = nullptr;
    connection.UserData = nullptr;
    session->OnOutput = nullptr;
    session->UnsubscribeAll(events_);
  }
  listener_.reset();
  sessions_.clear();
}

void TMerovixServer::SetActive(bool on) {
  active_ = false;
  if (on) {
    if (!listener_->Active()) {
      if (Port < 0 || Port > 65535)
        throw ETransportError("Port " + std::to_string(Port) + " is not a valid port number.");
      listener_->Listen(static_cast<uint16_t>(Port));
    }
  } else {
    listener_->Close();
  }
  active_ = listener_->Active();
}

uint16_t TMerovixServer::ListeningPort() const { return listener_->Active() ? listener_->Port() : 0; }

void TMerovixServer::AnnounceShutdown(const TGUID& groupID) {
  TSESEvent& event = events_.FindEvent(GroupEventName(groupID));
  const std::string id = event.AddSubscriber(sesListener | sesMayPublish, 0)->ID;
  try {
    event.Publish(id, kw::Shutdown);
  } catch (...) {
    event.UnSubscribe(id);
    throw;
  }
  event.UnSubscribe(id);
}

std::vector<TGUID> TMerovixServer::LoggedInGroups() const {
  std::vector<TGUID> groups;
  for (const std::string& user : loggedIn_) {
    for (const auto& [raw, session] : sessions_) {
      if (!session->LoggedIn() || GUIDToString(session->UserID) != user) continue;
      if (std::find(groups.begin(), groups.end(), session->GroupID) == groups.end())
        groups.push_back(session->GroupID);
    }
  }
  return groups;
}

bool TMerovixServer::IsLoggedIn(const TGUID& userID) const {
  return std::find(loggedIn_.begin(), loggedIn_.end(), GUIDToString(userID)) != loggedIn_.end();
}

TMessengingManager* TMerovixServer::FindDocument(const TGUID& documentID) const {
  // Every manager this server makes is a messaging manager.
  return static_cast<TMessengingManager*>(managers_.FindManager(documentID));
}

void TMerovixServer::Accept(const std::shared_ptr<TConnection>& connection) {
  auto owned = std::make_unique<TSESServerSession>(connection);
  TSESServerSession* session = owned.get();
  sessions_.emplace(session, std::move(owned));
  session->OnOutput = [this](TSESServerSession& s) { Flush(s); };
  connection->UserData = session;
  connection->OnReadable = [this, session] { Contained([&] { Readable(*session); }); };
  connection->OnDisconnected = [this, session] { Contained([&] { Disconnected(*session); }); };
  connection->OnError = [](TSocketError, const std::string&) {};

  Send(*session, kBanner);
  if (MaxConnections >= 0 && listener_->ConnectionCount() > static_cast<size_t>(MaxConnections)) {
    Send(*session, ErrorLine(kw::Connect, kErrMaxConnections));
    session->inputClosed_ = true;
    connection->Close();
    return;
  }
  Send(*session, SessionLine(session->SessionID));
}

void TMerovixServer::Readable(TSESServerSession& session) {
  std::string bytes = session.Connection().Receive();
  if (session.inputClosed_) return;
  session.Input().Append(bytes);
  Pump(session);
}

void TMerovixServer::Disconnected(TSESServerSession& session) {
  session.disconnected_ = true;
  // Complete lines that arrived before the end are still carried out (a
  // commit waiting behind a document pause, say); then the session goes.
  Pump(session);
}

void TMerovixServer::Pump(TSESServerSession& session) {
  // Hooks may run the event loop, so notifications for this session can
  // arrive while its lines are being processed: they only add bytes or mark
  // the end, and the loop below picks both up.
  if (session.processing_) return;
  session.processing_ = true;
  std::string line;
  for (;;) {
    if (session.paused_) {
      if (!session.pauseOver_ && !session.disconnected_) break;
      session.resume_.Cancel();
      session.paused_ = false;
      session.pauseOver_ = false;
      Contained([&] { CallDocumentHook(OnAfterDocumentSend, session, session.pausedDocument_); });
      continue;
    }
    if (session.inputClosed_ || !session.Input().NextLine(line)) break;
    ProcessLine(session, line);
  }
  session.processing_ = false;
  if (session.disconnected_) {
    Dispose(session);
    return;
  }
  EnforceInputLimit(session);
}

void TMerovixServer::EnforceInputLimit(TSESServerSession& session) {
  const size_t limit = session.LoggedIn() ? MaxPendingLoggedIn : MaxPendingBeforeLogin;
  if (session.Input().PendingBytes() <= limit) return;
  session.inputClosed_ = true;
  session.Input().Clear();
  session.Connection().Close();  // the disconnect that follows disposes of the session
}

void TMerovixServer::StartPause(TSESServerSession& session, const TGUID& documentID) {
  if (session.disconnected_ || !session.Connection().Connected()) {
    // Nobody is waiting for the body any more: no reason to hold anything back.
    CallDocumentHook(OnAfterDocumentSend, session, documentID);
    return;
  }
  session.paused_ = true;
  session.pauseOver_ = false;
  session.pausedDocument_ = documentID;
  TSESServerSession* target = &session;
  session.resume_ = transport_.Schedule(kDocumentPauseMs, [this, target] {
    Contained([&] {
      target->pauseOver_ = true;
      Pump(*target);
    });
  });
}

void TMerovixServer::Dispose(TSESServerSession& session) {
  session.resume_.Cancel();
  if (session.LoggedIn()) {
    auto it = std::find(loggedIn_.begin(), loggedIn_.end(), GUIDToString(session.UserID));
    if (it != loggedIn_.end()) loggedIn_.erase(it);
  }
  session.UnsubscribeAll(events_);
  session.OnOutput = nullptr;
  session.Connection().UserData = nullptr;
  sessions_.erase(&session);
}

void TMerovixServer::Flush(TSESServerSession& session) {
  TConnection& connection = session.Connection();
  if (!connection.Connected()) return;
  while (auto message = session.Output().TakeFirst()) {
    // A session that has not logged in hears nothing; what reaches it is dropped.
    if (!session.LoggedIn()) continue;
    if (connection.Connected()) SendLine(connection, RelayLine(message->EventName, message->Payload));
  }
}

void TMerovixServer::CallDocumentHook(const TDocumentSendEvent& hook, const TSESServerSession& session,
                                      const TGUID& documentID) {
  if (!hook) return;
  const TGUID user = session.UserID;
  hook(documentID, user, fileSystem_.DocumentName(documentID), authentication_.UserName(user));
}

void TMerovixServer::Send(TSESServerSession& session, std::string_view line) {
  SendLine(session.Connection(), line);
}

}  // namespace merovix
