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
// What strangers on the network cannot do:
// - hold a place: a connection that has not logged in LoginTimeoutMs after
//   its banner is closed;
// - guess passwords at speed: each failed login on a connection is answered
//   after a delay that doubles from FailedLoginDelayMs, and the connection is
//   closed at its kMaxFailedLogins-th failure; only that connection waits;
//   across connections, an account or an address that failed repeatedly is
//   slowed to a few attempts a minute (LoginThrottle.h);
// - keep members out: connections that have not logged in do not take the
//   places MaxConnections counts; they wait in a pool of kMaxStrangers, at
//   most kMaxStrangersPerAddress from one address, and a newcomer takes the
//   place of the oldest one from its own address first, else of the oldest
//   one that waited kStrangerGraceMs, else of one from the address that
//   connected most often of late without logging in (ConnectionRates.h);
// - cost much memory before login: at most kMaxSubscriptionsBeforeLogin
//   subscriptions, names of at most kMaxNameBeforeLogin bytes, and
//   MaxQueuedBeforeLogin bytes waiting to be written, or the connection is
//   closed;
// - grow a document without bound: a delta that would make a live document
//   larger than MaxDocumentSize bytes (or give it more lines than
//   MaxDocumentLines) is refused, as is a file larger than that, with the
//   error line for the document "Document too large."; a delta whose line
//   text holds a CR or LF, which a commit would turn into more lines, is
//   refused too; both are logged and go to nobody.
// Document bodies are written in slices at the pace the peer reads them, so
// that a large one neither stalls the others nor sits whole in memory; the
// session's relay lines wait behind it (at most MaxHeldOutput bytes of them,
// or the connection is closed).
//
// Whatever goes wrong stays inside the notification that caused it and is
// reported to Log: connections, logins, documents opened, commits, file
// operations, refusals, connections closed for a limit, and shutdown at
// Info, failures at Error, every line received and sent (abridged) at
// Traffic.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "collab/LiveCopyReferee.h"
#include "collab/MerovixManagerList.h"
#include "collab/MessagingManager.h"
#include "core/Guid.h"
#include "core/Log.h"
#include "protocol/CommitRun.h"
#include "protocol/ConnectionRates.h"
#include "protocol/LineBreakBook.h"
#include "protocol/LiveManager.h"
#include "protocol/LoginThrottle.h"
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
  // Whether the members of a group hear who logs in, leaves and commits
  // (wire/PresenceNotices.h). The programs turn it on; a bare server, as
  // the tests of its lines make it, stays silent about it.
  bool AnnouncePresence = false;
  // Bytes a session may hold unprocessed (a line still waiting for its end)
  // before the server closes its connection: before login, and once logged in.
  size_t MaxPendingBeforeLogin = 64 * 1024;
  size_t MaxPendingLoggedIn = 64 * 1024 * 1024;
  // Subscriptions a session may ask for by name ("+"), and the length of
  // their names; further ones are ignored. A peer needs a handful (plus
  // those of login and documents, which are not counted against it).
  static constexpr size_t kMaxPeerSubscriptions = 64;
  static constexpr size_t kMaxSubscriptionName = 128;
  // Connections waiting for login, in all and from one address (when
  // MaxConnections is not negative).
  static constexpr size_t kMaxStrangers = 8;
  static constexpr size_t kMaxStrangersPerAddress = 2;
  // A connection waiting this long for its login is the first to make room.
  static constexpr int64_t kStrangerGraceMs = 5000;
  // Milliseconds a connection may stay without login after its banner; 0
  // or less: no limit.
  int LoginTimeoutMs = 30000;
  // The delay before the answer to a connection's first failed login; it
  // doubles with each further one, and the last one closes the connection.
  int FailedLoginDelayMs = 250;
  static constexpr int kMaxFailedLogins = 5;
  // Before login: subscriptions (the desktop peer makes two), the length of
  // their names, and bytes waiting to be written.
  static constexpr size_t kMaxSubscriptionsBeforeLogin = 4;
  static constexpr size_t kMaxNameBeforeLogin = 128;
  size_t MaxQueuedBeforeLogin = 1024 * 1024;
  // Relay lines held back for a session while its document body goes out.
  size_t MaxHeldOutput = 256u * 1024 * 1024;
  // Fair flow: once a reader has more than this many bytes waiting for it
  // (to be written, or held behind a body), the session whose line put them
  // there stops being read until less than half of it waits, so that a
  // peer sending as fast as it can slows only itself. A reader that writes
  // nothing out for kStallMs while others wait for it holds them no longer:
  // the limits against peers that stop reading apply to it as before.
  size_t MaxReaderBacklog = 4u * 1024 * 1024;
  static constexpr int kStallMs = 2000;
  // Input with complete lines that may wait to be taken before the session is no longer read.
  static constexpr size_t kHeldInputBytes = 1024 * 1024;
  // The largest document served: its file's size, and what its live copy
  // may grow to (line texts with one line end each, and notes).
  size_t MaxDocumentSize = 64u * 1024 * 1024;
  // Lines cost memory however short they are: a document may hold one line
  // for every kBytesPerLine bytes of MaxDocumentSize.
  static constexpr size_t kBytesPerLine = 16;
  size_t MaxDocumentLines() const { return MaxDocumentSize / kBytesPerLine; }
  // What the live copies of all documents may cost together: their sizes
  // plus kLiveBytesPerLine for every line. A document that would go past it
  // is not opened, a change that would is refused.
  size_t MaxLiveSize = DefaultMaxLiveSize();
  static constexpr size_t kLiveBytesPerLine = 128;
  // A quarter of the machine's memory, at least 256 MiB.
  static size_t DefaultMaxLiveSize();
  // What the live copies cost now (documents being loaded included).
  size_t LiveSize() const;
  // A document body goes out in slices of this many bytes, the next one
  // once less than kBodyAheadBytes wait to be written.
  static constexpr size_t kBodySliceBytes = 256 * 1024;
  static constexpr size_t kBodyAheadBytes = 1024 * 1024;
  // A live copy is made of at most this many lines or bytes at a time.
  static constexpr size_t kLoadLinesPerStep = 8192;
  static constexpr size_t kLoadBytesPerStep = 1024 * 1024;
  // After a commit that took T ms, the document is not written again for
  // kWriteSpacing * T ms.
  static constexpr int64_t kWriteSpacing = 4;
  // A request waiting for a document's commit goes on when the commit
  // ends; it looks again after this long in any case.
  static constexpr int kCommitWaitMs = 60000;
  // How long the locks of a user whose last connection closed stay theirs,
  // so that the user's program, reconnecting after a drop, finds its lines
  // still held. Afterwards every line they hold is released with the text
  // the live copy holds, and the others are told as by the user's own
  // release. 0: at once; negative: never.
  int LockGraceMs = 120000;
  // Called around every document body sent; either may run the event loop.
  TDocumentSendEvent OnBeforeDocumentSend;
  TDocumentSendEvent OnAfterDocumentSend;
  // Called when a user's commit was refused because the document's file
  // changed on disk since it was read, after the user was told; the
  // sharing window may say so too. It may run the event loop.
  TDocumentSendEvent OnChangedOnDisk;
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
  // does, each line with its own line break; throws what the store throws
  // (EStoreError), and the document then stays changed. A file changed on
  // disk since it was read is not overwritten (EChangedOnDisk, whose Version
  // names what is there now) unless overwriteVersion names that version. The
  // number of lines written; nothing (0) for a document without a live copy.
  size_t CommitDocument(const TGUID& documentID, const std::string& overwriteVersion = std::string());
  // Forgets the live copy of the document, so that the next request reads
  // its file again: after the file changed on disk and the users chose what
  // is on disk. Refused, the reason returned, while a session has the
  // document open or a user holds a line of it (what they hold would be
  // lost), or while it is being read or sent; "" when done, or when there
  // is no live copy.
  std::string ReloadDocument(const TGUID& documentID);
  TSimpleEventServer& EventServer() { return events_; }

 private:
  static constexpr uint8_t kPeerFlags = sesListener | sesMayPublish;
  static constexpr uint8_t kGroupFlags = sesListener | sesMayPublish | sesReceiveOwn;

  void Accept(const std::shared_ptr<TConnection>& connection);
  void Readable(TSESServerSession& session);
  void Disconnected(TSESServerSession& session);
  void Pump(TSESServerSession& session);
  void EnforceInputLimit(TSESServerSession& session);
  void Dispose(TSESServerSession& session);
  void Flush(TSESServerSession& session);
  // Fair flow (see MaxReaderBacklog).
  size_t Backlog(TSESServerSession& reader) const;
  void CheckBacklog(TSESServerSession& reader);
  void Written(TSESServerSession& reader);
  void ReleaseSenders(TSESServerSession& reader);
  void StallCheck(TSESServerSession& reader);
  void StopWaiting(TSESServerSession& sender);
  // Holds the session's lines back for ms milliseconds, then runs the
  // continuation (at once when the connection is gone).
  void Hold(TSESServerSession& session, int ms, TSESServerSession::TPauseEnd then);
  // Closes the connection for a limit it broke; the reason goes to the log.
  void CloseForLimit(TSESServerSession& session, const std::string& reason);
  void CallDocumentHook(const TDocumentSendEvent& hook, const TSESServerSession& session, const TGUID& documentID);
  void Send(TSESServerSession& session, std::string_view line);
  // The relay line of one publication to a logged-in session.
  void SendRelay(TSESServerSession& session, std::string_view eventName, std::string_view payload);
  // Reads the session's connection or not: not while it waits for a reader
  // of its traffic, nor while much of its input waits to be taken.
  void UpdateReading(TSESServerSession& session);
  // Presence notices to a group's members (ServerPresence.cpp).
  void PublishToGroup(const TGUID& groupID, std::string_view kind, std::string_view text);
  void AnnounceJoined(TSESServerSession& session);
  void AnnounceLeft(const TSESServerSession& session);
  void AnnounceCommitted(const TSESServerSession& session, const TGUID& documentID);
  // Publishes on the event to every session subscribed to it, in order.
  void PublishAsServer(const std::string& eventName, const std::vector<std::string>& payloads);
  // Runs f; whatever it throws is reported as an error and goes no further.
  template <typename F>
  void Contained(const TSESServerSession* session, std::string_view what, F&& f) noexcept;
  // How the log names the session's peer: its address, and its user once logged in.
  std::string Who(const TSESServerSession& session) const;

  // Line processing (ServerLines.cpp).
  void ProcessLine(TSESServerSession& session, const std::string& line);
  void StagePublish(TSESServerSession& session, std::string_view line, const TWireFields& fields);
  void Login(TSESServerSession& session, const TWireFields& fields);
  void SyncCommand(TSESServerSession& session, const TWireFields& fields);
  bool SubscribeBeforeLogin(TSESServerSession& session, std::string_view name);
  // Whether the session may subscribe to the name by asking for it: group
  // and document events come only with login and with opening a document.
  bool MaySubscribe(TSESServerSession& session, std::string_view name);
  // Why a publication on the session's own group event is not relayed
  // (the server's notice, a chat line under another name), or "".
  std::string GroupNoticeRefusal(const TSESServerSession& session, const TWireFields& fields);
  // Whether the folder or document lies in the session's group; says so to
  // the log when not.
  bool InOwnGroup(const TSESServerSession& session, const TGUID& id, std::string_view what);
  void CheckLogin(TSESServerSession& session, const TLoginLine& login, bool slowed);
  // Lock grace (ServerLockGrace.cpp): the user's last connection closed, or
  // the user logged in again.
  void UserLeft(const TGUID& user, const std::string& userName);
  void UserCameBack(const TGUID& user);
  void ReleaseLocksOf(const TGUID& user, const std::string& userName);
  size_t MemberCount() const;
  // Closes waiting strangers so that the newcomer fits in their pool.
  void MakeRoomForStranger(const TSESServerSession& newcomer);
  // One document's live copy, its referee, and the line an empty file was given.
  struct TLiveDocument {
    TLiveManager Manager;
    TLiveCopyReferee Referee{Manager};
    TGUID StandIn;
    std::string EventName;  // its braced GUID
    bool Changed = false;   // since it was read or last committed
    bool Written = false;   // committed at least once
    int64_t NextWriteMs = 0;  // a commit waits until then (transport time)
    TLineBreakBook Breaks;  // each line's break in the file
    uint64_t Edits = 0;     // changes of lines taken so far
    std::unique_ptr<TCommitRun> Committing;  // the commit on its way, if any
    bool CommitAgain = false;  // asked for by a peer that left meanwhile: once more after it
  };
  // The live document a line is a change of (its event name names one), or nullptr.
  TLiveDocument* ChangedDocument(std::string_view line);
  void StageDelta(TSESServerSession& session, TLiveDocument& live, const TWireFields& fields);
  // Whether the delta must not even be judged (a line break in its text, or
  // it would make the document too large); says so to the log and, for its
  // size, to the peer.
  bool RefusedDelta(TSESServerSession& session, const TLiveDocument& live, const TMXDelta& delta);
  // The session no longer hears of the document's changes.
  void StopsHearing(const TSESServerSession& session, std::string_view eventName);
  // Commits (ServerCommits.cpp): a commit of a document that is being
  // written waits for that write and then finds, most often, nothing left
  // to write; the committer's lines wait until its commit is done, nobody
  // else's.
  void Commit(TSESServerSession& session, const TGUID& documentID, const std::string& overwriteVersion);
  void StartCommit(TSESServerSession* session, TLiveDocument& live, const TGUID& documentID,
                   const std::string& overwriteVersion);
  void ScheduleCommitStep(const TGUID& documentID);
  void CommitStep(const TGUID& documentID);
  void StartCommitWrite(TLiveDocument& live, const TGUID& documentID);
  void CommitWritten(const TGUID& documentID, std::exception_ptr failure);
  // Ends the commit; its committer's lines go on.
  void EndCommit(TLiveDocument& live, const TGUID& documentID);
  // Waits for a commit's write on its way and takes its end now (the
  // loop is not back before the caller needs the file); a commit not yet
  // writing is dropped, its committer's lines go on.
  void SettleCommit(const TGUID& documentID);
  // A request that must not run while the document is being written waits
  // until the commit ends, then runs; true when it waits. Without then,
  // the session waits for the commit it asked for itself. A session whose
  // connection is gone does not wait.
  bool HoldForCommit(TSESServerSession& session, const TGUID& documentID, const std::string& what,
                     std::function<void()> then);
  TSESServerSession* FindSession(const TGUID& sessionID) const;
  // "SYNC", "DOCUMENTS", "RELOAD": ReloadDocument for the session, whose own
  // opening of the document and own locks do not stand in the way (ServerReload.cpp).
  void Reload(TSESServerSession& session, const TGUID& documentID);
  std::string DropLiveCopy(const TGUID& documentID, const TSESServerSession* asking);
  void CreateDocument(TSESServerSession& session, const TSyncDocumentNameLine& request);
  void RenameDocument(TSESServerSession& session, const TSyncDocumentNameLine& request);
  void DeleteDocument(TSESServerSession& session, const TGUID& documentID);
  // The names of the users whose sessions have the document open or are
  // opening it, each once, in alphabetical order.
  std::vector<std::string> UsersWithDocumentOpen(const TGUID& documentID) const;
  void FolderListing(TSESServerSession& session, const TIdField& folder);
  TLiveDocument* FindLive(const TGUID& documentID) const;

  // Opening documents (ServerDocuments.cpp): the live copy is made once,
  // its file read a piece at a time and its lines added a batch at a time;
  // the sessions that asked for it meanwhile wait with their lines held
  // back, then each gets its body.
  struct TDocumentLoad {
    std::unique_ptr<TDocumentLinesReader> Reader;  // until the file is read
    std::unique_ptr<TLiveDocument> Document;
    std::vector<std::string> Lines;  // once read, added from the first on
    std::vector<ELineBreak> Breaks;  // the break each line ended in
    size_t Next = 0;                 // the first line not added yet
    size_t Cost = 0;                 // of the lines read, as LiveSize counts it
    TGUID Last;                      // the last line added
    std::vector<std::pair<TSESServerSession*, TIdField>> Waiting;
    TScheduled Step;
  };
  void DocumentRequest(TSESServerSession& session, const TIdField& document);
  // Opens the file to make its live copy; false (and the peer told) when
  // the document is too large.
  bool StartLoad(TSESServerSession& session, const TGUID& documentID);
  bool LoadStep(const TGUID& documentID);
  void ScheduleLoadStep(const TGUID& documentID);
  // Makes the copy live and serves those who waited for it, but the requester.
  TLiveDocument& FinishLoad(const TGUID& documentID, TSESServerSession* requester);
  void FailLoad(const TGUID& documentID, const std::exception& failure);
  void DropLoad(const TGUID& documentID);
  void StopAwaiting(TSESServerSession& session);
  // The before-send hook, the document's subscription and its body.
  void ServeDocument(TSESServerSession& session, const TIdField& document, TLiveDocument& live);
  void SendBody(TSESServerSession& session, const TIdField& document, TLiveDocument& live);
  void ContinueBody(TSESServerSession& session);
  void ScheduleBodyStep(TSESServerSession& session, int delayMs);
  void AbandonBody(TSESServerSession& session);
  void PauseAfterBody(TSESServerSession& session, const TGUID& documentID);

  TTransport& transport_;
  TMerovixFileSystem& fileSystem_;
  TMerovixAuthentication& authentication_;
  TSimpleEventServer events_;
  std::unordered_map<TGUID, std::unique_ptr<TLiveDocument>> liveDocuments_;  // owns what managers_ lists
  TMerovixManagerList managers_;
  std::vector<std::string> openDocuments_;  // braced GUIDs, in step with managers_
  std::unordered_map<TGUID, std::unique_ptr<TDocumentLoad>> loads_;  // live copies being made
  std::vector<std::string> loggedIn_;       // braced GUIDs of logged-in user ids
  std::unordered_map<TGUID, TScheduled> lockGrace_;  // users gone whose locks still stand
  TLoginThrottle throttle_;
  TConnectionRates connectionRates_;  // which addresses connect often (who leaves the pool first)
  uint64_t accepted_ = 0;                   // connections accepted so far
  std::map<TSESServerSession*, std::unique_ptr<TSESServerSession>> sessions_;
  std::unique_ptr<TServerSocket> listener_;  // after the sessions: closed first when the server goes
  bool active_ = false;
  TSESServerSession* reading_ = nullptr;  // whose line is being carried out
  std::string relayLine_;  // SendRelay's line, kept so that its room is reused
};

// Nothing may escape a transport notification: whatever failed affects only
// the connection it came from, is reported, and the server keeps serving.
template <typename F>
void TMerovixServer::Contained(const TSESServerSession* session, std::string_view what, F&& f) noexcept {
  std::string reason;
  try {
    f();
    return;
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
    reason = "an unknown error";
  }
  try {
    Log.Error((session ? Who(*session) + ": " : std::string()) + std::string(what) + " failed: " + reason);
  } catch (...) {
  }
}

}  // namespace merovix
