/*
 * Queues publications in a deque guarded by a recursive mutex and keeps a running total of payload
 * and event-name bytes, so the owning session can drain messages oldest first. Deliver adds a
 * message and notifies outside the lock, and TakeFirst subtracts exactly what Deliver added.
 */
#include "protocol/SESBuffer.h"

namespace merovix {

TSESBuffer::~TSESBuffer() {
  std::lock_guard guard(lock_);
  queue_.clear();
  bytes_ = 0;
}

void TSESBuffer::Deliver(TSESEvent& /*event*/, std::string_view publisherId, std::string_view eventName,
                         std::string_view payload) {
  {
    std::lock_guard guard(lock_);
    queue_.push_back(TSESBuffMsg{std::string(payload), std::string(eventName), std::string(publisherId)});
    // The publisher ID is not counted: a 5-byte payload named "abc" adds 8, and TakeFirst later
    // subtracts the same 8.
    bytes_ += payload.size() + eventName.size();
  }
  if (OnMessage) {
    // A copy, so that the handler may replace OnMessage while it runs.
    auto notify = OnMessage;
    notify(*this);
  }
}

bool TSESBuffer::HasMessages() const {
  std::lock_guard guard(lock_);
  return !queue_.empty();
}

std::optional<TSESBuffMsg> TSESBuffer::TakeFirst() {
  std::lock_guard guard(lock_);
  if (queue_.empty()) return std::nullopt;
  // The message is moved out before pop_front destroys the front element.
  std::optional<TSESBuffMsg> first(std::move(queue_.front()));
  queue_.pop_front();
  bytes_ -= first->Payload.size() + first->EventName.size();
  return first;
}

size_t TSESBuffer::Count() const {
  std::lock_guard guard(lock_);
  return queue_.size();
}

size_t TSESBuffer::Bytes() const {
  std::lock_guard guard(lock_);
  return bytes_;
}

TSESHandler TSESBuffer::Handler() {
  return [this](TSESEvent& event, std::string_view publisherId, std::string_view eventName,
                std::string_view payload) { Deliver(event, publisherId, eventName, payload); };
}

}  // namespace merovix
