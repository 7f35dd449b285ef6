#include "protocol/QtTransport.h"

#include <QAbstractSocket>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "protocol/DeadPeerWatch.h"
#include "protocol/TlsIdentity.h"
#include "wire/WireLines.h"

namespace merovix {
namespace {

// A socket that is still flushing after its owner let go is aborted after
// this long, so a peer that never reads cannot hold it forever.
constexpr int kLingerMs = 30000;
// A socket let go in the middle of its TLS handshake: what is queued can go
// only once the handshake is done, and a peer that stalls it gets no longer.
constexpr int kHandshakeLingerMs = 2000;
// Bytes Qt takes from the network ahead of us. Beyond them a fast sender
// waits in TCP's own flow control instead of in our memory, and a pass of
// the loop hands the owner a bounded amount of work.
constexpr qint64 kReadBufferBytes = 1024 * 1024;

TSocketError MapError(QAbstractSocket::SocketError error) {
  switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
      return TSocketError::ConnectionRefused;
    case QAbstractSocket::HostNotFoundError:
      return TSocketError::HostNotFound;
    case QAbstractSocket::RemoteHostClosedError:
      return TSocketError::RemoteClosed;
    case QAbstractSocket::SocketTimeoutError:
      return TSocketError::Timeout;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
      return TSocketError::Tls;
    default:
      return TSocketError::Network;
  }
}

// "address:port" of the far end; IPv4 peers of a dual-stack listener are
// shown as IPv4, IPv6 addresses in brackets.
std::string PeerAddressOf(const QTcpSocket& socket) {
  const QHostAddress address = socket.peerAddress();
  bool isV4 = false;
  const quint32 v4 = address.toIPv4Address(&isV4);
  const QString host = isV4 ? QHostAddress(v4).toString() : "[" + address.toString() + "]";
  return (host + ":" + QString::number(socket.peerPort())).toStdString();
}

// Lets go of a socket: writes out what is queued, then closes and deletes it.
// Our signal handlers must already be disconnected.
void ReleaseSocket(QTcpSocket* socket, bool graceful) {
  if (!socket) return;
  if (graceful && socket->state() == QAbstractSocket::ConnectedState) {
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, &QObject::deleteLater);
    // A child of the socket, so that it goes with it: a single-shot timer
    // with the socket only as context would outlive it for the whole
    // linger time, for every connection closed meanwhile.
    auto* linger = new QTimer(socket);
    linger->setSingleShot(true);
    QObject::connect(linger, &QTimer::timeout, socket, &QAbstractSocket::abort);
    auto* tls = qobject_cast<QSslSocket*>(socket);
    if (tls && tls->mode() != QSslSocket::UnencryptedMode && !tls->isEncrypted()) {
      QObject::connect(tls, &QSslSocket::encrypted, tls, [tls] {
        tls->disconnectFromHost();
        if (tls->state() == QAbstractSocket::UnconnectedState) tls->deleteLater();
      });
      linger->start(kHandshakeLingerMs);
      return;
    }
    linger->start(kLingerMs);
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState) socket->deleteLater();
    return;
  }
  socket->abort();
  socket->deleteLater();
}

// What a share that requires TLS tells a plain peer, in the peer's own
// protocol, so that any peer shows the reason as a refused connection.
std::string PlainPeerRefusal() {
  return std::string(kBanner) + "\r\n" + ErrorLine(kw::Connect, kErrTlsRequired) + "\r\n";
}

// A server's TLS set-up, made once per Listen from the transport's settings.
struct TServerTls {
  TTlsServerMode Mode = TTlsServerMode::Off;
  int SniffMs = 0;
  QSslConfiguration Configuration;
};

