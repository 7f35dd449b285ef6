#pragma once
// The Connections dialog's encryption controls: "Encrypt (TLS)", "Require
// TLS" (sharing only), and the certificate fingerprint with a copy button.
// Sharing, the fingerprint is this machine's own (once its certificate was
// made, on the first encrypted share); joining, it is the one expected of the
// peer (from a join link, or pasted), and "Forget" drops the fingerprint
// remembered for the host and port in the peer fields.
#include <QWidget>
#include <string>

class QCheckBox;
class QLineEdit;
class QToolButton;

namespace merovix {

class TTlsOptions : public QWidget {
  Q_OBJECT

 public:
  explicit TTlsOptions(QWidget* parent = nullptr);

  // Where this machine's certificate is kept; its fingerprint is shown when sharing.
  void SetDataFolder(const std::string& folder);
  // The fields that name the peer, for "Forget".
  void WatchPeer(QLineEdit* host, QLineEdit* port);
  void SetSharing(bool sharing);
  // From a join link: encryption on, the fingerprint expected of the peer.
  void SetExpectedFingerprint(const std::string& fingerprint);
  // Reads this machine's fingerprint again (after the certificate was made).
  void RefreshOwnFingerprint();

  bool Encrypt() const;
  bool RequireTls() const;
  // Joining: the fingerprint typed or taken from the link, normalized; empty when none.
  std::string ExpectedFingerprint() const;

 private:
  void UpdateControls();
  void CopyFingerprint();
  void ForgetFingerprint();

  std::string dataFolder_;
  std::string expected_;
  bool sharing_ = false;
  QCheckBox* encrypt_ = nullptr;
  QCheckBox* require_ = nullptr;
  QLineEdit* fingerprint_ = nullptr;
  QToolButton* copy_ = nullptr;
  QToolButton* forget_ = nullptr;
  QLineEdit* peerHost_ = nullptr;
  QLineEdit* peerPort_ = nullptr;
};

}  // namespace merovix
