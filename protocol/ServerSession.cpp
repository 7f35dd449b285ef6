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

const std::string* TSESServerSession::FindSubscription(std::string_view eventName) const {
  const std::string key = UpperCaseName(eventName);
  for (const TSubscription& s : subscriptions_)
    if (UpperCaseName(s.EventName) == key) return &s.SubscriberID;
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
  const std::string key = UpperCaseName(eventName);
  auto it = std::find_if(subscriptions_.begin(), subscriptions_.end(),
                         [&](const TSubscription& s) { return UpperCaseName(s.EventName) == key; });
  if (it == subscriptions_.end()) return false;
  events.FindEvent(it->EventName).UnSubscribe(it->SubscriberID);
  subscriptions_.erase(it);
  return true;
}

void TSESServerSession::UnsubscribeAll(TSimpleEventServer& events) {
  for (const TSubscription& s : subscriptions_) events.FindEvent(s.EventName).UnSubscribe(s.SubscriberID);
  subscriptions_.clear();
}

}  // namespace merovix