// Decides what an accepted peer speaks from its first byte: a TLS
// ClientHello starts encryption, anything else (or silence past the sniff
// time) is a plain peer. Calls decided(true) for TLS, decided(false) for a
// plain peer, once, from the loop; nothing after context is gone.
void SniffFirstByte(QSslSocket* socket, QObject* context, int waitMs, std::function<void(bool)> decided) {
  auto done = std::make_shared<bool>(false);
  auto look = [socket, done, decided = std::move(decided)](bool timedOut) {
    if (*done) return;
    char first = 0;
    // peek leaves the bytes for the TLS engine or for the plain reader
    const bool got = socket->peek(&first, 1) == 1;
    if (!got && !timedOut) return;
    *done = true;
    decided(got && static_cast<unsigned char>(first) == kTlsHandshakeRecord);
  };
  QObject::connect(socket, &QIODevice::readyRead, context, [look] { look(false); });
  QObject::connect(socket, &QAbstractSocket::disconnected, context, [look] { look(true); });
  QTimer::singleShot(waitMs, Qt::PreciseTimer, context, [look] { look(true); });
  QTimer::singleShot(0, context, [look] { look(false); });  // bytes that came before we looked
}

// An accepted socket whose owner let go before the first bytes told what
// the peer speaks: the bytes the owner sent still reach the peer, in the
// peer's own tongue, and then the connection ends.
void ReleaseWhenSniffed(QSslSocket* socket, std::string held, int waitMs, bool requireTls) {
  auto* context = new QObject(socket);
  SniffFirstByte(socket, context, waitMs, [socket, context, held = std::move(held), requireTls](bool tls) {
    context->deleteLater();
    if (tls) {
      socket->startServerEncryption();
      socket->write(held.data(), static_cast<qint64>(held.size()));
    } else {
      const std::string said = requireTls ? PlainPeerRefusal() : held;
      socket->write(said.data(), static_cast<qint64>(said.size()));
    }
    ReleaseSocket(socket, true);
  });
}

class TQtServerSocket;

void RequireTlsBackend() {
  if (!QSslSocket::supportsSsl())
    throw ETransportError("Encryption (TLS) is not available: Qt found no TLS backend (" +
                          QSslSocket::sslLibraryVersionString().toStdString() + ").");
}

TServerTls MakeServerTls(const TTlsServerSettings& settings) {
  TServerTls made;
  made.Mode = settings.Mode;
  made.SniffMs = settings.SniffMs;
  if (settings.Mode == TTlsServerMode::Off) return made;
  RequireTlsBackend();
  const QSslCertificate certificate(QByteArray::fromStdString(settings.Identity.CertificatePem), QSsl::Pem);
  QSslKey key(QByteArray::fromStdString(settings.Identity.KeyPem), QSsl::Ec, QSsl::Pem);
  if (key.isNull()) key = QSslKey(QByteArray::fromStdString(settings.Identity.KeyPem), QSsl::Rsa, QSsl::Pem);
  if (certificate.isNull() || key.isNull())
    throw ETransportError("The TLS certificate or its key cannot be used.");
  made.Configuration = QSslConfiguration::defaultConfiguration();
  made.Configuration.setLocalCertificate(certificate);
  made.Configuration.setPrivateKey(key);
  made.Configuration.setPeerVerifyMode(QSslSocket::VerifyNone);  // peers prove themselves by logging in
  made.Configuration.setProtocol(QSsl::TlsV1_2OrLater);
  return made;
}

class TQtConnection final : public TConnection, public std::enable_shared_from_this<TQtConnection> {
 public:
  enum class EState { Connecting, Connected, Closing, Ended };

  TQtConnection(QTcpSocket* socket, EState state, TQtServerSocket* server, size_t maxQueued)
      : socket_(socket), state_(state), server_(server), maxQueued_(maxQueued) {
    if (state == EState::Connected) peerAddress_ = PeerAddressOf(*socket);
  }
  ~TQtConnection() override { ReleaseOwnSocket(state_ != EState::Connecting); }

  // Client side: encrypt the connection and ask trust whether the server's
  // certificate may be used. Before Attach.
  void UseClientTls(TTlsTrust trust) {
    clientTls_ = true;
    trust_ = std::move(trust);
  }

