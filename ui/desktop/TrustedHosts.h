#pragma once
// Trust on first use for encrypted shares, as SSH does it: the certificate
// fingerprint each host and port showed is remembered in the user's settings
// (QSettings, group "TrustedFingerprints"), and a different one later is a
// warning, never a question.
#include <QString>
#include <memory>
#include <string>

class QSettings;

namespace merovix {

enum class TTrustVerdict {
  Trusted,        // the remembered fingerprint, or the one the join link named
  Ask,            // nothing remembered nor named: ask the user once
  Changed,        // differs from the remembered one: stop
  NotTheLinks,    // differs from the one the join link named: stop
};

// remembered and expected may be empty; all three normalized.
TTrustVerdict JudgeFingerprint(const std::string& remembered, const std::string& expected, const std::string& offered);

class TTrustedHosts {
 public:
  TTrustedHosts();                                    // the user's settings
  explicit TTrustedHosts(const QString& settingsFile);  // an INI file, for tests
  ~TTrustedHosts();
  TTrustedHosts(const TTrustedHosts&) = delete;
  TTrustedHosts& operator=(const TTrustedHosts&) = delete;

  std::string Remembered(const std::string& host, int port) const;
  void Remember(const std::string& host, int port, const std::string& fingerprint);
  void Forget(const std::string& host, int port);

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace merovix
