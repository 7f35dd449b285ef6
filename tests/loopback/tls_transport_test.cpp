// The Qt transport's TLS over loopback: plain and encrypted peers on one
// port, a share that refuses plain peers, the joining side's decision on the
// certificate, and the failures a user must be told about.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QtTestApp.h"
#include "protocol/QtTransport.h"
#include "protocol/TlsIdentity.h"
#include "support/tls_test_support.h"
#include "wire/LineFramer.h"
#include "wire/WireLines.h"

namespace merovix {
namespace {

// Each WaitFor in this file gives up after this many milliseconds of running the event loop.
constexpr int kWaitMs = 10000;

// One end of a connection and everything it was told.
struct Probe {
  std::shared_ptr<TConnection> connection;
  TLineFramer framer;
  std::vector<std::string> lines;
  // Connection events in order: "connected", "disconnected" and "error". Each error is also kept
  // with its text in errors.
  std::vector<std::string> events;
  std::vector<std::pair<TSocketError, std::string>> errors;
  // Called for each line after it is stored; the share's probes use it to echo.
  std::function<void(Probe&, const std::string&)> onLine;

  // Each handler captures this, so the Probe must keep its address while the connection lives. The
  // fixture therefore holds probes behind unique_ptr.
  void Wire(const std::shared_ptr<TConnection>& c) {
    connection = c;
    // A raw pointer is captured instead of c. A shared_ptr stored in the connection's own handler
    // would keep the connection alive through itself.
    TConnection* raw = c.get();
    c->OnConnected = [this] { events.push_back("connected"); };
    c->OnReadable = [this, raw] {
      framer.Append(raw->Receive());
      std::string line;
      // Stops between lines once the connection is closed, leaving any later lines in the framer.
      while (raw->Connected() && framer.NextLine(line)) {
        lines.push_back(line);
        if (onLine) onLine(*this, line);
      }
    };
    c->OnDisconnected = [this] { events.push_back("disconnected"); };
    c->OnError = [this](TSocketError e, const std::string& text) {
      events.push_back("error");
      errors.emplace_back(e, text);
    };
  }
  bool Saw(const std::string& event) const { return std::find(events.begin(), events.end(), event) != events.end(); }
};

class TlsTransportTest : public ::testing::Test {
 protected:
  // Transports are made per test, by Share and Joiner.
  void SetUp() override { test::EnsureQtApp(); }
  // Probes go before the server, and the loop then runs deferred work. sharer and joiners are
  // members and are destroyed after this, joiners last since it is declared first.
  void TearDown() override {
    clients.clear();
    accepted.clear();
    server.reset();
    RunEventLoopFor(5);
  }

  // A server that speaks first, as the share does, and echoes every line.
  void Share(TTlsServerMode mode) {
    sharer = CreateQtTransport();
    // The mode decides what the listening side accepts. The second argument is false here; for
    // joiners it decides whether they dial encrypted.
    sharer->SetTls(test::TestTls(mode, false));
    server = sharer->CreateServer();
    // The probe is wired before HELLO is sent, so every joiner's first line is HELLO, whether it
    // came plain or encrypted.
    server->OnClientConnected = [this](const std::shared_ptr<TConnection>& c) {
      accepted.push_back(std::make_unique<Probe>());
      accepted.back()->Wire(c);
      accepted.back()->onLine = [](Probe& self, const std::string& line) {
        SendLine(*self.connection, "echo:" + line);
      };
      SendLine(*c, "HELLO");
    };
    server->Listen(0);
  }
  // A joining side's transport; kept by the fixture, since a transport must
  // outlive its connections.
  TQtTransport* Joiner(bool encrypt, TTlsTrust trust = {}) {
    joiners.push_back(CreateQtTransport());
    // As the tests below show, trust is called with host, port and fingerprint. An empty answer
    // lets the handshake go on, and any other text ends it with that text as a Tls error.
    joiners.back()->SetTls(test::TestTls(TTlsServerMode::Off, encrypt, std::move(trust)));
    return joiners.back().get();
  }
  // Wires the probe straight after Connect, so no event of the attempt is missed.
  Probe& Dial(TTransport& transport) {
    clients.push_back(std::make_unique<Probe>());
    clients.back()->Wire(transport.Connect("127.0.0.1", server->Port()));
    return *clients.back();
  }
  static bool WaitFor(const std::function<bool()>& done) { return RunEventLoopUntil(done, kWaitMs); }

