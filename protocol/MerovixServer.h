#pragma once
// The sharing side: listens for peers, runs one TSESServerSession per
// accepted connection, answers their commands from the account store and the
// shared-folder store, keeps one live document manager per document any peer
// opened, and relays publications through its event server.
//
// Sessions that have not logged in may only subscribe ("+"), unsubscribe
// ("-") and log in; everything else they send is ignored and no relay line is
// written to them. After a document body ("DATA") the session's own further
// lines wait 200 ms; other sessions go on being served meanwhile.
//
// The live copy of each document has a referee (LiveCopyReferee.h): a change
// of the document is applied and relayed only when the referee takes it,
// and its sender gets the referee's answers; only a session that holds the
// document open (has requested it and not closed it) changes it. An empty
// file's live copy holds one empty line, written back as the empty file
// while nobody changed it.
//
// Whatever goes wrong stays inside the notification that caused it and is
// reported to Log: connections, logins, documents opened, commits, file
// operations and shutdown at Info, failures at Error, every line received and
// sent (abridged) at Traffic.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "collab/LiveCopyReferee.h"
#include "collab/MerovixManagerList.h"
#include "collab/MessagingManager.h"
#include "core/Guid.h"
#include "core/Log.h"
#include "protocol/ServerSession.h"
#include "protocol/SimpleEventServer.h"
#include "protocol/Transport.h"
#include "store/MerovixAuthentication.h"
#include "store/MerovixFileSystem.h"
#include "wire/WireFields.h"
#include "wire/WireLines.h"

namespace merovix {

// (document id, user id, document name, user name)
using TDocumentSendEvent = std::function<void(const TGUID& documentID, const TGUID& userID,
                                              const std::string& documentName, const std::string& userName)>;

class TMerovixServer {
 public:
  // How long a session's further lines wait after a document body.
  static constexpr int kDocumentPauseMs = 200;

  // Neither the transport nor the stores are owned; all must outlive the server.
  TMerovixServer(TTransport& transport, TMerovixFileSystem& fileSystem, TMerovixAuthentication& authentication);
  ~TMerovixServer();
  TMerovixServer(const TMerovixServer&) = delete;
  TMerovixServer& operator=(const TMerovixServer&) = delete;

  // Port to listen on, handed to the listening socket by SetActive; 0 picks
  // any free port (ListeningPort tells which).
  int32_t Port = 0;
  // Connections served at once, this one included; negative: no limit.
  int32_t MaxConnections = 2;
  // Bytes a session may hold unprocessed (a line still waiting for its end)
  // before the server closes its connection: before login, and once logged in.
  size_t MaxPendingBeforeLogin = 64 * 1024;
  size_t MaxPendingLoggedIn = 64 * 1024 * 1024;
  // Subscriptions a session may ask for by name ("+"); further ones are
  // ignored. A peer needs a handful (plus those of login and documents,
  // which are not counted against it).
  static constexpr size_t kMaxPeerSubscriptions = 1024;
  // Called around every document body sent; either may run the event loop.
  TDocumentSendEvent OnBeforeDocumentSend;
  TDocumentSendEvent OnAfterDocumentSend;
  // Where the server reports what it does; none by default.
  TLog Log;

  // On: listens on Port; throws ETransportError (Active stays false) when it
  // cannot. Off: stops listening and closes every connection (each session
  // is disposed of when its disconnect arrives).
  void SetActive(bool on);
  bool Active() const { return active_; }
  // The port actually listened on; 0 while not listening.
  uint16_t ListeningPort() const;

  // Publishes "SHUTDOWN" on the group's event: every session of the group
  // that logged in gets the relay line.
  void AnnounceShutdown(const TGUID& groupID);
  // The distinct groups of the sessions logged in now, in order of login.
  std::vector<TGUID> LoggedInGroups() const;

