/*
 * Implements the hub. The server maps upper-cased names to events it owns, each event owns its
 * subscribers in subscription order, and Publish walks them newest first while holding the event's
 * lock. Removal during a publication is deferred: UnSubscribe only marks the subscriber, lookups
 * and counts skip marked ones, and the outermost publication frees them when it ends. ReleaseEvent
 * frees an event only once it has no subscribers and no publication running.
 */
#include "protocol/SimpleEventServer.h"

#include <algorithm>

#include "core/Guid.h"
#include "core/Text.h"

namespace merovix {

// Each subscriber gets its id from a new GUID, so two subscriptions with the same flags and tag
// are still told apart.
TSESSubscriber::TSESSubscriber(uint8_t flags, int32_t tag)
    : Flags(flags), ID(GUIDToString(NewGUID())), Tag(tag) {}

// --- TSESEvent ----------------------------------------------------------------

TSESEvent::TSESEvent(std::string name) : name_(std::move(name)) {}

TSESEvent::~TSESEvent() {
  std::lock_guard guard(lock_);
  subscribers_.clear();
}

TSESSubscriber* TSESEvent::AddSubscriber(uint8_t flags, int32_t tag) {
  std::lock_guard guard(lock_);
  subscribers_.push_back(std::make_unique<TSESSubscriber>(flags, tag));
  return subscribers_.back().get();
}

// The caller holds lock_. Marked subscribers are skipped, so an id unsubscribed during a
// publication is already unknown to Subscriber, to Publish and to a second UnSubscribe.
TSESSubscriber* TSESEvent::FindLocked(std::string_view id) {
  for (auto& s : subscribers_) {
    if (!s->removed_ && s->ID == id) return s.get();
  }
  return nullptr;
}

TSESSubscriber* TSESEvent::Subscriber(std::string_view id) {
  std::lock_guard guard(lock_);
  return FindLocked(id);
}

void TSESEvent::UnSubscribe(std::string_view id) {
  std::lock_guard guard(lock_);
  TSESSubscriber* s = FindLocked(id);
  if (!s) return;
  // Erasing now would shift the indexes the running walk depends on, and could free the subscriber
  // whose handler is on the stack.
  if (walking_ > 0) {
    // A publication is walking the list (maybe inside this very subscriber's
    // handler): mark it and free it once the walk is over.
    s->removed_ = true;
    pendingRemoval_ = true;
    return;
  }
  subscribers_.erase(std::find_if(subscribers_.begin(), subscribers_.end(),
                                  [s](const auto& p) { return p.get() == s; }));
}

void TSESEvent::PurgeRemoved() {
  std::erase_if(subscribers_, [](const auto& p) { return p->removed_; });
  pendingRemoval_ = false;
}

void TSESEvent::Publish(std::string_view publisherId, std::string_view payload) {
  std::lock_guard guard(lock_);
  const TSESSubscriber* publisher = FindLocked(publisherId);
  // An unknown or already removed publisher id, or one without sesMayPublish, delivers nothing and
  // raises no error.
  if (!publisher || !(publisher->Flags & sesMayPublish)) return;
  const bool receiveOwn = (publisher->Flags & sesReceiveOwn) != 0;
  // The id is copied: the publisher may unsubscribe itself from a handler.
  const std::string from(publisher->ID);

  // walking_ counts nested publications. Only the outermost one's exit, when the count drops to 0,
  // purges the marked subscribers. The scope is declared after guard, so the purge runs while
  // lock_ is still held.
  struct WalkScope {
    TSESEvent& event;
    explicit WalkScope(TSESEvent& e) : event(e) { ++event.walking_; }
    ~WalkScope() {
      if (--event.walking_ == 0 && event.pendingRemoval_) event.PurgeRemoved();
    }
  } walk(*this);

  // Walk by index from the newest down: subscribers appended by a handler
  // sit above the start and are not reached, and no removal happens while
  // walking_ is positive, so indexes stay put.
  for (size_t i = subscribers_.size(); i-- > 0;) {
    TSESSubscriber& s = *subscribers_[i];
    if (s.removed_ || !s.Handler) continue;
    if (!receiveOwn && s.ID == from) continue;
    // lock_ is recursive, so a handler running on this thread may publish, subscribe or
    // unsubscribe on this same event.
    s.Handler(*this, from, name_, payload);
  }
}

size_t TSESEvent::SubscriberCount() const {
  std::lock_guard guard(lock_);
  return static_cast<size_t>(std::count_if(subscribers_.begin(), subscribers_.end(),
                                           [](const auto& p) { return !p->removed_; }));
}

// Marked subscribers stay in subscribers_ until purged, so an event with pending removals is not
// Unused.
bool TSESEvent::Unused() const {
  std::lock_guard guard(lock_);
  return subscribers_.empty() && walking_ == 0;
}

// --- TSimpleEventServer -------------------------------------------------------

TSimpleEventServer::~TSimpleEventServer() {
  std::lock_guard guard(lock_);
  byUpperName_.clear();
  for (auto& e : events_) e.reset();  // first to last
  events_.clear();
}

TSESEvent& TSimpleEventServer::FindEvent(std::string_view name) {
  std::lock_guard guard(lock_);
  // Example: "Chat" and later "CHAT" both give key "CHAT" and the same event, whose Name stays
  // "Chat".
  std::string key = UpperASCII(name);
  auto it = byUpperName_.find(key);
  if (it != byUpperName_.end()) return *it->second;
  events_.push_back(std::make_unique<TSESEvent>(std::string(name)));
  TSESEvent* created = events_.back().get();
  byUpperName_.emplace(std::move(key), created);
  return *created;
}

bool TSimpleEventServer::ReleaseEvent(std::string_view name) {
  std::lock_guard guard(lock_);
  auto it = byUpperName_.find(UpperASCII(name));
  // An unknown name is refused, and so is an event that still has subscribers or a publication
  // running; nothing is freed and false is returned.
  if (it == byUpperName_.end() || !it->second->Unused()) return false;
  TSESEvent* event = it->second;
  byUpperName_.erase(it);
  events_.erase(std::find_if(events_.begin(), events_.end(), [event](const auto& e) { return e.get() == event; }));
  return true;
}

size_t TSimpleEventServer::EventCount() const {
  std::lock_guard guard(lock_);
  return events_.size();
}

}  // namespace merovix
