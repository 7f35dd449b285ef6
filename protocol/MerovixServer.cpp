#include "protocol/MerovixServer.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "wire/AbridgedLine.h"
#include "wire/WireLines.h"

namespace merovix {

std::string TMerovixServer::Who(const TSESServerSession& session) const {
  std::string who = session.PeerAddress().empty() ? std::string("a peer") : session.PeerAddress();
  if (session.LoggedIn()) who += " (" + session.UserName + ")";
  return who;
}

TMerovixServer::TMerovixServer(TTransport& transport, TMerovixFileSystem& fileSystem,
                               TMerovixAuthentication& authentication)
    : transport_(transport), fileSystem_(fileSystem), authentication_(authentication),
      listener_(transport.CreateServer()) {
  listener_->OnClientConnected = [this](const std::shared_ptr<TConnection>& connection) {
    Contained(nullptr, "Accepting a connection", [&] { Accept(connection); });
  };
  listener_->OnAcceptPaused = [this](const std::string& reason) {
    Log.Error("Cannot accept connections for now (" + reason +
              "); the peers waiting are taken as soon as resources are free again.");
  };
}

TMerovixServer::~TMerovixServer() {
  // The transport outlives the server: make sure nothing it still holds can
  // call back into a freed server or session.
  listener_->OnClientConnected = nullptr;
  listener_->OnAcceptPaused = nullptr;
  for (auto& [id, load] : loads_) load->Step.Cancel();
  for (auto& [user, grace] : lockGrace_) grace.Cancel();
  for (auto& [raw, session] : sessions_) {
    session->CancelTimers();
    TConnection& connection = session->Connection();
    connection.OnReadable = nullptr;
    connection.OnDisconnected = nullptr;
    connection.OnError = nullptr;
    connection.OnWritten = nullptr;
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
      Log.Info("Listening on port " + std::to_string(listener_->Port()) + ".");
    }
  } else {
    if (listener_->Active()) {
      Log.Info("Stopped listening; closing " + std::to_string(listener_->ConnectionCount()) + " connection(s).");
    }
    listener_->Close();
  }
  active_ = listener_->Active();
}

uint16_t TMerovixServer::ListeningPort() const { return listener_->Active() ? listener_->Port() : 0; }

void TMerovixServer::AnnounceShutdown(const TGUID& groupID) {
  Log.Info("Announcing the shutdown to group " + GroupEventName(groupID) + ".");
  PublishAsServer(GroupEventName(groupID), {std::string(kw::Shutdown)});
}

