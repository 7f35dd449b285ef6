// The window's choice between plain and encrypted connections, made from the
// Connections dialog before each join or share.
#include <QWidget>
#include <exception>

#include "protocol/QtTransport.h"
#include "protocol/TlsIdentity.h"
#include "ui/desktop/TrustedHosts.h"
#include "ui/dialogs/ConnectForm.h"
#include "ui/dialogs/TlsOptions.h"
#include "ui/text/TextBytes.h"
#include "ui/windows/TlsTrust.h"
#include "ui/windows/WindowFeedback.h"
#include "ui/windows/WindowSession.h"

namespace merovix {

bool TWindowSession::SetUpTls(bool sharing) {
  TTlsOptions& options = parts_.ConnectForm.TlsOptions();
  shareFingerprint_.clear();
  std::string reason;
  TQtTransport* transport = TlsCapable(parts_.Transport, reason);
  if (!transport) {
    if (!options.Encrypt()) return true;  // nothing to set up
    parts_.Feedback.ShowError(QStringLiteral("Could not encrypt the connection: %1.").arg(FromBytes(reason)));
    return false;
  }
  TTlsSettings settings;
  try {
    if (options.Encrypt() && sharing) {
      settings.Server.Mode = options.RequireTls() ? TTlsServerMode::Require : TTlsServerMode::Accept;
      settings.Server.Identity = LoadOrCreateTlsIdentity(parts_.DataFolder);
      shareFingerprint_ = TlsFingerprint(settings.Server.Identity.CertificatePem);
      // The window's own connection to its share is encrypted too (the share
      // may refuse plain peers) and trusts exactly the share's certificate.
      settings.Client.Enabled = true;
      settings.Client.Trust = [own = shareFingerprint_](const std::string&, uint16_t, const std::string& offered) {
        return offered == own ? std::string() : "the share answered with another certificate (" + offered + ")";
      };
    } else if (options.Encrypt()) {
      if (!trustedHosts_) trustedHosts_ = std::make_unique<TTrustedHosts>();
      settings.Client.Enabled = true;
      settings.Client.Trust =
          MakeTlsTrust(*trustedHosts_, options.ExpectedFingerprint(), TrustQuestionBox(&parts_.Window));
    }
    transport->SetTls(std::move(settings));
  } catch (const std::exception& error) {
    QString why = FromBytes(error.what()).trimmed();
    while (why.endsWith(QLatin1Char('.'))) why.chop(1);
    parts_.Feedback.ShowError(
        QStringLiteral("Could not %1 encrypted: %2.").arg(sharing ? QStringLiteral("share") : QStringLiteral("connect"), why));
    shareFingerprint_.clear();
    return false;
  }
  if (sharing) options.RefreshOwnFingerprint();
  return true;
}

}  // namespace merovix
