#pragma once
// How the window sets the transport up for an encrypted join or share: the
// joining side's decision on the certificate it is shown (trust on first
// use, see TTrustedHosts), and the sharing side's own certificate.
#include <QString>
#include <functional>
#include <string>

#include "protocol/TlsSettings.h"
#include "protocol/Transport.h"

class QWidget;

namespace merovix {

class TTrustedHosts;

// The question asked on the first connection to a host and port; true trusts.
using TAskTrust = std::function<bool(const QString& hostAndPort, const QString& fingerprint)>;
// A box with the question, parented to window.
TAskTrust TrustQuestionBox(QWidget* window);

// Judges the certificate a server shows: the remembered fingerprint (or the
// join link's, expected) lets it in, none asks once and remembers a yes, a
// different one refuses with a text that names both.
TTlsTrust MakeTlsTrust(TTrustedHosts& hosts, std::string expected, TAskTrust ask);

// The transport the window works with, when it can speak TLS; nullptr and a
// reason otherwise.
class TQtTransport;
TQtTransport* TlsCapable(TTransport& transport, std::string& reason);

}  // namespace merovix
