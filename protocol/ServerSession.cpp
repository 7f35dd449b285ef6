#include "protocol/ServerSession.h"

#include <algorithm>

namespace merovix {

TSESServerSession::TSESServerSession(std::shared_ptr<TConnection> connection)
    : SessionID(NewGUID()), connection_(std::move(connection)) {
  output_.OnMessage = [this](TSESBuffer&) {
    if (OnOutput) OnOutput(*this);
  };
}

TSESServerSession::~TSESServerSession() { resume_.Cancel(); }

namespace {

// Event names compare without regard to ASCII case. Every line a peer
// publishes is looked up here, so no copies are made.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

const std::string* TSESServerSession::FindSubscription(std::string_view eventName) const {
  for (const TSubscription& s : subscriptions_)
    if (SameName(s.EventName, eventName)) return &s.SubscriberID;
  return nullptr;
}

bool TSESServerSession::Subscribe(TSimpleEventServer& events, std::string_view eventName, uint8_t flags) {
  if (FindSubscription(eventName)) return false;
  TSESEvent& event = events.FindEvent(eventName);
  TSESSubscriber* subscriber = event.AddSubscriber(flags, 0);
  subscriber->Handler = output_.Handler();
  subscriptions_.push_back({std::string(eventName), subscriber->ID});
  return true;
}

bool TSESServerSession::Unsubscribe(TSimpleEventServer& events, std::string_view eventName) {
  auto it = std::find_if(subscriptions_.begin(), subscriptions_.end(),
                         [&](const TSubscription& s) { return SameName(s.EventName, eventName); });
  if (it == subscriptions_.end()) return false;
  const TSubscription gone = std::move(*it);
  subscriptions_.erase(it);
  events.FindEvent(gone.EventName).UnSubscribe(gone.SubscriberID);
  // Names nobody listens to any more (every session's own id, say) go too.
  events.ReleaseEvent(gone.EventName);
  return true;
}

void TSESServerSession::UnsubscribeAll(TSimpleEventServer& events) {
  std::vector<TSubscription> all = std::move(subscriptions_);
  subscriptions_.clear();
  for (const TSubscription& s : all) {
    events.FindEvent(s.EventName).UnSubscribe(s.SubscriberID);
    events.ReleaseEvent(s.EventName);
  }
}

}  // namespace merovix
