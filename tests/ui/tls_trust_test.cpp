// Trust on first use for encrypted shares: the verdict table, the question
// asked once per host and port, the warning naming both fingerprints when
// one changed, the fingerprint a join link carries, and the same decisions
// made on real TLS connections over loopback.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTemporaryDir>
#include <filesystem>
#include <string>
#include <vector>

#include "WidgetTestSupport.h"
#include "protocol/QtTransport.h"
#include "protocol/TlsIdentity.h"
#include "support/tls_test_support.h"
#include "ui/desktop/JoinLink.h"
#include "ui/desktop/TrustedHosts.h"
#include "ui/dialogs/TlsOptions.h"
#include "ui/windows/TlsTrust.h"

namespace merovix {
namespace {

// Two distinct fingerprint strings of one shape; the tests rely only on their being unequal.
const std::string kOld = "SHA256:" + std::string(43, 'A');
const std::string kNew = "SHA256:" + std::string(43, 'B');

TEST(TrustVerdictTest, RememberedFirstThenTheLinksThenAsk) {
  struct Case {
    std::string remembered, expected, offered;
    TTrustVerdict verdict;
  };
  // A remembered fingerprint decides alone: equal gives Trusted, different gives Changed, whatever
  // the link says. With nothing remembered, a link's fingerprint that matches is Trusted and one
  // that differs is NotTheLinks. With neither remembered nor expected, the user is asked.
  const std::vector<Case> cases = {
      {"", "", kNew, TTrustVerdict::Ask},
      {kNew, "", kNew, TTrustVerdict::Trusted},
      {kOld, "", kNew, TTrustVerdict::Changed},
      {kOld, kNew, kNew, TTrustVerdict::Changed},  // a link cannot overrule what was remembered
      {"", kNew, kNew, TTrustVerdict::Trusted},
      {"", kOld, kNew, TTrustVerdict::NotTheLinks},
  };
  for (const Case& c : cases)
    EXPECT_EQ(JudgeFingerprint(c.remembered, c.expected, c.offered), c.verdict)
        << c.remembered << " / " << c.expected << " / " << c.offered;
}

class TlsTrustTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_test::EnsureWidgetApp();
    ASSERT_TRUE(dir_.isValid());
  }
  // The trust as the window makes it, with a question that records itself.
  TTlsTrust Trust(const std::string& expected = {}, bool answer = true) {
    // Each call builds a new trust over the same hosts store, so what one call remembers is seen
    // by the next. The question records "host:port fingerprint" and returns the chosen answer.
    return MakeTlsTrust(hosts, expected, [this, answer](const QString& where, const QString& fingerprint) {
      asked.push_back(where.toStdString() + " " + fingerprint.toStdString());
      return answer;
    });
  }

  QTemporaryDir dir_;
  // Declared after dir_, so the directory already exists when the store's file path is taken from
  // it.
  TTrustedHosts hosts{dir_.filePath(QStringLiteral("trust.ini"))};
  std::vector<std::string> asked;
};

TEST_F(TlsTrustTest, AskedOnceThenRememberedAndAChangeIsRefusedNamingBoth) {
  // An empty result accepts the connection; any other text is the refusal shown to the user.
  EXPECT_EQ(Trust()("bob-box", 9090, kOld), "");
  EXPECT_EQ(asked, std::vector<std::string>{"bob-box:9090 " + kOld});
  EXPECT_EQ(Trust()("BOB-BOX", 9090, kOld), "") << "host names are compared without regard to case";
  EXPECT_EQ(asked.size(), 1u) << "not asked again";

  const std::string refusal = Trust()("bob-box", 9090, kNew);
  EXPECT_NE(refusal.find(kOld), std::string::npos) << refusal;
  EXPECT_NE(refusal.find(kNew), std::string::npos) << refusal;
  EXPECT_EQ(asked.size(), 1u) << "a changed fingerprint is never a question";
  EXPECT_EQ(hosts.Remembered("bob-box", 9090), kOld) << "the old one stays until the user forgets it";

  // A new port and the forgotten entry each ask again, bringing the count of questions to three.
  EXPECT_EQ(Trust()("bob-box", 9191, kNew), "") << "another port is another share";
  hosts.Forget("bob-box", 9090);
  EXPECT_EQ(Trust()("bob-box", 9090, kNew), "");
  EXPECT_EQ(asked.size(), 3u);
}

TEST_F(TlsTrustTest, ALinksFingerprintIsCheckedOnTheFirstConnectionAndADeclinedOneIsNotKept) {
  // A matching link fingerprint is stored without a question, while a mismatching one is refused,
  // naming both, and nothing is stored.
  EXPECT_EQ(Trust(kOld)("host", 1, kOld), "") << "the link vouches for it: no question";
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(hosts.Remembered("host", 1), kOld);
  const std::string refusal = Trust(kOld)("other", 1, kNew);
  EXPECT_NE(refusal.find(kOld), std::string::npos);
  EXPECT_NE(refusal.find(kNew), std::string::npos);
  EXPECT_EQ(hosts.Remembered("other", 1), "");

  // A declined question refuses and stores nothing, so the next connection there is asked about
  // again.
  EXPECT_NE(Trust({}, false)("declined", 2, kNew), "");
  EXPECT_EQ(hosts.Remembered("declined", 2), "") << "a no is not remembered";
}

