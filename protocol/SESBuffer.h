#pragma once
// A server session's output queue: its subscriptions deliver publications
// into it, and the session takes them out to write relay lines.
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/SimpleEventServer.h"

namespace merovix {

// One queued delivery.
struct TSESBuffMsg {
  std::string Payload;
  std::string EventName;  // spelled as at the event's creation
  std::string PublisherID;
};

class TSESBuffer {
 public:
  TSESBuffer() = default;
  virtual ~TSESBuffer();
  TSESBuffer(const TSESBuffer&) = delete;
  TSESBuffer& operator=(const TSESBuffer&) = delete;

  // Queues the publication, then calls OnMessage (outside the buffer's lock).
  void Deliver(TSESEvent& event, std::string_view publisherId, std::string_view eventName,
               std::string_view payload);
  bool HasMessages() const;
  // The oldest message, now the caller's; nullopt when the queue is empty.
  std::optional<TSESBuffMsg> TakeFirst();
  size_t Count() const;
  // Bytes of the payloads and event names queued.
  size_t Bytes() const;

  // A subscriber handler that delivers into this buffer. The buffer must
  // outlive the subscription: unsubscribe before freeing the buffer.
  TSESHandler Handler();

  // Called after each delivery with this buffer.
  std::function<void(TSESBuffer&)> OnMessage;

 private:
  mutable std::recursive_mutex lock_;
  std::deque<TSESBuffMsg> queue_;  // oldest first
  size_t bytes_ = 0;
};

}  // namespace merovix