  std::vector<std::unique_ptr<TQtTransport>> joiners;  // destroyed after TearDown let go of the connections
  std::unique_ptr<TQtTransport> sharer;
  std::unique_ptr<TServerSocket> server;
  std::vector<std::unique_ptr<Probe>> clients;
  std::vector<std::unique_ptr<Probe>> accepted;
};

TEST_F(TlsTransportTest, PlainAndEncryptedPeersShareOnePortAndAreBothGreetedFirst) {
  Share(TTlsServerMode::Accept);
  std::vector<std::string> asked;
  // Records each question and accepts by returning an empty string.
  auto encrypted = Joiner(true, [&](const std::string& host, uint16_t port, const std::string& fingerprint) {
    asked.push_back(host + ":" + std::to_string(port) + " " + fingerprint);
    return std::string();
  });
  auto plain = Joiner(false);
  Probe& secret = Dial(*encrypted);
  Probe& open = Dial(*plain);
  // Both sides must first receive the share's HELLO, greeted before they say anything.
  ASSERT_TRUE(WaitFor([&] { return !secret.lines.empty() && !open.lines.empty(); }));
  secret.connection->Send("one\r\n");
  open.connection->Send("two\r\n");
  ASSERT_TRUE(WaitFor([&] { return secret.lines.size() == 2 && open.lines.size() == 2; }));
  EXPECT_EQ(secret.lines, (std::vector<std::string>{"HELLO", "echo:one"}));
  EXPECT_EQ(open.lines, (std::vector<std::string>{"HELLO", "echo:two"}));
  // Computed from the test identity's certificate, which the sharer presents.
  const std::string fingerprint = TlsFingerprint(test::TestTlsIdentity().CertificatePem);
  EXPECT_EQ(asked, std::vector<std::string>{"127.0.0.1:" + std::to_string(server->Port()) + " " + fingerprint})
      << "the certificate is judged once, by its fingerprint";
  // A 7-character prefix plus 43 unpadded base64url characters. 43 × 6 = 258 bits, which holds the
  // 32 bytes of a SHA-256 digest.
  EXPECT_EQ(fingerprint.size(), 7u + 43u);
  EXPECT_TRUE(secret.errors.empty() && open.errors.empty());
  EXPECT_EQ(server->ConnectionCount(), 2u);
}

TEST_F(TlsTransportTest, ASharerThatRequiresTlsTellsAPlainPeerWhyAndServesEncryptedOnes) {
  Share(TTlsServerMode::Require);
  auto plain = Joiner(false);
  auto encrypted = Joiner(true);
  Probe& open = Dial(*plain);
  Probe& secret = Dial(*encrypted);
  // The plain peer is refused, while the encrypted one still gets its greeting.
  ASSERT_TRUE(WaitFor([&] { return open.Saw("disconnected") && !secret.lines.empty(); }));
  EXPECT_EQ(open.lines, (std::vector<std::string>{std::string(kBanner), ErrorLine(kw::Connect, kErrTlsRequired)}))
      << "nothing the server meant for a member reaches the refused peer";
  EXPECT_EQ(secret.lines, std::vector<std::string>{"HELLO"});
  // accepted[0] is the plain peer, dialed first.
  ASSERT_TRUE(WaitFor([&] { return accepted.size() == 2 && accepted[0]->Saw("disconnected"); }));
  ASSERT_FALSE(accepted[0]->errors.empty());
  // The server side gets a Tls error for the refused peer, and none of its lines.
  EXPECT_EQ(accepted[0]->errors[0].first, TSocketError::Tls) << "the server hears why it lost the peer";
  EXPECT_TRUE(accepted[0]->lines.empty());
}

TEST_F(TlsTransportTest, ARefusedCertificateEndsTheAttemptWithTheReasonOnly) {
  Share(TTlsServerMode::Accept);
  auto encrypted = Joiner(true, [](const std::string&, uint16_t, const std::string&) {
    return std::string("The fingerprint changed.");
  });
  Probe& secret = Dial(*encrypted);
  ASSERT_TRUE(WaitFor([&] { return !secret.errors.empty(); }));
  // Runs a while longer, so that a late "connected" or "disconnected" would show up in events.
  RunEventLoopFor(50);
  EXPECT_EQ(secret.events, std::vector<std::string>{"error"}) << "a failed attempt: no connection, no bytes";
  EXPECT_EQ(secret.errors[0], std::make_pair(TSocketError::Tls, std::string("The fingerprint changed.")));
  EXPECT_TRUE(secret.lines.empty());
  // The share's side of the refused attempt is closed too.
  ASSERT_TRUE(WaitFor([&] { return accepted.size() == 1 && accepted[0]->Saw("disconnected"); }));
}

TEST_F(TlsTransportTest, AskingAPlainOnlyServerForTlsFailsSayingSo) {
  Share(TTlsServerMode::Off);
  auto encrypted = Joiner(true);
  Probe& secret = Dial(*encrypted);
  ASSERT_TRUE(WaitFor([&] { return !secret.errors.empty(); }));
  EXPECT_EQ(secret.errors[0].first, TSocketError::Tls);
  EXPECT_NE(secret.errors[0].second.find("does not offer TLS"), std::string::npos) << secret.errors[0].second;
  // The joiner asked for TLS, so the attempt fails instead of going on in clear.
  EXPECT_FALSE(secret.Saw("connected")) << "never a silent fall-back to plain TCP";
}

// The over-limit refusal closes the connection right in the accept handler,
// before the first bytes told what the peer speaks: an encrypted peer still
// reads it, encrypted.
TEST_F(TlsTransportTest, BytesSentBeforeCloseReachAnEncryptedPeerThatWasStillBeingSniffed) {
  Share(TTlsServerMode::Accept);
  // Replaces the echoing handler that Share installed, before any Dial, so it applies to the one
  // connection made here.
  server->OnClientConnected = [this](const std::shared_ptr<TConnection>& c) {
    accepted.push_back(std::make_unique<Probe>());
    accepted.back()->Wire(c);
    SendLine(*c, std::string(kBanner));
    SendLine(*c, ErrorLine(kw::Connect, kErrMaxConnections));
    // Closes at once, while the server may not yet know whether the peer speaks TLS.
    c->Close();
  };
  auto encrypted = Joiner(true);
  Probe& secret = Dial(*encrypted);
  ASSERT_TRUE(WaitFor([&] { return secret.Saw("disconnected") || !secret.errors.empty(); }));
  EXPECT_EQ(secret.lines, (std::vector<std::string>{std::string(kBanner), ErrorLine(kw::Connect, kErrMaxConnections)}));
  // Both lines arrive and the close is a plain disconnect, with no error.
  EXPECT_TRUE(secret.errors.empty());
}

TEST(TlsIdentityTest, IsMadeOnceWithAPrivateKeyFileAndKept) {
  // The process ID in the folder name keeps concurrent runs apart; remove_all makes the first call
  // create the identity.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("merovix-tls-identity-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  const TTlsIdentity made = LoadOrCreateTlsIdentity(folder.string());
  const auto keyMode = std::filesystem::status(folder / kTlsKeyFile).permissions();
  // Masked to the permission bits: only the owner may read and write the key file.
  EXPECT_EQ(keyMode & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const TTlsIdentity kept = LoadOrCreateTlsIdentity(folder.string());
  EXPECT_EQ(kept.CertificatePem, made.CertificatePem);
  EXPECT_EQ(TlsFingerprint(kept.CertificatePem), TlsFingerprint(made.CertificatePem));
  // A freshly created identity differs from the fixed test identity.
  EXPECT_NE(TlsFingerprint(made.CertificatePem), TlsFingerprint(test::TestTlsIdentity().CertificatePem));

  // A kept key that others may read is the owner's alone again once used.
  std::filesystem::permissions(folder / kTlsKeyFile, std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::owner_write |
                                                         std::filesystem::perms::group_read |
                                                         std::filesystem::perms::others_read);
  // The same key is loaded, and its file is narrowed back to the owner.
  EXPECT_EQ(LoadOrCreateTlsIdentity(folder.string()).KeyPem, made.KeyPem);
  EXPECT_EQ(std::filesystem::status(folder / kTlsKeyFile).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // A key that belongs to another certificate is never used.
  {
    // Overwrites the key with one belonging to a different certificate.
    std::ofstream key(folder / kTlsKeyFile, std::ios::trunc);
    key << test::TestTlsIdentity().KeyPem;
  }
  EXPECT_THROW(LoadOrCreateTlsIdentity(folder.string()), ETlsIdentityError);
  std::filesystem::remove_all(folder);
}

TEST(TlsFingerprintTest, TextsAreComparedAsTypedOrPasted) {
  const std::string fingerprint = TlsFingerprint(test::TestTlsIdentity().CertificatePem);
  // The digest is what follows the 7-character prefix.
  const std::string digest = fingerprint.substr(7);
  std::string standard = digest;
  // Rewrites the digest from the base64url alphabet into standard base64.
  for (char& c : standard) c = c == '-' ? '+' : c == '_' ? '/' : c;
  // Four typed forms: the full text, the bare digest, a leading space before a lowercase prefix,
  // and an uppercase prefix with the standard alphabet and '=' padding. Each must normalize to the
  // same fingerprint.
  for (const std::string& typed : {fingerprint, digest, " sha256:" + digest, "SHA256:" + standard + "="})
    EXPECT_EQ(NormalizeFingerprint(typed), fingerprint) << typed;
  // Empty input stays empty.
  EXPECT_EQ(NormalizeFingerprint(""), "");
  // Text that is no certificate cannot be fingerprinted and throws.
  EXPECT_THROW(TlsFingerprint("no certificate"), ETlsIdentityError);
}

}  // namespace
}  // namespace merovix
