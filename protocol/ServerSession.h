#pragma once
// One accepted connection on the sharing side: its subscriptions in the
// event server, the bytes received but not yet cut into lines, the queue its
// subscriptions deliver into, and who logged in on it. The server
// (MerovixServer.h) drives it; the session only keeps its own books.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Guid.h"
#include "protocol/LineFramer.h"
#include "protocol/SESBuffer.h"
#include "protocol/SimpleEventServer.h"
#include "protocol/Transport.h"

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
  // Runs after every delivery into Output; the server writes the relay lines.
  TSessionEvent OnOutput;

  bool LoggedIn() const { return !UserID.IsNull(); }
  TConnection& Connection() const { return *connection_; }
  const std::shared_ptr<TConnection>& ConnectionPtr() const { return connection_; }
  TSESBuffer& Output() { return output_; }
  TLineFramer& Input() { return input_; }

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

 private:
  friend class TMerovixServer;

  std::vector<TSubscription> subscriptions_;
  TLineFramer input_;
  TSESBuffer output_;
  std::shared_ptr<TConnection> connection_;

  // Line processing state, kept by the server.
  bool processing_ = false;    // the server is taking this session's lines
  bool paused_ = false;        // a document body was sent; lines wait for the pause to end
  bool pauseOver_ = false;     // the pause's timer ran
  bool disconnected_ = false;  // the connection ended; dispose once processing stops
  bool inputClosed_ = false;   // the server closed the connection itself; ignore what is left
  TScheduled resume_;
  TGUID pausedDocument_;  // the document whose after-send hook is due when the pause ends
};

}  // namespace merovix
