#pragma once
// One accepted connection on the sharing side: its subscriptions in the
// event server, the bytes received but not yet cut into lines, the queue its
// subscriptions deliver into, who logged in on it (and how often it failed
// to), and where it stands in taking its lines (a document body on its way,
// paused, closed for input, gone).
// The server (MerovixServer.h) drives it through the operations below; the
// session keeps its own books.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Guid.h"
#include "protocol/SESBuffer.h"
#include "protocol/SimpleEventServer.h"
#include "protocol/SnapshotStream.h"
#include "protocol/Transport.h"
#include "wire/LineFramer.h"

namespace merovix {

class TSESServerSession;

using TSessionEvent = std::function<void(TSESServerSession& session)>;

class TSESServerSession {
 public:
  // One subscription held in the event server.
  struct TSubscription {
    std::string EventName;     // as the session named it
    std::string SubscriberID;  // the subscriber's braced GUID
  };

  explicit TSESServerSession(std::shared_ptr<TConnection> connection);
  ~TSESServerSession();
  TSESServerSession(const TSESServerSession&) = delete;
  TSESServerSession& operator=(const TSESServerSession&) = delete;

  const TGUID SessionID;  // fresh for every session
  TGUID UserID;           // null until a login succeeds
  TGUID GroupID;          // null until a login succeeds
  std::string UserName;   // the account's name once logged in, for the log
  uint64_t AcceptOrder = 0;  // rises with every connection the server accepts
  int64_t AcceptedMs = 0;    // when it was accepted (transport time)
  // Runs after every delivery into Output; the server writes the relay lines.
  TSessionEvent OnOutput;

  bool LoggedIn() const { return !UserID.IsNull(); }
  TConnection& Connection() const { return *connection_; }
  TSESBuffer& Output() { return output_; }
  // The peer's address as the connection gave it at accept, for the log.
  const std::string& PeerAddress() const { return peerAddress_; }

  // ---- Subscriptions
  // The subscriber id held for that event name (compared without regard to
  // case), or nullptr.
  const std::string* FindSubscription(std::string_view eventName) const;
  // Adds a subscriber with the flags to the event, delivering into Output,
  // unless the session already holds a subscription to that name. True when
  // one was added.
  bool Subscribe(TSimpleEventServer& events, std::string_view eventName, uint8_t flags);
  // Drops the session's subscription to that name, if it holds one.
  bool Unsubscribe(TSimpleEventServer& events, std::string_view eventName);
  // Drops every subscription; the session must do so before it goes away.
  void UnsubscribeAll(TSimpleEventServer& events);
  const std::vector<TSubscription>& Subscriptions() const { return subscriptions_; }

  // ---- Received lines
  // Adds received bytes; dropped once the input is closed.
  void Receive(std::string_view bytes);
  void Receive(std::string&& bytes);
  // The next complete line; false when none is buffered, while a pause, a
  // body or a document being loaded holds the lines back, and once the
  // input is closed.
  bool NextLine(std::string& line);
  // Bytes received that do not yet form a complete line.
  size_t PendingBytes() const { return input_.PendingBytes(); }
  // Whether those bytes hold a complete line (a scan of them: for the rare
  // times much is pending).
  bool HasCompleteLine() const { return input_.Pending().find("\r\n") != std::string_view::npos; }
  // The server closed the connection itself: what is buffered and what
  // still arrives is dropped.
  void CloseInput();
  bool InputClosed() const { return inputClosed_; }

  // ---- Taking lines. Hooks may run the event loop, so notifications for
  // the session can arrive while its lines are being processed; the nested
  // call leaves the work to the one already running.
  // False when the session's lines are already being processed.
  bool BeginProcessing();
  void EndProcessing() { processing_ = false; }

  // ---- The connection ended; the session goes once processing stops.
  void MarkDisconnected() { disconnected_ = true; }
  bool Disconnected() const { return disconnected_; }