TEST(JoinLinkFingerprintTest, TravelsInTheLinkAndBack) {
  const std::string fingerprint = TlsFingerprint(test::TestTlsIdentity().CertificatePem);
  TJoinLink link;
  std::string error;
  ASSERT_TRUE(ParseJoinLink("merovix://bob@host:9090?fp=" + fingerprint, link, error)) << error;
  EXPECT_EQ(link.User, "bob");
  EXPECT_EQ(link.Host, "host");
  EXPECT_EQ(link.Port, 9090);
  EXPECT_EQ(link.Fingerprint, fingerprint);
  EXPECT_EQ(FormatJoinLink(link), "merovix://bob@host:9090?fp=" + fingerprint);
  // A fingerprint of the wrong form fails the whole parse, with an error that mentions it.
  EXPECT_FALSE(ParseJoinLink("merovix://host:9090?fp=SHA256:short", link, error));
  EXPECT_NE(error.find("fingerprint"), std::string::npos) << error;
  // The same link object is reused, so this parse also shows that parsing clears an earlier
  // fingerprint.
  ASSERT_TRUE(ParseJoinLink("merovix://host", link, error));
  EXPECT_EQ(link.Fingerprint, "") << "a link without one asks for nothing";
}

TEST(TlsOptionsTest, ALinksFingerprintTurnsEncryptionOnAndRequireIsTheSharersOnly) {
  ui_test::EnsureWidgetApp();
  TTlsOptions options;
  EXPECT_FALSE(options.Encrypt());
  options.SetExpectedFingerprint(kOld);
  EXPECT_TRUE(options.Encrypt());
  EXPECT_EQ(options.ExpectedFingerprint(), kOld);
  // The require box is found by its object name. It counts only while sharing, and going back to
  // joining keeps the link's fingerprint.
  auto* require = options.findChild<QCheckBox*>(QStringLiteral("RequireTls"));
  ASSERT_NE(require, nullptr);
  require->setChecked(true);
  EXPECT_FALSE(options.RequireTls()) << "joining, nothing is required of anyone";
  options.SetSharing(true);
  EXPECT_TRUE(options.RequireTls());
  options.SetSharing(false);
  EXPECT_EQ(options.ExpectedFingerprint(), kOld) << "kept across a look at the share side";
}

// Pinning on real connections: first use asks, the same certificate passes
// silently, a share that comes back with another certificate is refused.
TEST_F(TlsTrustTest, PinningHoldsOnRealTlsConnections) {
  // Builds a listening-side transport that accepts TLS with the given identity.
  auto share = [](const TTlsIdentity& identity) {
    auto transport = CreateQtTransport();
    TTlsSettings settings;
    settings.Server.Mode = TTlsServerMode::Accept;
    settings.Server.Identity = identity;
    transport->SetTls(settings);
    return transport;
  };
  QTemporaryDir otherFolder;
  // Created in a fresh folder, so its certificate, and with it its fingerprint, differs from the
  // test identity's.
  const TTlsIdentity other = LoadOrCreateTlsIdentity(otherFolder.path().toStdString());

  // One join through a new client transport using Trust(), so every attempt shares the store. The
  // outcome is whichever of connect or error fires first, and the connection is closed with a
  // short wait so nothing lingers into the next attempt.
  auto attempt = [this](uint16_t port) {
    auto joiner = CreateQtTransport();
    TTlsSettings settings;
    settings.Client.Enabled = true;
    settings.Client.Trust = Trust();
    joiner->SetTls(settings);
    auto connection = joiner->Connect("127.0.0.1", port);
    std::string outcome;
    connection->OnConnected = [&] { outcome = "connected"; };
    connection->OnError = [&](TSocketError, const std::string& text) { outcome = "refused: " + text; };
    RunEventLoopUntil([&] { return !outcome.empty(); }, 10000);
    connection->Close();
    RunEventLoopFor(5);
    return outcome;
  };

  auto first = share(test::TestTlsIdentity());
  auto listening = first->CreateServer();
  // Port 0 lets the system pick a free port, which is read back for the attempts.
  listening->Listen(0);
  const uint16_t port = listening->Port();
  EXPECT_EQ(attempt(port), "connected");
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(attempt(port), "connected");
  EXPECT_EQ(asked.size(), 1u) << "the same certificate is not asked about again";
  // The first share is dropped and events run so the port is free before the second share, with
  // another certificate, listens on the same host and port.
  listening.reset();
  RunEventLoopFor(5);

  auto changed = share(other);
  auto again = changed->CreateServer();
  again->Listen(port);
  const std::string outcome = attempt(port);
  // Refused without a question: the error starts with the warning and names both fingerprints.
  EXPECT_EQ(outcome.rfind("refused: WARNING", 0), 0u) << outcome;
  EXPECT_NE(outcome.find(TlsFingerprint(other.CertificatePem)), std::string::npos);
  EXPECT_NE(outcome.find(TlsFingerprint(test::TestTlsIdentity().CertificatePem)), std::string::npos);
  EXPECT_EQ(asked.size(), 1u);
  again.reset();
  RunEventLoopFor(5);
}

}  // namespace
}  // namespace merovix
