/*
 * Simulates listeners, connections and timers over one Impl shared by every socket the transport
 * makes. Each notification is a closure posted on one queue and tagged with its connection. Timers
 * wait in a separate list and are picked by due time, then by the order they were scheduled. A
 * connect attempt is itself a queued event: when it runs, it finds the listener by port, makes the
 * accepted end and links the two ends with weak pointers. It queues the client's connected notice
 * before calling the listener's accept handler. Sends become chunks queued to the peer, and a
 * close queues the peer's end behind them. RunPending, Advance and the single-step functions drain
 * the queue under the test's control.
 */
#include "protocol/MemoryTransport.h"

#include <algorithm>
#include <deque>
#include <map>
#include <stdexcept>
#include <vector>

namespace merovix {

class TMemoryServerSocket;

struct TMemoryTransport::Impl {
  struct Timer {
    int64_t due;
    // The order breaks ties between timers due in the same millisecond, so that they run in
    // scheduling order.
    uint64_t order;
    // Shared with the TScheduled handle: RunTimer reads cancelled and sets done before the
    // callback.
    std::shared_ptr<TScheduled::State> state;
    std::function<void()> callback;
  };

  // Each notification belongs to the connection it is delivered to (or that
  // an attempt is made for); RunNextOf takes one connection's in order.
  struct Event {
    // Used only as an identity by RunNextOf and WaitingConnections; it is never dereferenced
    // there.
    const TConnection* channel;
    bool accepted;  // the channel is a connection a listener accepted
    std::function<void()> run;
  };
  std::deque<Event> queue;
  std::vector<Timer> timers;
  // A socket removes its entry only while the entry still names that socket.
  std::map<uint16_t, TMemoryServerSocket*> listeners;
  int64_t now = 0;
  uint64_t timerOrder = 0;
  // 0 keeps sends whole.
  size_t chunkSize = 0;
  // Ports are handed out from 49152 to 65535, wrapping around.
  uint16_t nextEphemeralPort = 49152;
  // This counter only grows, so each accepted end reports a distinct client address.
  uint64_t nextClientPort = 40000;  // for the addresses the connections report

  template <typename Connection>
  void Post(const Connection* channel, std::function<void()> event) {
    // Accepted is read when the event is posted.
    queue.push_back({channel, channel->Accepted(), std::move(event)});
  }

  // Index of the earliest timer due at or before the limit, or -1.
  ptrdiff_t EarliestDue(int64_t limit) const {
    ptrdiff_t best = -1;
    for (size_t i = 0; i < timers.size(); ++i) {
      const Timer& t = timers[i];
      if (t.due > limit) continue;
      // With timers due at 5 (order 3) and 5 (order 1) and a limit of 10, the one with order 1 is
      // picked.
      if (best < 0 || t.due < timers[best].due || (t.due == timers[best].due && t.order < timers[best].order))
        best = static_cast<ptrdiff_t>(i);
    }
    return best;
  }

  void RunTimer(size_t index) {
    // The timer is moved out and erased before its callback runs, so a callback that schedules
    // more timers cannot disturb it. A cancelled timer is removed without running.
    Timer timer = std::move(timers[index]);
    timers.erase(timers.begin() + static_cast<ptrdiff_t>(index));
    if (timer.state->cancelled) return;
    timer.state->done = true;
    timer.callback();
  }
};

namespace {

bool IsLocalHost(const std::string& host) {
  return host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "0.0.0.0";
}

}  // namespace

class TMemoryConnection final : public TConnection, public std::enable_shared_from_this<TMemoryConnection> {
 public:
  // The states run Connecting, Connected, Closing, Ended; an attempt goes from Connecting straight
  // to Ended when it fails or is closed.
  enum class EState { Connecting, Connected, Closing, Ended };

  // Only listener ends are given a server, so accepted_ tells the two kinds apart.
  TMemoryConnection(TMemoryTransport::Impl* transport, EState state, TMemoryServerSocket* server)
      : transport_(transport), state_(state), server_(server), accepted_(server != nullptr) {}
  // The owner let go: the peer still reads what was sent (already on its
  // way), then hears of the end; this end tells no one.
  ~TMemoryConnection() override {
    // A Closing end has already queued PeerClosed in Close, so only a Connected end tells the peer
    // here.
    if (state_ != EState::Connected) return;
    // The closure holds the peer alive until its event runs.
    if (auto peer = peer_.lock()) transport_->Post(peer.get(), [peer] { peer->PeerClosed(); });
  }

