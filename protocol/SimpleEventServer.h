#pragma once
// In-process publish/subscribe hub. Events are named by strings (looked up
// without regard to case, keeping the spelling of their first use);
// subscribers are identified by a braced GUID made at subscription; a
// publication is a string handed to every qualifying subscriber's handler,
// newest subscriber first. Nothing here knows about sockets or the protocol.
//
// Every object guards its state with its own re-entrant lock. Lock order is
// event, then whatever the handlers lock (a session's buffer); the event
// server's own lock is held only inside FindEvent.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace merovix {

class TSESEvent;

// Subscriber flags.
inline constexpr uint8_t sesListener = 1;    // set on every subscription; nothing tests it
inline constexpr uint8_t sesMayPublish = 2;  // may publish on the event
inline constexpr uint8_t sesReceiveOwn = 4;  // also receives its own publications

// handler(event, publisher id, event name as first spelled, payload)
using TSESHandler = std::function<void(TSESEvent& event, std::string_view publisherId,
                                       std::string_view eventName, std::string_view payload)>;

class TSESSubscriber {
 public:
  TSESSubscriber(uint8_t flags, int32_t tag);

  uint8_t Flags = 0;
  const std::string ID;  // braced GUID, fresh at subscription
  int32_t Tag = 0;
  // Set by the subscriber's owner after AddSubscriber; without it the
  // subscriber receives nothing.
  TSESHandler Handler;

 private:
  friend class TSESEvent;
  bool removed_ = false;  // unsubscribed during a publication; freed when the walk ends
};

class TSESEvent {
 public:
  explicit TSESEvent(std::string name);
  virtual ~TSESEvent();
  TSESEvent(const TSESEvent&) = delete;
  TSESEvent& operator=(const TSESEvent&) = delete;

  // The name exactly as passed when the event was created.
  const std::string& Name() const { return name_; }

  // A new subscriber with a fresh id and no handler, appended. The pointer
  // stays valid until UnSubscribe with its id or the event's destruction.
  TSESSubscriber* AddSubscriber(uint8_t flags, int32_t tag);
  // The subscriber with exactly that id, or nullptr.
  TSESSubscriber* Subscriber(std::string_view id);
  // Removes the subscriber with that id; an unknown id does nothing.
  void UnSubscribe(std::string_view id);
  // Hands the payload to every subscriber but the publisher (the publisher
  // too when it has sesReceiveOwn), newest first. Delivers nothing when the
  // publisher is not a subscriber of this event or lacks sesMayPublish.
  // A handler may publish again, subscribe or unsubscribe: subscribers
  // removed meanwhile get no further calls, ones added meanwhile are not
  // called by the publication already running. A handler's exception
  // propagates after the lock is released.
  void Publish(std::string_view publisherId, std::string_view payload);

  size_t SubscriberCount() const;
  // No subscriber at all (none waiting to be freed either) and no
  // publication running: nothing refers to the event from inside.
  bool Unused() const;

 private:
  TSESSubscriber* FindLocked(std::string_view id);
  void PurgeRemoved();

  mutable std::recursive_mutex lock_;
  const std::string name_;
  std::vector<std::unique_ptr<TSESSubscriber>> subscribers_;  // in order of subscription
  int walking_ = 0;            // publications in progress (nested ones included)
  bool pendingRemoval_ = false;
};

class TSimpleEventServer {
 public:
  TSimpleEventServer() = default;
  virtual ~TSimpleEventServer();
  TSimpleEventServer(const TSimpleEventServer&) = delete;
  TSimpleEventServer& operator=(const TSimpleEventServer&) = delete;

  // The event of that name, compared without regard to case; created with
  // the name spelled as passed when it does not exist yet. Never fails.
  TSESEvent& FindEvent(std::string_view name);

  size_t EventCount() const;
  // Frees the event of that name when it is Unused, so that names nobody
  // listens to any more do not pile up over a long run; a later FindEvent
  // makes a fresh one. True when the event went; references to it are then
  // dangling.
  bool ReleaseEvent(std::string_view name);

 private:
  mutable std::recursive_mutex lock_;
  std::vector<std::unique_ptr<TSESEvent>> events_;           // in order of creation
  std::unordered_map<std::string, TSESEvent*> byUpperName_;
};

}  // namespace merovix