  // Server side, with TLS on: hold what the owner sends until the peer's
  // first bytes tell whether it speaks TLS. After Attach.
  void StartSniffing(int waitMs, bool requireTls) {
    auto* tls = qobject_cast<QSslSocket*>(socket_.data());
    if (!tls) return;
    sniffing_ = true;
    sniffMs_ = waitMs;
    requireTls_ = requireTls;
    SniffFirstByte(tls, guard_.get(), waitMs, [this](bool isTls) {
      auto keep = shared_from_this();
      Sniffed(isTls);
    });
  }

  // Wires the socket's signals; after construction, since handlers need
  // shared_from_this to keep the connection alive while they run.
  void Attach() {
    guard_ = std::make_unique<QObject>();
    QTcpSocket* s = socket_.data();
    QObject::connect(s, &QTcpSocket::connected, guard_.get(), [this] {
      auto keep = shared_from_this();
      HandleConnected();
    });
    QObject::connect(s, &QTcpSocket::readyRead, guard_.get(), [this] {
      auto keep = shared_from_this();
      HandleReadyRead();
    });
    QObject::connect(s, &QTcpSocket::bytesWritten, guard_.get(), [this] {
      auto keep = shared_from_this();
      HandleWritten();
    });
    QObject::connect(s, &QTcpSocket::disconnected, guard_.get(), [this] {
      auto keep = shared_from_this();
      HandleEnd();
    });
    QObject::connect(s, &QTcpSocket::errorOccurred, guard_.get(), [this](QAbstractSocket::SocketError e) {
      auto keep = shared_from_this();
      HandleError(e);
    });
    if (auto* tls = qobject_cast<QSslSocket*>(s); tls && clientTls_)
      QObject::connect(tls, &QSslSocket::encrypted, guard_.get(), [this] {
        auto keep = shared_from_this();
        HandleEncrypted();
      });
  }

  // Connects on the next pass of the loop, so that no notification can
  // arrive before the caller has set its callbacks.
  void StartConnecting(const QString& host, quint16 port) {
    QTimer::singleShot(0, guard_.get(), [this, host, port] {
      if (!socket_ || state_ != EState::Connecting) return;
      // "localhost" is the loopback address by definition; asking the
      // resolver fails where the system has no hosts file (a bare container).
      const bool local = host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
      host_ = host.toStdString();
      port_ = port;
      if (auto* tls = qobject_cast<QSslSocket*>(socket_.data()); tls && clientTls_)
        tls->connectToHostEncrypted(local ? QHostAddress(QHostAddress::LocalHost).toString() : host, port);
      else if (local)
        socket_->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
      else
        socket_->connectToHost(host, port);
    });
  }

  void Send(std::string_view bytes) override {
    if (state_ != EState::Connected || !socket_ || bytes.empty()) return;
    const size_t queued = QueuedBytes();
    if (queued > 0 && queued + bytes.size() > maxQueued_) {
      CutOff();
      return;
    }
    if (sniffing_)
      held_.append(bytes);
    else
      socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
  }

  std::string Receive() override {
    std::string taken;
    taken.swap(inbox_);
    return taken;
  }

  void PauseReading(bool paused) override {
    if (readPaused_ == paused) return;
    readPaused_ = paused;
    // Bytes Qt took in meanwhile raise no new notification: look for them
    // from the loop, never from inside the caller.
    if (!paused && state_ == EState::Connected && guard_)
      QTimer::singleShot(0, guard_.get(), [this] {
        auto keep = shared_from_this();
        HandleReadyRead();
      });
  }

  size_t QueuedBytes() const override {
    return state_ == EState::Connected && socket_ ? static_cast<size_t>(socket_->bytesToWrite()) + held_.size() : 0;
  }

  void Close() override;
  // Ends the connection without writing what is queued.
  void CutOff();

  bool Connected() const override { return state_ == EState::Connected; }
  std::string PeerAddress() const override { return peerAddress_; }

