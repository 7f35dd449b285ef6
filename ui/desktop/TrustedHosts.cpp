/*
 * Keeps one fingerprint per host and port under keys of the "TrustedFingerprints" group.
 * JudgeFingerprint decides from the remembered fingerprint, the one the link named and the one
 * offered. Remember and Forget sync after every change.
 */
#include "ui/desktop/TrustedHosts.h"

#include <QSettings>

#include "core/Text.h"
#include "protocol/TlsSettings.h"
#include "ui/text/TextBytes.h"

namespace merovix {
namespace {

// Host names are compared without regard to case; "/" and "\" would be read
// as groups by QSettings, and no host name holds them.
QString Key(const std::string& host, int port) {
  // Lowercasing makes "Build-Box" and "build-box" share a key. Example: ("Build-Box", 9090) gives
  // "TrustedFingerprints/build-box:9090".
  QString name = FromBytes(host).toLower();
  name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
  return QStringLiteral("TrustedFingerprints/") + name + QLatin1Char(':') + QString::number(port);
}

}  // namespace

TTrustVerdict JudgeFingerprint(const std::string& remembered, const std::string& expected, const std::string& offered) {
  // A remembered fingerprint takes precedence: once one is stored, the link's fingerprint is not
  // consulted.
  if (!remembered.empty()) return remembered == offered ? TTrustVerdict::Trusted : TTrustVerdict::Changed;
  if (!expected.empty()) return expected == offered ? TTrustVerdict::Trusted : TTrustVerdict::NotTheLinks;
  return TTrustVerdict::Ask;
}

TTrustedHosts::TTrustedHosts()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Merovix"),
                                            QStringLiteral("Merovix"))) {}

TTrustedHosts::TTrustedHosts(const QString& settingsFile)
    : settings_(std::make_unique<QSettings>(settingsFile, QSettings::IniFormat)) {}

TTrustedHosts::~TTrustedHosts() = default;

std::string TTrustedHosts::Remembered(const std::string& host, int port) const {
  // A host that was never remembered reads as an empty value before it is normalized.
  return NormalizeFingerprint(ToBytes(settings_->value(Key(host, port)).toString()));
}

void TTrustedHosts::Remember(const std::string& host, int port, const std::string& fingerprint) {
  settings_->setValue(Key(host, port), FromBytes(fingerprint));
  settings_->sync();
}

void TTrustedHosts::Forget(const std::string& host, int port) {
  settings_->remove(Key(host, port));
  settings_->sync();
}

}  // namespace merovix
