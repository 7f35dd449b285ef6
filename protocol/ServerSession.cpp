/*
 * Carries out the session's own bookkeeping. Subscriptions deliver into output_, whose message
 * hook calls OnOutput. Received bytes go into the line framer, and NextLine gives a line only
 * while no pause, body, document load, closed input or awaited reader holds lines back. Each
 * scheduled callback is cancelled before it is replaced and again at destruction. WaitFor links
 * sender and reader both ways, but StopWaitingFor clears only the sender's side.
 */
#include "protocol/ServerSession.h"

#include <algorithm>

#include "core/Text.h"

namespace merovix {

TSESServerSession::TSESServerSession(std::shared_ptr<TConnection> connection)
    : SessionID(NewGUID()), connection_(std::move(connection)), peerAddress_(connection_->PeerAddress()) {
  output_.OnMessage = [this](TSESBuffer&) {
    if (OnOutput) OnOutput(*this);
  };
}

// Cancelling here keeps a pending timer from running against a session that no longer exists.
TSESServerSession::~TSESServerSession() { CancelTimers(); }

const std::string* TSESServerSession::FindSubscription(std::string_view eventName) const {
  // A linear scan; with case ignored, "Doc" and "doc" count as one subscription.
  for (const TSubscription& s : subscriptions_)
    if (SameTextIgnoringCase(s.EventName, eventName)) return &s.SubscriberID;
  return nullptr;
}

bool TSESServerSession::Subscribe(TSimpleEventServer& events, std::string_view eventName, uint8_t flags) {
  // A second Subscribe to the same name, in any case, adds nothing and returns false.
  if (FindSubscription(eventName)) return false;
  TSESEvent& event = events.FindEvent(eventName);
  TSESSubscriber* subscriber = event.AddSubscriber(flags, 0);
  subscriber->Handler = output_.Handler();
  subscriptions_.push_back({std::string(eventName), subscriber->ID});
  return true;
}

bool TSESServerSession::Unsubscribe(TSimpleEventServer& events, std::string_view eventName) {
  auto it = std::find_if(subscriptions_.begin(), subscriptions_.end(),
                         [&](const TSubscription& s) { return SameTextIgnoringCase(s.EventName, eventName); });
  if (it == subscriptions_.end()) return false;
  // Moved out first because the iterator is no longer valid once the entry is erased.
  const TSubscription gone = std::move(*it);
  subscriptions_.erase(it);
  events.FindEvent(gone.EventName).UnSubscribe(gone.SubscriberID);
  // Names nobody listens to any more (every session's own id, say) go too.
  events.ReleaseEvent(gone.EventName);
  return true;
}

void TSESServerSession::UnsubscribeAll(TSimpleEventServer& events) {
  // The moved-from vector is cleared because its state after the move is unspecified; this leaves
  // the session with no subscriptions.
  std::vector<TSubscription> all = std::move(subscriptions_);
  subscriptions_.clear();
  for (const TSubscription& s : all) {
    events.FindEvent(s.EventName).UnSubscribe(s.SubscriberID);
    events.ReleaseEvent(s.EventName);
  }
}

void TSESServerSession::Receive(std::string_view bytes) {
  if (!inputClosed_) input_.Append(bytes);
}

void TSESServerSession::Receive(std::string&& bytes) {
  if (!inputClosed_) input_.TakeChunk(std::move(bytes));
}

bool TSESServerSession::NextLine(std::string& line) {
  // While any of these holds, lines stay buffered in the framer and are not lost.
  if (paused_ || body_ || awaitingDocument_ || inputClosed_) return false;
  // Lines that arrived before the end are carried out even so.
  if (!awaitedReaders_.empty() && !disconnected_) return false;
  return input_.NextLine(line);
}

void TSESServerSession::CloseInput() {
  inputClosed_ = true;
  input_.Clear();
}

bool TSESServerSession::BeginProcessing() {
  // A nested call made while lines are already being processed returns false and leaves the work
  // to the running call.
  if (processing_) return false;
  processing_ = true;
  return true;
}

void TSESServerSession::StartPause(TScheduled resume, TPauseEnd end) {
  resume_.Cancel();
  paused_ = true;
  pauseOver_ = false;
  pauseEnd_ = std::move(end);
  resume_ = std::move(resume);
}

std::optional<TSESServerSession::TPauseEnd> TSESServerSession::TakeEndedPause() {
  // The continuation is due once the resume has run or the connection has ended, so a dropped peer
  // does not wait out the whole timer.
  if (!paused_ || (!pauseOver_ && !disconnected_)) return std::nullopt;
  resume_.Cancel();
  paused_ = false;
  pauseOver_ = false;
  // The exchange empties pauseEnd_, so each pause's continuation is handed out at most once.
  return std::exchange(pauseEnd_, TPauseEnd{});
}

void TSESServerSession::StartBody(std::unique_ptr<TSnapshotStream> body, const TGUID& documentID) {
  body_ = std::move(body);
  bodyDocument_ = documentID;
  // A new body starts its back-off from zero.
  BodyWaitMs = 0;
}

void TSESServerSession::ScheduleBodyStep(TScheduled step) {
  bodyStep_.Cancel();
  bodyStep_ = std::move(step);
}

void TSESServerSession::EndBody() {
  bodyStep_.Cancel();
  body_.reset();
}

void TSESServerSession::SetLoginDeadline(TScheduled deadline) {
  loginDeadline_.Cancel();
  loginDeadline_ = std::move(deadline);
}

bool TSESServerSession::WaitFor(TSESServerSession& reader) {
  // A duplicate returns false, so each reader appears at most once in awaitedReaders_.
  if (std::find(awaitedReaders_.begin(), awaitedReaders_.end(), &reader) != awaitedReaders_.end()) return false;
  awaitedReaders_.push_back(&reader);
  reader.waitingSenders_.push_back(this);
  return true;
}

bool TSESServerSession::StopWaitingFor(const TSESServerSession& reader) {
  std::erase(awaitedReaders_, &reader);
  return awaitedReaders_.empty();
}

void TSESServerSession::ScheduleResume(TScheduled resume) {
  resumeStep_.Cancel();
  resumeStep_ = std::move(resume);
}

void TSESServerSession::ScheduleStallCheck(TScheduled check) {
  stallCheck_.Cancel();
  stallCheck_ = std::move(check);
}

void TSESServerSession::CancelTimers() {
  resumeStep_.Cancel();
  stallCheck_.Cancel();
  resume_.Cancel();
  bodyStep_.Cancel();
  loginDeadline_.Cancel();
}

}  // namespace merovix