  // The server socket is going away: no more notifications, no more server.
  void Abandon() {
    server_ = nullptr;
    ClearCallbacks();
    if (state_ == EState::Ended) return;
    state_ = EState::Ended;
    ReleaseOwnSocket(true);
  }

 private:
  // Lets go of the socket (see ReleaseSocket); one still sniffing first
  // decides what its peer speaks, so that what was sent reaches it.
  void ReleaseOwnSocket(bool graceful) {
    guard_.reset();
    auto* tls = qobject_cast<QSslSocket*>(socket_.data());
    if (sniffing_ && graceful && tls)
      ReleaseWhenSniffed(tls, std::move(held_), sniffMs_, requireTls_);
    else
      ReleaseSocket(socket_.data(), graceful);
    sniffing_ = false;
    held_.clear();
    socket_.clear();
  }

  void Sniffed(bool isTls) {
    if (!sniffing_ || state_ != EState::Connected || !socket_) return;
    sniffing_ = false;
    auto* tls = qobject_cast<QSslSocket*>(socket_.data());
    if (isTls) {
      tls->startServerEncryption();
    } else if (requireTls_) {
      held_ = PlainPeerRefusal();
      socket_->write(held_.data(), static_cast<qint64>(held_.size()));
      held_.clear();
      state_ = EState::Closing;
      inbox_.clear();
      ReleaseOwnSocket(true);
      if (auto notify = OnError) notify(TSocketError::Tls, "a plain (unencrypted) peer was refused: this share requires TLS");
      FinishDisconnect();
      return;
    }
    std::string held = std::move(held_);
    held_.clear();
    if (!held.empty()) socket_->write(held.data(), static_cast<qint64>(held.size()));
    if (!isTls && socket_->bytesAvailable() > 0) HandleReadyRead();
  }

  // Client side: the handshake is done; the certificate decides whether the
  // connection is made.
  void HandleEncrypted() {
    auto* tls = qobject_cast<QSslSocket*>(socket_.data());
    if (state_ != EState::Connecting || !tls) return;
    const QSslCertificate certificate = tls->peerCertificate();
    std::string refusal;
    std::string fingerprint;
    if (certificate.isNull()) {
      refusal = "The server presented no certificate.";
    } else if (certificate.expiryDate() < QDateTime::currentDateTimeUtc()) {
      refusal = "The server's certificate expired on " + certificate.expiryDate().toString(Qt::ISODate).toStdString() +
                ".";
    } else if (certificate.effectiveDate() > QDateTime::currentDateTimeUtc()) {
      refusal = "The server's certificate is not valid before " +
                certificate.effectiveDate().toString(Qt::ISODate).toStdString() + ".";
    } else {
      try {
        fingerprint = TlsFingerprint(certificate.toPem().toStdString());
      } catch (const std::exception& e) {
        refusal = std::string("The server's certificate cannot be read: ") + e.what();
      }
    }
    // Asking may run the event loop: the attempt may end meanwhile.
    if (refusal.empty() && trust_) refusal = trust_(host_, port_, fingerprint);
    if (state_ != EState::Connecting || !socket_) return;
    if (!refusal.empty()) {
      FailAttempt(TSocketError::Tls, refusal);
      return;
    }
    clientTls_ = false;  // from here on an ordinary connection
    HandleConnected();
    if (state_ == EState::Connected && socket_ && socket_->bytesAvailable() > 0) HandleReadyRead();
  }

  void FailAttempt(TSocketError code, const std::string& text) {
    state_ = EState::Ended;
    guard_.reset();
    ReleaseSocket(socket_.data(), false);
    socket_.clear();
    NotifyFailedAttempt(code, text);
  }