  void Send(std::string_view bytes) override {
    if (state_ != EState::Connected || bytes.empty()) return;
    auto peer = peer_.lock();
    if (!peer) return;
    // With a chunk size of 0, the step is the whole length, giving one chunk.
    const size_t step = transport_->chunkSize ? transport_->chunkSize : bytes.size();
    for (size_t at = 0; at < bytes.size(); at += step) {
      std::string chunk(bytes.substr(at, step));
      *inFlight_ += chunk.size();
      // The sender is captured weakly so that queued chunks do not keep it alive; OnWritten fires
      // only while the sender is still connected.
      transport_->Post(peer.get(), [peer, self = weak_from_this(), inFlight = inFlight_, chunk = std::move(chunk)] {
        *inFlight -= chunk.size();
        peer->Arrive(chunk);
        if (auto sender = self.lock(); sender && sender->state_ == EState::Connected)
          if (auto notify = sender->OnWritten) notify();
      });
    }
  }

  // What was sent and has not reached the peer yet.
  size_t QueuedBytes() const override { return state_ == EState::Connected ? *inFlight_ : 0; }

  std::string Receive() override {
    std::string taken;
    // The swap empties the inbox and hands over everything at once.
    taken.swap(inbox_);
    return taken;
  }

  void PauseReading(bool paused) override {
    if (readPaused_ == paused) return;
    readPaused_ = paused;
    // Resuming with bytes already held queues a readable notice, so it runs in queue order. The
    // notice checks again when it runs, because the state may have changed meanwhile.
    if (paused || state_ != EState::Connected || inbox_.empty()) return;
    transport_->Post(this, [self = shared_from_this()] {
      if (self->state_ != EState::Connected || self->readPaused_ || self->inbox_.empty()) return;
      if (auto notify = self->OnReadable) notify();
    });
  }

  void Close() override;
  bool Connected() const override { return state_ == EState::Connected; }
  std::string PeerAddress() const override { return peerAddress_; }

  void SetPeer(const std::shared_ptr<TMemoryConnection>& peer, std::string address) {
    peer_ = peer;
    peerAddress_ = std::move(address);
  }
  void MarkConnected() { state_ = EState::Connected; }
  bool IsConnecting() const { return state_ == EState::Connecting; }
  bool Accepted() const { return accepted_; }

  void NotifyConnected() {
    if (state_ != EState::Connected) return;
    if (auto notify = OnConnected) notify();
  }

  void Fail(TSocketError code, const std::string& message) {
    // Only an attempt still in progress can fail; a closed attempt stays silent.
    if (state_ != EState::Connecting) return;
    state_ = EState::Ended;
    NotifyFailedAttempt(code, message);
  }

  void Arrive(const std::string& chunk) {
    if (state_ != EState::Connected) return;
    inbox_ += chunk;
    // While paused, bytes gather in the inbox until PauseReading(false) or PeerClosed hands them
    // over.
    if (readPaused_) return;
    if (auto notify = OnReadable) notify();
  }

  void PeerClosed() {
    if (state_ != EState::Connected) return;
    // Bytes held back while reading was paused are handed over before the end.
    if (readPaused_ && !inbox_.empty()) {
      if (auto notify = OnReadable) notify();
      // OnReadable may have closed this end.
      if (state_ != EState::Connected) return;
    }
    // The peer's end is finished at once, not queued.
    state_ = EState::Closing;
    FinishDisconnect();
  }

  void Abandon() {
    // server_ is cleared first, so that the Forget in FinishDisconnect never reaches the server
    // being destroyed. With the callbacks cleared, no owner hears the end. Close still queues
    // PeerClosed for the peer, and forcing Ended makes the queued FinishDisconnect do nothing.
    server_ = nullptr;
    ClearCallbacks();
    if (state_ == EState::Connected) {
      Close();
    }
    state_ = EState::Ended;
  }

  void DetachServer() { server_ = nullptr; }

 private:
  void FinishDisconnect();

  TMemoryTransport::Impl* transport_;
  std::weak_ptr<TMemoryConnection> peer_;
  EState state_;
  TMemoryServerSocket* server_;
  const bool accepted_;
  std::string inbox_;
  std::string peerAddress_;
  bool readPaused_ = false;
  // What was sent but not yet delivered.
  std::shared_ptr<size_t> inFlight_ = std::make_shared<size_t>(0);
};

class TMemoryServerSocket final : public TServerSocket {
 public:
  explicit TMemoryServerSocket(TMemoryTransport::Impl* transport) : transport_(transport) {}

  ~TMemoryServerSocket() override {
    // Stopping first keeps new attempts from finding this listener.
    StopListening();
    // Moved out, so connections_ is empty while each end is abandoned.
    auto connections = std::move(connections_);
    for (auto& c : connections) c->Abandon();
  }