  // Inspection, mainly for tests and the headless server.
  size_t SessionCount() const { return sessions_.size(); }
  bool IsLoggedIn(const TGUID& userID) const;
  // Braced GUIDs of the documents that have a live manager here.
  const std::vector<std::string>& OpenDocuments() const { return openDocuments_; }
  // The live manager of the document, or nullptr.
  TMessengingManager* FindDocument(const TGUID& documentID) const;

  // The documents whose live copy may differ from the shared folder: a
  // peer's delta inserted or deleted a line or changed a line's text since
  // the copy was read or last committed. In the order they were opened.
  std::vector<TGUID> ChangedDocuments() const;
  // Writes the live copy to the shared folder now, as a peer's "COMMIT"
  // does; throws what the store throws (EStoreError), and the document then
  // stays changed. The number of lines written; nothing (0) for a document
  // without a live copy.
  size_t CommitDocument(const TGUID& documentID);
  TSimpleEventServer& EventServer() { return events_; }

 private:
  void Accept(const std::shared_ptr<TConnection>& connection);
  void Readable(TSESServerSession& session);
  void Disconnected(TSESServerSession& session);
  void Pump(TSESServerSession& session);
  void EnforceInputLimit(TSESServerSession& session);
  void Dispose(TSESServerSession& session);
  void Flush(TSESServerSession& session);
  void StartPause(TSESServerSession& session, const TGUID& documentID);
  void CallDocumentHook(const TDocumentSendEvent& hook, const TSESServerSession& session, const TGUID& documentID);
  void Send(TSESServerSession& session, std::string_view line);
  // Runs f; whatever it throws is reported as an error and goes no further.
  template <typename F>
  void Contained(const TSESServerSession* session, std::string_view what, F&& f) noexcept;
  // How the log names the session's peer: its address, and its user once logged in.
  std::string Who(const TSESServerSession& session) const;

  // Line processing (ServerLines.cpp).
  void ProcessLine(TSESServerSession& session, const std::string& line);
  void StagePublish(TSESServerSession& session, std::string_view line);
  void Login(TSESServerSession& session, const TWireFields& fields);
  void SyncCommand(TSESServerSession& session, const TWireFields& fields);
  // One document's live copy, its referee, and the line an empty file was given.
  struct TLiveDocument {
    TMessengingManager Manager;
    TLiveCopyReferee Referee{Manager};
    TGUID StandIn;
    std::string EventName;  // its braced GUID
    bool Changed = false;   // since it was read or last committed
  };
  // The live document a line is a change of (its event name names one), or nullptr.
  TLiveDocument* ChangedDocument(std::string_view line);
  TLiveDocument* FindLive(const TGUID& documentID) const;
  void StageDelta(TSESServerSession& session, TLiveDocument& live, const TWireFields& fields);
  // The session no longer hears of the document's changes.
  void StopsHearing(const TSESServerSession& session, std::string_view eventName);
  void Commit(TSESServerSession& session, const TGUID& documentID);
  void CreateDocument(TSESServerSession& session, const TSyncDocumentNameLine& request);
  void RenameDocument(TSESServerSession& session, const TSyncDocumentNameLine& request);
  void DeleteDocument(TSESServerSession& session, const TGUID& documentID);
  void DocumentRequest(TSESServerSession& session, const TIdField& document);
  void FolderListing(TSESServerSession& session, const TIdField& folder);
  TLiveDocument& OpenDocument(TSESServerSession& session, const TGUID& documentID);

  TTransport& transport_;
  TMerovixFileSystem& fileSystem_;
  TMerovixAuthentication& authentication_;
  TSimpleEventServer events_;
  std::unordered_map<TGUID, std::unique_ptr<TLiveDocument>> liveDocuments_;  // owns what managers_ lists
  TMerovixManagerList managers_;
  std::vector<std::string> openDocuments_;  // braced GUIDs, in step with managers_
  std::vector<std::string> loggedIn_;       // braced GUIDs of logged-in user ids
  std::map<TSESServerSession*, std::unique_ptr<TSESServerSession>> sessions_;
  std::unique_ptr<TServerSocket> listener_;  // after the sessions: closed first when the server goes
  bool active_ = false;
};

}  // namespace merovix