  // The reason a TLS attempt failed, as the user needs it.
  std::string TlsFailureText(QAbstractSocket::SocketError error, const std::string& detail) const {
    const std::string where = host_ + ":" + std::to_string(port_);
    if (detail.find("wrong version number") != std::string::npos || detail.find("packet length too long") != std::string::npos)
      return "The server at " + where + " answered without encryption: it does not offer TLS (" + detail + ").";
    if (error == QAbstractSocket::RemoteHostClosedError)
      return "The server at " + where + " closed the connection during the TLS handshake.";
    return "The TLS handshake with " + where + " failed: " + detail;
  }

  void HandleConnected() {
    if (state_ != EState::Connecting || !socket_) return;
    WatchForDeadPeer(static_cast<int>(socket_->socketDescriptor()));
    if (clientTls_) {  // connected, but not encrypted yet: HandleEncrypted goes on
      peerSeen_ = true;
      return;
    }
    state_ = EState::Connected;
    peerAddress_ = PeerAddressOf(*socket_);
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (auto notify = OnConnected) notify();
  }

  void HandleReadyRead() {
    if (sniffing_) return;  // the sniffer looks first, and calls again for a plain peer
    // A handler that runs the event loop keeps Qt from emitting readyRead
    // again for bytes that arrive meanwhile, so look again after each call.
    while (!readPaused_ && state_ == EState::Connected && socket_ && socket_->bytesAvailable() > 0) {
      // Straight into the inbox: no array of Qt's in between.
      const size_t at = inbox_.size();
      inbox_.resize(at + static_cast<size_t>(socket_->bytesAvailable()));
      const qint64 got = socket_->read(inbox_.data() + at, static_cast<qint64>(inbox_.size() - at));
      inbox_.resize(at + static_cast<size_t>(std::max<qint64>(got, 0)));
      if (got <= 0) break;
      if (auto notify = OnReadable) notify();
    }
    if (state_ != EState::Connected && socket_) socket_->readAll();  // closed by us: discard
  }

  // Qt writes one block of its queue per notification; the rest goes now,
  // as much as the socket takes, so that a busy loop does not starve a
  // reader of many small lines.
  void HandleWritten() {
    if (state_ != EState::Connected || !socket_) return;
    if (socket_->bytesToWrite() > 0) socket_->flush();
    if (auto notify = OnWritten) notify();
  }

  void HandleError(QAbstractSocket::SocketError error) {
    if (state_ == EState::Connecting) {
      std::string text = socket_ ? socket_->errorString().toStdString() : std::string();
      TSocketError code = MapError(error);
      // A TLS attempt that failed after the TCP connection was made failed
      // in the handshake, whatever Qt calls it.
      if (clientTls_ && (peerSeen_ || code == TSocketError::Tls)) {
        text = TlsFailureText(error, text);
        code = TSocketError::Tls;
      }
      FailAttempt(code, text);
      return;
    }
    if (state_ != EState::Connected) return;
    if (error != QAbstractSocket::RemoteHostClosedError) {
      const std::string text = socket_ ? socket_->errorString().toStdString() : std::string();
      if (auto notify = OnError) notify(MapError(error), text);
    }
    HandleEnd();
  }

  // The network ended the connection: hand over the last bytes, then notify.
  void HandleEnd();
  void FinishDisconnect();

  QPointer<QTcpSocket> socket_;
  std::unique_ptr<QObject> guard_;  // context of our signal handlers; deleting it disconnects them
  EState state_;
  TQtServerSocket* server_;
  const size_t maxQueued_;
  std::string inbox_;
  std::string peerAddress_;
  bool readPaused_ = false;
  // Client side TLS, until the certificate was trusted.
  bool clientTls_ = false;
  bool peerSeen_ = false;  // the TCP connection was made
  TTlsTrust trust_;
  std::string host_;
  uint16_t port_ = 0;
  // Server side TLS, until the first bytes told what the peer speaks.
  bool sniffing_ = false;
  int sniffMs_ = 0;
  bool requireTls_ = false;
  std::string held_;  // what the owner sent meanwhile
  friend class TQtServerSocket;
};