  void Listen(uint16_t port) override {
    StopListening();
    if (port == 0) {
      // 16384 is the size of the 49152 to 65535 range. Each try advances nextEphemeralPort, so the
      // next search goes on from where this one stopped.
      for (int tries = 0; tries < 16384; ++tries) {
        uint16_t candidate = transport_->nextEphemeralPort;
        transport_->nextEphemeralPort = candidate == 65535 ? 49152 : static_cast<uint16_t>(candidate + 1);
        if (!transport_->listeners.count(candidate)) {
          port = candidate;
          break;
        }
      }
      // A port still at 0 means every port in the range is taken.
      if (port == 0) throw ETransportError("No free port.");
    } else if (transport_->listeners.count(port)) {
      throw ETransportError("The bound address is already in use");
    }
    transport_->listeners[port] = this;
    port_ = port;
  }

  void Close() override {
    StopListening();
    auto connections = connections_;
    // Each end's disconnect notice and its removal from connections_ come later, when their queued
    // events run.
    for (auto& c : connections) c->Close();
  }

  bool Active() const override { return port_ != 0; }
  uint16_t Port() const override { return port_; }
  size_t ConnectionCount() const override {
    // Closing ends stay listed until FinishDisconnect, but are not counted.
    return static_cast<size_t>(std::count_if(connections_.begin(), connections_.end(),
                                             [](const auto& c) { return c->Connected(); }));
  }

  void Accept(const std::shared_ptr<TMemoryConnection>& connection) {
    connections_.push_back(connection);
    // The accepted end is already Connected, so the handler can send at once; the client's
    // connected notice was queued first.
    if (auto notify = OnClientConnected) notify(connection);
  }

  void Forget(TMemoryConnection* connection) {
    std::erase_if(connections_, [connection](const auto& c) { return c.get() == connection; });
  }

 private:
  void StopListening() {
    if (port_ == 0) return;
    auto it = transport_->listeners.find(port_);
    if (it != transport_->listeners.end() && it->second == this) transport_->listeners.erase(it);
    port_ = 0;
  }