  // ---- Holding the session's lines back for a while: after a document
  // body, before the answer to a failed login. The lines wait until the
  // scheduled resume runs or the connection ends; then the continuation is
  // due (described by What, for the log).
  struct TPauseEnd {
    std::string What;
    std::function<void()> Then;
  };
  void StartPause(TScheduled resume, TPauseEnd end);
  // The scheduled resume ran.
  void EndPause() { pauseOver_ = true; }
  // Once the pause has ended, its continuation; the session then takes
  // lines again. nullopt otherwise.
  std::optional<TPauseEnd> TakeEndedPause();

  // ---- A document body on its way, a slice at a time: the session's lines
  // wait and the relay lines for it are held back until the body is written.
  void StartBody(std::unique_ptr<TSnapshotStream> body, const TGUID& documentID);
  // The body still to be written, or nullptr.
  TSnapshotStream* Body() const { return body_.get(); }
  const TGUID& BodyDocument() const { return bodyDocument_; }
  // The next slice is scheduled with this.
  void ScheduleBodyStep(TScheduled step);
  void EndBody();
  // How long the body last waited for the peer to read; doubles while the
  // peer reads nothing, back to nothing once it does.
  int BodyWaitMs = 0;

  // ---- Waiting for a document's live copy to be made: lines are held back.
  void AwaitDocument(bool waiting) { awaitingDocument_ = waiting; }
  bool AwaitingDocument() const { return awaitingDocument_; }

  // ---- Fair flow: a session whose lines fill another's queue faster than
  // that peer reads waits (its lines and its connection's input) until the
  // queue has drained.
  // This session's lines wait for the reader's queue; true when it did not
  // wait for that reader yet.
  bool WaitFor(TSESServerSession& reader);
  // The reader drained its queue (or went away): this session no longer
  // waits for it. True when it now waits for nobody.
  bool StopWaitingFor(const TSESServerSession& reader);
  bool Waiting() const { return !awaitedReaders_.empty(); }
  const std::vector<TSESServerSession*>& AwaitedReaders() const { return awaitedReaders_; }
  // The sessions that wait for this one's queue to drain; taken by the caller.
  std::vector<TSESServerSession*>& WaitingSenders() { return waitingSenders_; }
  // The waiting session's lines are taken again by this.
  void ScheduleResume(TScheduled resume);
  // Counts the times the connection wrote bytes out; a reader whose count
  // stands still while others wait for it does not read.
  uint64_t Writes = 0;
  uint64_t WritesAtStallCheck = 0;
  // The peer read nothing for a while although others waited for it: the
  // others no longer wait for it (the transport's own limit on what may
  // wait for a peer then applies) until its queue drains again.
  bool NotReading = false;
  void ScheduleStallCheck(TScheduled check);
  bool StallCheckPending() const { return stallCheck_.Pending(); }
  void CancelStallCheck() { stallCheck_.Cancel(); }

  // ---- Logins.
  int FailedLogins = 0;
  // Closes the connection if nobody has logged in on it by then.
  void SetLoginDeadline(TScheduled deadline);
  void CancelLoginDeadline() { loginDeadline_.Cancel(); }

  // Stops every scheduled callback; the session is going away.
  void CancelTimers();

 private:
  std::vector<TSubscription> subscriptions_;
  TLineFramer input_;
  TSESBuffer output_;
  std::shared_ptr<TConnection> connection_;
  std::string peerAddress_;

  bool processing_ = false;    // the server is taking this session's lines
  bool paused_ = false;        // lines wait for the pause to end
  bool pauseOver_ = false;     // the pause's timer ran
  bool disconnected_ = false;  // the connection ended
  bool inputClosed_ = false;   // the server closed the connection itself
  bool awaitingDocument_ = false;
  TScheduled resume_;
  TPauseEnd pauseEnd_;         // due when the pause ends
  std::unique_ptr<TSnapshotStream> body_;
  TGUID bodyDocument_;
  TScheduled bodyStep_;
  TScheduled loginDeadline_;
  std::vector<TSESServerSession*> awaitedReaders_;  // whose queues this session's lines wait for
  std::vector<TSESServerSession*> waitingSenders_;  // who waits for this session's queue
  TScheduled resumeStep_;
  TScheduled stallCheck_;
};

}  // namespace merovix