class TQtServerSocket final : public TServerSocket {
 public:
  TQtServerSocket(QObject* owner, size_t maxQueued, const TTlsServerSettings& tls)
      : server_(new QTcpServer(owner)), guard_(std::make_unique<QObject>()), maxQueued_(maxQueued), settings_(tls) {}

  ~TQtServerSocket() override {
    *alive_ = false;
    StopAccepting();
    guard_.reset();
    if (server_) {
      server_->close();
      server_->deleteLater();
    }
    auto connections = std::move(connections_);
    for (auto& c : connections) c->Abandon();
  }

  void Listen(uint16_t port) override {
    if (!server_) throw ETransportError("The transport is gone.");
    tls_ = MakeServerTls(settings_);
    StopAccepting();
    if (server_->isListening()) server_->close();
    if (!server_->listen(QHostAddress::Any, port)) throw ETransportError(server_->errorString().toStdString());
    // QTcpServer binds and listens; accepting is ours. Qt retries a failed
    // accept at once and for ever when the process is out of descriptors,
    // which keeps a core busy for as long as the peers wait.
    server_->pauseAccepting();
    acceptor_ = new QSocketNotifier(server_->socketDescriptor(), QSocketNotifier::Read, guard_.get());
    QObject::connect(acceptor_, &QSocketNotifier::activated, guard_.get(), [this] { AcceptPending(); });
  }

  void Close() override {
    StopAccepting();
    if (server_) server_->close();
    auto connections = connections_;  // Close does not remove them; FinishDisconnect does, later
    for (auto& c : connections) c->Close();
  }

  bool Active() const override { return server_ && server_->isListening(); }
  uint16_t Port() const override { return server_ ? server_->serverPort() : 0; }
  size_t ConnectionCount() const override {
    return static_cast<size_t>(std::count_if(connections_.begin(), connections_.end(),
                                             [](const auto& c) { return c->Connected(); }));
  }

  void Forget(TQtConnection* connection) {
    std::erase_if(connections_, [connection](const auto& c) { return c.get() == connection; });
  }

 private:
  // Connections taken per notification, so that a flood of them cannot keep
  // the loop from serving the others.
  static constexpr int kAcceptsPerTurn = 64;
  // How long accepting rests after it failed for want of a resource.
  static constexpr int kAcceptRestMs = 100;

  void StopAccepting() {
    delete acceptor_;
    acceptor_ = nullptr;
    resting_ = false;
  }

  void AcceptPending() {
    auto alive = alive_;
    for (int turn = 0; turn < kAcceptsPerTurn && *alive && acceptor_; ++turn) {
      const int fd = ::accept4(static_cast<int>(acceptor_->socket()), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        const int error = errno;
        if (error == EAGAIN || error == EWOULDBLOCK) {
          // Every waiting peer was taken: the shortage is over, the next one is told again.
          pauseReported_ = false;
          return;
        }
        if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
          Rest(error);
          return;
        }
        continue;  // a connection that failed before it was taken (ECONNABORTED, a network error)
      }
      QTcpSocket* socket = nullptr;
      if (tls_.Mode == TTlsServerMode::Off) {
        socket = new QTcpSocket(server_->parent());
      } else {
        auto* tls = new QSslSocket(server_->parent());
        tls->setSslConfiguration(tls_.Configuration);
        socket = tls;
      }
      if (!socket->setSocketDescriptor(fd)) {
        ::close(fd);
        delete socket;
        continue;
      }
      socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
      WatchForDeadPeer(fd);
      socket->setReadBufferSize(kReadBufferBytes);
      auto connection =
          std::make_shared<TQtConnection>(socket, TQtConnection::EState::Connected, this, maxQueued_);
      connection->Attach();
      if (tls_.Mode != TTlsServerMode::Off)
        connection->StartSniffing(tls_.SniffMs, tls_.Mode == TTlsServerMode::Require);
      connections_.push_back(connection);
      if (auto notify = OnClientConnected) notify(connection);
      // Bytes may have arrived before the handlers were wired.
      if (*alive && connection->Connected() && socket->bytesAvailable() > 0) connection->HandleReadyRead();
    }
  }

  // Out of descriptors or memory: the peers stay in the backlog while
  // accepting rests, and are taken once some have been freed.
  void Rest(int error) {
    if (!acceptor_ || resting_) return;
    resting_ = true;
    acceptor_->setEnabled(false);
    QTimer::singleShot(kAcceptRestMs, guard_.get(), [this] {
      if (!resting_ || !acceptor_) return;
      resting_ = false;
      acceptor_->setEnabled(true);
    });
    if (pauseReported_) return;
    pauseReported_ = true;
    if (auto notify = OnAcceptPaused) notify(std::strerror(error));
  }

  QPointer<QTcpServer> server_;
  std::unique_ptr<QObject> guard_;
  QSocketNotifier* acceptor_ = nullptr;  // child of guard_
  bool resting_ = false;
  bool pauseReported_ = false;
  std::vector<std::shared_ptr<TQtConnection>> connections_;  // accepted, until OnDisconnected is delivered
  const size_t maxQueued_;
  const TTlsServerSettings& settings_;  // the transport's, read at each Listen
  TServerTls tls_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

