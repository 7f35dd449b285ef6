/*
 * Builds the callbacks that decide whether a TLS certificate offered by host:port is accepted.
 * MakeTlsTrust judges the offered fingerprint against the one remembered in TTrustedHosts and an
 * expected one. It either accepts, returning an empty string, or gives the reason for refusing.
 * When the judgement is Ask, it calls the question from TrustQuestionBox, which shows a modal box.
 * TlsCapable gives the transport as a TQtTransport, or sets a reason.
 */
#include "ui/windows/TlsTrust.h"

#include <QMessageBox>
#include <QPushButton>

#include "protocol/QtTransport.h"
#include "ui/desktop/TrustedHosts.h"
#include "ui/text/TextBytes.h"

namespace merovix {

TAskTrust TrustQuestionBox(QWidget* window) {
  return [window](const QString& hostAndPort, const QString& fingerprint) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Merovix"),
                    QStringLiteral("This is the first encrypted connection to %1. Its certificate's fingerprint is\n\n"
                                   "%2\n\n"
                                   "Compare it with the one the sharing person sees (in their Connections dialog, "
                                   "or printed by merovix-share). Trust it and connect?")
                        .arg(hostAndPort, fingerprint),
                    QMessageBox::NoButton, window);
    box.setObjectName(QStringLiteral("TrustFingerprint"));
    QPushButton* trust = box.addButton(QStringLiteral("&Trust and Connect"), QMessageBox::AcceptRole);
    box.addButton(QMessageBox::Cancel);
    // Cancel is the default button, so pressing Enter does not trust the certificate.
    box.setDefaultButton(qobject_cast<QPushButton*>(box.button(QMessageBox::Cancel)));
    box.exec();
    // Closing the box any way other than the trust button counts as a refusal.
    return box.clickedButton() == trust;
  };
}

TTlsTrust MakeTlsTrust(TTrustedHosts& hosts, std::string expected, TAskTrust ask) {
  // The expected fingerprint is normalized once here. hosts is captured by reference, so it must
  // outlive the returned callback.
  return [&hosts, expected = NormalizeFingerprint(expected), ask = std::move(ask)](
             const std::string& host, uint16_t port, const std::string& fingerprint) -> std::string {
    const std::string remembered = hosts.Remembered(host, port);
    const std::string where = host + ":" + std::to_string(port);
    switch (JudgeFingerprint(remembered, expected, fingerprint)) {
      case TTrustVerdict::Trusted:
        // A certificate trusted at a first meeting is remembered, so later connections are judged
        // against it.
        if (remembered.empty()) hosts.Remember(host, port, fingerprint);
        return {};
      case TTrustVerdict::Changed:
        return "WARNING: the certificate of " + where + " changed. Saved fingerprint: " + remembered +
               "; offered now: " + fingerprint +
               ". Someone may be listening in between. If the sharing person made a new certificate, "
               "choose Forget in the Connections dialog and connect again";
      case TTrustVerdict::NotTheLinks:
        return "WARNING: the certificate of " + where + " is not the one the join link names. Expected: " +
               expected + "; offered: " + fingerprint;
      case TTrustVerdict::Ask:
        break;
    }
    // With no ask callback, an unremembered certificate is refused.
    if (!ask || !ask(FromBytes(where), FromBytes(fingerprint))) return "the certificate " + fingerprint + " was not trusted";
    // The fingerprint is remembered only after the user agreed.
    hosts.Remember(host, port, fingerprint);
    return {};
  };
}

TQtTransport* TlsCapable(TTransport& transport, std::string& reason) {
  auto* qt = dynamic_cast<TQtTransport*>(&transport);
  // Returns nullptr with reason set, so the caller must check the result.
  if (!qt) reason = "this connection cannot be encrypted";
  return qt;
}

}  // namespace merovix