void TMerovixServer::PublishAsServer(const std::string& eventName, const std::vector<std::string>& payloads) {
  // From a subscriber of its own, so that every session subscribed hears it.
  TSESEvent& event = events_.FindEvent(eventName);
  const std::string id = event.AddSubscriber(sesListener | sesMayPublish, 0)->ID;
  try {
    for (const std::string& payload : payloads) event.Publish(id, payload);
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
  TLiveDocument* live = FindLive(documentID);
  return live ? &live->Manager : nullptr;
}

void TMerovixServer::Accept(const std::shared_ptr<TConnection>& connection) {
  auto owned = std::make_unique<TSESServerSession>(connection);
  TSESServerSession* session = owned.get();
  sessions_.emplace(session, std::move(owned));
  session->OnOutput = [this](TSESServerSession& s) { Flush(s); };
  connection->UserData = session;
  connection->OnReadable = [this, session] {
    Contained(session, "Reading", [&] { Readable(*session); });
  };
  connection->OnDisconnected = [this, session] {
    Contained(session, "Closing the connection", [&] { Disconnected(*session); });
  };
  connection->OnWritten = [this, session] {
    Contained(session, "Writing", [&] { Written(*session); });
  };
  connection->OnError = [this, session](TSocketError code, const std::string& message) {
    const auto level = code == TSocketError::Overflow || code == TSocketError::Tls ? TLogLevel::Info : TLogLevel::Traffic;
    if (Log.Enabled(level)) Log.Write(level, Who(*session) + ": connection error: " + message);
  };

  session->AcceptOrder = ++accepted_;
  session->AcceptedMs = transport_.NowMs();
  connectionRates_.Connected(HostOfPeerAddress(session->PeerAddress()), transport_.NowMs());
  Log.Info(Who(*session) + ": connected.");
  Send(*session, kBanner);
  // The places are the members': a stranger waits for its login outside them.
  if (MaxConnections >= 0 && MemberCount() >= static_cast<size_t>(MaxConnections)) {
    Log.Info(Who(*session) + ": refused: " + std::string(kErrMaxConnections));
    Send(*session, ErrorLine(kw::Connect, kErrMaxConnections));
    session->CloseInput();
    connection->Close();
    return;
  }
  if (MaxConnections >= 0) MakeRoomForStranger(*session);
  Send(*session, SessionLine(session->SessionID));
  if (LoginTimeoutMs > 0) {
    const int timeout = LoginTimeoutMs;
    session->SetLoginDeadline(transport_.Schedule(timeout, [this, session, timeout] {
      Contained(session, "Closing a connection without login", [&] {
        if (session->LoggedIn() || session->InputClosed()) return;
        CloseForLimit(*session, "nobody logged in within " + std::to_string(timeout) + " ms");
      });
    }));
  }
}

void TMerovixServer::CloseForLimit(TSESServerSession& session, const std::string& reason) {
  Log.Info(Who(session) + ": closing the connection: " + reason + ".");
  session.CloseInput();
  session.Connection().Close();  // the disconnect that follows disposes of the session
}

void TMerovixServer::Readable(TSESServerSession& session) {
  session.Receive(session.Connection().Receive());
  if (session.InputClosed()) return;
  Pump(session);
}

void TMerovixServer::Disconnected(TSESServerSession& session) {
  session.MarkDisconnected();
  // Complete lines that arrived before the end are still carried out (a
  // commit waiting behind a document pause, say); then the session goes.
  Pump(session);
}

void TMerovixServer::Pump(TSESServerSession& session) {
  // Notifications that arrive while a hook runs the event loop only add
  // bytes or mark the end; the loop below picks both up.
  if (!session.BeginProcessing()) return;
  std::string line;
  for (;;) {
    // Nobody is left to read the rest of a body, or to wait for a document:
    // the lines behind go on.
    if (session.Body() && session.Disconnected()) AbandonBody(session);
    if (session.AwaitingDocument() && session.Disconnected()) StopAwaiting(session);
    if (std::optional<TSESServerSession::TPauseEnd> end = session.TakeEndedPause()) {
      if (end->Then) Contained(&session, end->What, end->Then);
      continue;
    }
    if (!session.NextLine(line)) break;
    TSESServerSession* const outer = std::exchange(reading_, &session);
    ProcessLine(session, line);
    reading_ = outer;
  }
  session.EndProcessing();
  if (session.Disconnected()) {
    Dispose(session);
    return;
  }
  EnforceInputLimit(session);
  UpdateReading(session);
}

void TMerovixServer::UpdateReading(TSESServerSession& session) {
  if (session.InputClosed()) return;
  // Lines enough to work on are here already (held back by a pause, say,
  // or left while the session waited for a reader): more is read once they
  // are taken. Otherwise a peer writing as fast as it can would pile its
  // flood up here; now TCP's flow control holds it back instead. A long
  // line still arriving is always read on.
  const bool enough = session.PendingBytes() > kHeldInputBytes && session.HasCompleteLine();
  session.Connection().PauseReading(session.Waiting() || enough);
}

void TMerovixServer::EnforceInputLimit(TSESServerSession& session) {
  const size_t limit = session.LoggedIn() ? MaxPendingLoggedIn : MaxPendingBeforeLogin;
  if (session.PendingBytes() <= limit || session.InputClosed()) return;
  CloseForLimit(session, "more than " + std::to_string(limit) + " bytes without a line end");
}

void TMerovixServer::Hold(TSESServerSession& session, int ms, TSESServerSession::TPauseEnd then) {
  if (session.Disconnected() || !session.Connection().Connected()) {
    // Nobody is waiting for anything any more: no reason to hold anything back.
    if (then.Then) then.Then();
    return;
  }
  TSESServerSession* target = &session;
  session.StartPause(transport_.Schedule(ms,
                                         [this, target] {
                                           Contained(target, "Resuming a paused connection", [&] {
                                             target->EndPause();
                                             Pump(*target);
                                           });
                                         }),
                     std::move(then));
}

void TMerovixServer::Dispose(TSESServerSession& session) {
  session.CancelTimers();
  StopAwaiting(session);
  Log.Info(Who(session) + ": connection closed.");
  if (session.LoggedIn()) {
    auto it = std::find(loggedIn_.begin(), loggedIn_.end(), GUIDToString(session.UserID));
    if (it != loggedIn_.end()) loggedIn_.erase(it);
  }
  session.UnsubscribeAll(events_);
  if (session.LoggedIn()) Contained(nullptr, "Telling the group who left", [&] { AnnounceLeft(session); });
  if (session.LoggedIn()) UserLeft(session.UserID, session.UserName);
  for (auto& [document, live] : liveDocuments_) live->Referee.PeerGone(session.SessionID);
  ReleaseSenders(session);
  StopWaiting(session);
  if (reading_ == &session) reading_ = nullptr;
  session.Connection().OnWritten = nullptr;
  session.OnOutput = nullptr;
  session.Connection().UserData = nullptr;
  sessions_.erase(&session);
}

void TMerovixServer::Flush(TSESServerSession& session) {
  TConnection& connection = session.Connection();
  if (!connection.Connected()) return;
  if (session.Body()) {
    // Nothing may cut into the body: relay lines wait behind it, within bounds.
    if (session.Output().Bytes() > MaxHeldOutput && !session.InputClosed()) {
      CloseForLimit(session, "more than " + std::to_string(MaxHeldOutput) +
                                 " bytes waiting behind a document body it does not read");
      return;
    }
    CheckBacklog(session);
    return;
  }
  while (auto message = session.Output().TakeFirst()) {
    // A session that has not logged in hears nothing; what reaches it is dropped.
    if (!session.LoggedIn()) continue;
    if (connection.Connected()) SendRelay(session, message->EventName, message->Payload);
  }
  CheckBacklog(session);
}

size_t TMerovixServer::Backlog(TSESServerSession& reader) const {
  return reader.Connection().QueuedBytes() + reader.Output().Bytes();
}

void TMerovixServer::CheckBacklog(TSESServerSession& reader) {
  TSESServerSession* sender = reading_;
  // A peer that does not read its own lines' echoes has only itself to
  // blame: the limits against peers that stop reading deal with it.
  if (!sender || sender == &reader || reader.NotReading || sender->Disconnected()) return;
  if (Backlog(reader) <= MaxReaderBacklog || !reader.Connection().Connected()) return;
  if (!sender->WaitFor(reader)) return;
  UpdateReading(*sender);
  if (reader.StallCheckPending()) return;
  reader.WritesAtStallCheck = reader.Writes;
  reader.ScheduleStallCheck(transport_.Schedule(kStallMs, [this, target = &reader] {
    Contained(target, "Checking a slow reader", [&] { StallCheck(*target); });
  }));
}

void TMerovixServer::Written(TSESServerSession& reader) {
  ++reader.Writes;
  // A body waiting for its reader goes on as soon as there is room, not
  // when its timer would look again.
  if (reader.Body() && reader.BodyWaitMs > 0 && reader.Connection().QueuedBytes() <= kBodyAheadBytes) {
    reader.BodyWaitMs = 0;
    ScheduleBodyStep(reader, 0);
  }
  if (reader.WaitingSenders().empty() && !reader.NotReading) return;
  if (Backlog(reader) > MaxReaderBacklog / 2) return;
  reader.NotReading = false;
  ReleaseSenders(reader);
}

void TMerovixServer::StallCheck(TSESServerSession& reader) {
  if (reader.WaitingSenders().empty()) return;
  if (reader.Writes != reader.WritesAtStallCheck) {
    reader.WritesAtStallCheck = reader.Writes;
    reader.ScheduleStallCheck(transport_.Schedule(kStallMs, [this, target = &reader] {
      Contained(target, "Checking a slow reader", [&] { StallCheck(*target); });
    }));
    return;
  }
  Log.Info(Who(reader) + ": read nothing for " + std::to_string(kStallMs) + " ms; " +
           std::to_string(reader.WaitingSenders().size()) + " sender(s) no longer wait for it.");
  reader.NotReading = true;
  ReleaseSenders(reader);
}

void TMerovixServer::ReleaseSenders(TSESServerSession& reader) {
  reader.CancelStallCheck();
  std::vector<TSESServerSession*> senders = std::move(reader.WaitingSenders());
  reader.WaitingSenders().clear();
  for (TSESServerSession* sender : senders) {
    if (!sender->StopWaitingFor(reader)) continue;
    UpdateReading(*sender);
    // From the loop: the reader's notification is not the place to carry
    // out another session's lines.
    sender->ScheduleResume(transport_.Schedule(0, [this, sender] {
      Contained(sender, "Reading", [&] { Pump(*sender); });
    }));
  }
}

// The sender goes away: nobody keeps it on a list of those waiting.
void TMerovixServer::StopWaiting(TSESServerSession& sender) {
  const std::vector<TSESServerSession*> readers = sender.AwaitedReaders();
  for (TSESServerSession* reader : readers) {
    std::erase(reader->WaitingSenders(), &sender);
    sender.StopWaitingFor(*reader);
  }
}

void TMerovixServer::CallDocumentHook(const TDocumentSendEvent& hook, const TSESServerSession& session,
                                      const TGUID& documentID) {
  if (!hook) return;
  const TGUID user = session.UserID;
  hook(documentID, user, fileSystem_.DocumentName(documentID), authentication_.UserName(user));
}

void TMerovixServer::Send(TSESServerSession& session, std::string_view line) {
  TConnection& connection = session.Connection();
  if (!session.LoggedIn() && connection.Connected()) {
    // A stranger that does not read what it is told is not kept in memory.
    const size_t queued = connection.QueuedBytes();
    if (queued > 0 && queued + line.size() + kLineEnd.size() > MaxQueuedBeforeLogin) {
      if (!session.InputClosed())
        CloseForLimit(session, "more than " + std::to_string(MaxQueuedBeforeLogin) +
                                   " bytes waiting to be written before login");
      return;
    }
  }
  if (Log.Enabled(TLogLevel::Traffic)) Log.Traffic(Who(session) + " > " + AbridgedLine(line));
  SendLine(connection, line);
}

void TMerovixServer::SendRelay(TSESServerSession& session, std::string_view eventName, std::string_view payload) {
  if (Log.Enabled(TLogLevel::Traffic)) {
    Send(session, RelayLine(eventName, payload));
    return;
  }
  // Every delta goes out here once for each of its readers: the line is
  // built, CR LF included, in room kept from the last one, and handed to
  // the connection in one send.
  relayLine_.assign(eventName);
  relayLine_ += ':';
  relayLine_ += payload;
  relayLine_ += kLineEnd;
  session.Connection().Send(relayLine_);
  // A huge line's room is not kept for the small ones after it.
  if (relayLine_.capacity() > 64 * 1024) std::string().swap(relayLine_);
}

}  // namespace merovix