void TQtConnection::Close() {
  if (state_ == EState::Connecting) {
    state_ = EState::Ended;
    guard_.reset();
    ReleaseSocket(socket_.data(), false);
    socket_.clear();
    ClearCallbacks();
    return;
  }
  if (state_ != EState::Connected) return;
  state_ = EState::Closing;
  inbox_.clear();
  QObject* owner = socket_ ? socket_->parent() : nullptr;
  ReleaseOwnSocket(true);
  // The notification comes from the loop, never from inside Close.
  if (owner) {
    QTimer::singleShot(0, owner, [self = shared_from_this()] { self->FinishDisconnect(); });
  } else {
    FinishDisconnect();  // the transport itself is gone: nothing to wait for
  }
}

void TQtConnection::CutOff() {
  if (state_ != EState::Connected) return;
  state_ = EState::Closing;
  inbox_.clear();
  QObject* owner = socket_ ? socket_->parent() : nullptr;
  ReleaseOwnSocket(false);
  // Called from inside Send: the owner hears of it from the loop.
  auto finish = [self = shared_from_this()] {
    if (auto notify = self->OnError)
      notify(TSocketError::Overflow, "The peer stopped reading: more than " + std::to_string(self->maxQueued_) +
                                         " bytes were waiting to be sent.");
    self->FinishDisconnect();
  };
  if (owner) {
    QTimer::singleShot(0, owner, finish);
  } else {
    finish();
  }
}

void TQtConnection::HandleEnd() {
  if (state_ != EState::Connected) return;
  if (socket_ && socket_->bytesAvailable() > 0) {
    const QByteArray chunk = socket_->readAll();
    inbox_.append(chunk.constData(), static_cast<size_t>(chunk.size()));
  }
  if (!inbox_.empty()) {
    if (auto notify = OnReadable) notify();
    if (state_ != EState::Connected) return;  // the handler closed it
  }
  state_ = EState::Closing;
  ReleaseOwnSocket(false);
  FinishDisconnect();
}

void TQtConnection::FinishDisconnect() {
  if (state_ != EState::Closing) return;
  state_ = EState::Ended;
  auto keep = shared_from_this();
  NotifyDisconnected();
  if (server_) {
    TQtServerSocket* server = server_;
    server_ = nullptr;
    server->Forget(this);
  }
}

class TQtTransportImpl final : public TQtTransport {
 public:
  explicit TQtTransportImpl(size_t maxQueued) : owner_(std::make_unique<QObject>()), maxQueued_(maxQueued) {
    clock_.start();
  }

  std::unique_ptr<TServerSocket> CreateServer() override {
    return std::make_unique<TQtServerSocket>(owner_.get(), maxQueued_, tls_.Server);
  }