  TMemoryTransport::Impl* transport_;
  uint16_t port_ = 0;
  std::vector<std::shared_ptr<TMemoryConnection>> connections_;
};

void TMemoryConnection::Close() {
  if (state_ == EState::Connecting) {
    // The queued attempt then sees the end is no longer connecting and does nothing; no failure is
    // reported.
    state_ = EState::Ended;
    ClearCallbacks();
    return;
  }
  if (state_ != EState::Connected) return;
  state_ = EState::Closing;
  // Unread bytes are dropped.
  inbox_.clear();
  if (auto peer = peer_.lock()) {
    // Queued after every byte this end sent, so the peer reads them first.
    transport_->Post(peer.get(), [peer] { peer->PeerClosed(); });
  }
  // This end's own disconnect notice is queued after the peer's end, not run inside Close.
  transport_->Post(this, [self = shared_from_this()] { self->FinishDisconnect(); });
}

void TMemoryConnection::FinishDisconnect() {
  // Guards against a second run, and against an end that Abandon forced to Ended.
  if (state_ != EState::Closing) return;
  state_ = EState::Ended;
  // Forget may drop the listener's shared_ptr, the last one held, while this function still runs.
  auto keep = shared_from_this();
  NotifyDisconnected();
  if (server_) {
    TMemoryServerSocket* server = server_;
    server_ = nullptr;
    server->Forget(this);
  }
}

// --- TMemoryTransport ---------------------------------------------------------

TMemoryTransport::TMemoryTransport() : impl_(std::make_unique<Impl>()) {}
TMemoryTransport::~TMemoryTransport() = default;

std::unique_ptr<TServerSocket> TMemoryTransport::CreateServer() {
  // Servers and connections keep a raw pointer to Impl, which is released with the transport.
  return std::make_unique<TMemoryServerSocket>(impl_.get());
}

std::shared_ptr<TConnection> TMemoryTransport::Connect(const std::string& host, uint16_t port) {
  auto client = std::make_shared<TMemoryConnection>(impl_.get(), TMemoryConnection::EState::Connecting, nullptr);
  Impl* impl = impl_.get();
  // The attempt is an event tagged with the client, so tests can interleave it with others; the
  // closure keeps the client alive.
  impl->Post(client.get(), [impl, client, host, port] {
    if (!client->IsConnecting()) return;  // closed before the attempt ran
    if (!IsLocalHost(host)) {
      client->Fail(TSocketError::HostNotFound, "Host not found");
      return;
    }
    auto it = impl->listeners.find(port);
    if (it == impl->listeners.end()) {
      client->Fail(TSocketError::ConnectionRefused, "Connection refused");
      return;
    }
    TMemoryServerSocket* server = it->second;
    auto accepted = std::make_shared<TMemoryConnection>(impl, TMemoryConnection::EState::Connected, server);
    // Each client gets a port of its own, as it would from the system.
    const std::string clientPort = std::to_string(impl->nextClientPort++);
    client->SetPeer(accepted, "127.0.0.1:" + std::to_string(port));
    accepted->SetPeer(client, "127.0.0.1:" + clientPort);
    client->MarkConnected();
    // The client hears of the connection before any byte the server's
    // accept handler sends can reach it.
    impl->Post(client.get(), [client] { client->NotifyConnected(); });
    server->Accept(accepted);
  });
  return client;
}

TScheduled TMemoryTransport::Schedule(int delayMs, std::function<void()> callback) {
  auto state = std::make_shared<TScheduled::State>();
  // A negative delay counts as 0, measured from the current clock.
  impl_->timers.push_back(Impl::Timer{impl_->now + std::max(delayMs, 0), impl_->timerOrder++, state,
                                      std::move(callback)});
  return TScheduled(state);
}

int64_t TMemoryTransport::NowMs() const { return impl_->now; }

size_t TMemoryTransport::RunPending() {
  // A bound on the steps, so that a test whose callbacks keep causing each
  // other fails instead of hanging.
  constexpr size_t kMaxSteps = 10'000'000;
  size_t ran = 0;
  for (;;) {
    // A step is one notification or one timer.
    if (ran >= kMaxSteps) throw std::logic_error("TMemoryTransport: notifications never settle");
    // Every queued notification runs before any due timer, and after each timer the loop returns
    // to the queue.
    if (!impl_->queue.empty()) {
      auto event = std::move(impl_->queue.front().run);
      impl_->queue.pop_front();
      ++ran;
      event();
      continue;
    }
    ptrdiff_t due = impl_->EarliestDue(impl_->now);
    if (due < 0) break;
    ++ran;
    impl_->RunTimer(static_cast<size_t>(due));
  }
  return ran;
}

void TMemoryTransport::Advance(int64_t ms) {
  // With the clock at 100, Advance(50) runs timers due at 120 and 140 with the clock set to each
  // in turn, each followed by RunPending, then leaves the clock at 150.
  const int64_t target = impl_->now + std::max<int64_t>(ms, 0);
  RunPending();
  for (;;) {
    ptrdiff_t due = impl_->EarliestDue(target);
    if (due < 0) break;
    // The max keeps the clock from going back for an overdue timer.
    impl_->now = std::max(impl_->now, impl_->timers[static_cast<size_t>(due)].due);
    impl_->RunTimer(static_cast<size_t>(due));
    RunPending();
  }
  impl_->now = target;
  RunPending();
}

std::vector<TMemoryTransport::TWaiting> TMemoryTransport::WaitingConnections() const {
  std::vector<TWaiting> waiting;
  for (const Impl::Event& event : impl_->queue) {
    // The first event of each connection decides that connection's place in the list.
    const bool known = std::any_of(waiting.begin(), waiting.end(),
                                   [&](const TWaiting& w) { return w.Connection == event.channel; });
    if (!known) waiting.push_back({event.channel, event.accepted});
  }
  return waiting;
}

bool TMemoryTransport::RunNextOf(const TConnection* connection) {
  auto& queue = impl_->queue;
  auto it = std::find_if(queue.begin(), queue.end(), [&](const Impl::Event& e) { return e.channel == connection; });
  if (it == queue.end()) return false;
  auto event = std::move(it->run);
  // The event is erased before it runs, so it may post more.
  queue.erase(it);
  event();
  return true;
}

void TMemoryTransport::AdvanceClockOnly(int64_t ms) {
  // The same walk as Advance, without draining the queue.
  const int64_t target = impl_->now + std::max<int64_t>(ms, 0);
  for (;;) {
    ptrdiff_t due = impl_->EarliestDue(target);
    if (due < 0) break;
    impl_->now = std::max(impl_->now, impl_->timers[static_cast<size_t>(due)].due);
    impl_->RunTimer(static_cast<size_t>(due));
  }
  impl_->now = target;
}

bool TMemoryTransport::HasPending() const { return !impl_->queue.empty() || impl_->EarliestDue(impl_->now) >= 0; }

int64_t TMemoryTransport::NextTimerInMs() const {
  int64_t best = -1;
  for (const auto& t : impl_->timers) {
    // A cancelled timer stays in the list until it falls due, when RunTimer drops it; it is
    // skipped here.
    if (t.state->cancelled) continue;
    // An overdue timer counts as 0.
    int64_t in = std::max<int64_t>(t.due - impl_->now, 0);
    if (best < 0 || in < best) best = in;
  }
  return best;
}

// Applies to sends made after the call.
void TMemoryTransport::SetChunkSize(size_t bytes) { impl_->chunkSize = bytes; }

}  // namespace merovix