  void SetTls(TTlsSettings settings) override {
    if (settings.Server.Mode != TTlsServerMode::Off) MakeServerTls(settings.Server);  // throws when unusable
    if (settings.Client.Enabled) RequireTlsBackend();
    tls_ = std::move(settings);
  }

  std::shared_ptr<TConnection> Connect(const std::string& host, uint16_t port) override {
    QTcpSocket* socket = nullptr;
    if (tls_.Client.Enabled) {
      auto* tls = new QSslSocket(owner_.get());
      QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
      // No certificate authority vouches for a share: the trust callback
      // decides on the certificate's fingerprint instead.
      configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
      configuration.setProtocol(QSsl::TlsV1_2OrLater);
      tls->setSslConfiguration(configuration);
      socket = tls;
    } else {
      socket = new QTcpSocket(owner_.get());
    }
    socket->setReadBufferSize(kReadBufferBytes);
    auto connection = std::make_shared<TQtConnection>(socket, TQtConnection::EState::Connecting, nullptr, maxQueued_);
    if (tls_.Client.Enabled) connection->UseClientTls(tls_.Client.Trust);
    connection->Attach();
    connection->StartConnecting(QString::fromStdString(host), port);
    return connection;
  }

  TScheduled Schedule(int delayMs, std::function<void()> callback) override {
    auto state = std::make_shared<TScheduled::State>();
    // A timer of its own, so that a cancelled callback (a long timeout, say)
    // and what it captured go at once, not when it would have been due.
    auto* timer = new QTimer(owner_.get());
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, state, callback = std::move(callback)] {
      timer->deleteLater();
      state->release = nullptr;
      if (state->cancelled || state->done) return;
      state->done = true;
      callback();
    });
    state->release = [guarded = QPointer<QTimer>(timer)] {
      if (guarded) {
        guarded->stop();
        guarded->deleteLater();
      }
    };
    timer->start(std::max(delayMs, 0));
    return TScheduled(state);
  }

  int64_t NowMs() const override { return clock_.elapsed(); }

  // One thread per piece of work (commits are few); its end is posted to
  // the loop, which then joins it.
  TScheduled RunElsewhere(std::function<void()> work, std::function<void(std::exception_ptr)> done) override {
    auto state = std::make_shared<TScheduled::State>();
    const uint64_t id = ++lastWorker_;
    QObject* owner = owner_.get();
    auto finish = [this, id, state, done = std::move(done)](std::exception_ptr failure) {
      JoinWorker(id);
      if (state->cancelled || state->done) return;
      state->done = true;
      done(failure);
    };
    workers_.emplace(id, std::thread([owner, work = std::move(work), finish = std::move(finish)]() mutable {
      std::exception_ptr failure;
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
      QMetaObject::invokeMethod(
          owner, [finish = std::move(finish), failure]() mutable { finish(failure); }, Qt::QueuedConnection);
    }));
    return TScheduled(state);
  }

  ~TQtTransportImpl() override {
    // Before the owner goes: a worker still running posts to it.
    for (auto& [id, worker] : workers_) worker.join();
  }

 private:
  void JoinWorker(uint64_t id) {
    auto it = workers_.find(id);
    if (it == workers_.end()) return;
    it->second.join();
    workers_.erase(it);
  }

  std::unique_ptr<QObject> owner_;  // parent of every socket and listener of this transport
  std::map<uint64_t, std::thread> workers_;
  uint64_t lastWorker_ = 0;
  const size_t maxQueued_;
  TTlsSettings tls_;
  QElapsedTimer clock_;
};

}  // namespace

std::unique_ptr<TQtTransport> CreateQtTransport(size_t maxQueuedBytes) {
  return std::make_unique<TQtTransportImpl>(maxQueuedBytes);
}

bool RunEventLoopUntil(const std::function<bool()>& done, int timeoutMs) {
  if (done()) return true;
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
  poll.start();
  deadline.start(timeoutMs);
  loop.exec();
  return done();
}

void RunEventLoopFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

void ProcessPendingEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace merovix
