/*
 * Lays out one row of encryption controls whose meaning turns on the sharing flag. UpdateControls
 * is the one place that shows, hides and enables controls from that flag and the check boxes, and
 * each setter calls it last. While sharing, the field is read-only and is filled from the
 * certificate file in the data folder. While joining, it is editable, and expected_ keeps the
 * peer's value across a switch to sharing. ForgetFingerprint does nothing until WatchPeer has
 * supplied the peer fields.
 */
#include "ui/dialogs/TlsOptions.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <filesystem>

#include "protocol/TlsIdentity.h"
#include "ui/desktop/TrustedHosts.h"
#include "ui/text/TextBytes.h"

namespace merovix {

TTlsOptions::TTlsOptions(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TlsOptions"));
  encrypt_ = new QCheckBox(QStringLiteral("Encrypt (&TLS)"));
  encrypt_->setObjectName(QStringLiteral("EncryptTls"));
  require_ = new QCheckBox(QStringLiteral("Re&quire TLS"));
  require_->setObjectName(QStringLiteral("RequireTls"));
  require_->setToolTip(QStringLiteral("Refuse peers that connect without encryption."));
  fingerprint_ = new QLineEdit;
  fingerprint_->setObjectName(QStringLiteral("TlsFingerprint"));
  auto* caption = new QLabel(QStringLiteral("Fin&gerprint:"));
  caption->setBuddy(fingerprint_);
  fingerprint_->setAccessibleName(QStringLiteral("Fingerprint"));
  copy_ = new QToolButton;
  copy_->setObjectName(QStringLiteral("CopyFingerprint"));
  copy_->setText(QStringLiteral("Cop&y"));
  copy_->setAccessibleName(QStringLiteral("Copy Fingerprint"));
  copy_->setToolTip(QStringLiteral("Copy Fingerprint"));
  forget_ = new QToolButton;
  forget_->setObjectName(QStringLiteral("ForgetFingerprint"));
  forget_->setText(QStringLiteral("Forget"));
  forget_->setAccessibleName(QStringLiteral("Forget Saved Fingerprint"));
  forget_->setToolTip(QStringLiteral("Forget the fingerprint saved for this peer and port"));

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(encrypt_);
  row->addWidget(require_);
  row->addWidget(caption);
  row->addWidget(fingerprint_, 1);
  row->addWidget(copy_);
  row->addWidget(forget_);

  connect(encrypt_, &QCheckBox::toggled, this, [this] { UpdateControls(); });
  connect(copy_, &QToolButton::clicked, this, [this] { CopyFingerprint(); });
  connect(forget_, &QToolButton::clicked, this, [this] { ForgetFingerprint(); });
  // Copy stays enabled only while there is text to copy, including when the user types into the
  // field or clears it.
  connect(fingerprint_, &QLineEdit::textChanged, this, [this] { copy_->setEnabled(!fingerprint_->text().isEmpty()); });
  UpdateControls();
}

void TTlsOptions::SetDataFolder(const std::string& folder) {
  dataFolder_ = folder;
  UpdateControls();
}

void TTlsOptions::WatchPeer(QLineEdit* host, QLineEdit* port) {
  peerHost_ = host;
  peerPort_ = port;
}

void TTlsOptions::SetSharing(bool sharing) {
  // This runs only on the change from joining to sharing. Because sharing_ is still false here,
  // ExpectedFingerprint returns the field's normalized text, not expected_.
  if (!sharing_ && sharing) expected_ = ExpectedFingerprint();  // kept for when the user turns back
  sharing_ = sharing;
  // When joining, UpdateControls leaves the field's text alone, so the saved expected value is
  // written back here.
  if (!sharing) fingerprint_->setText(FromBytes(expected_));
  UpdateControls();
}

void TTlsOptions::SetExpectedFingerprint(const std::string& fingerprint) {
  expected_ = NormalizeFingerprint(fingerprint);
  // If normalization leaves nothing, the Encrypt box keeps its state.
  if (!expected_.empty()) encrypt_->setChecked(true);
  // While sharing, the field shows this machine's own fingerprint, so the expected one is only
  // stored until the user switches back.
  if (!sharing_) fingerprint_->setText(FromBytes(expected_));
  UpdateControls();
}

void TTlsOptions::RefreshOwnFingerprint() { UpdateControls(); }

bool TTlsOptions::Encrypt() const { return encrypt_->isChecked(); }
// Require counts only while sharing and encrypting, even if its box stays checked from before.
bool TTlsOptions::RequireTls() const { return sharing_ && encrypt_->isChecked() && require_->isChecked(); }

std::string TTlsOptions::ExpectedFingerprint() const {
  return sharing_ ? expected_ : NormalizeFingerprint(ToBytes(fingerprint_->text()));
}

void TTlsOptions::UpdateControls() {
  require_->setVisible(sharing_);
  require_->setEnabled(encrypt_->isChecked());
  forget_->setVisible(!sharing_);
  fingerprint_->setReadOnly(sharing_);
  if (sharing_) {
    // Shown only once it exists: reading it must not make it.
    std::string own;
    const std::filesystem::path certificate = std::filesystem::path(dataFolder_) / kTlsCertificateFile;
    QFile file(FromBytes(certificate.string()));
    // With no data folder nothing is read, so a bare file name relative to the working directory
    // is never tried.
    if (!dataFolder_.empty() && file.open(QIODevice::ReadOnly)) {
      try {
        // A file that cannot be read as a certificate leaves the field empty instead of raising an
        // error.
        own = TlsFingerprint(file.readAll().toStdString());
      } catch (const std::exception&) {
      }
    }
    fingerprint_->setText(FromBytes(own));
    fingerprint_->setPlaceholderText(QStringLiteral("made on the first encrypted share"));
  } else {
    fingerprint_->setPlaceholderText(QStringLiteral("asked on the first connection"));
  }
  copy_->setEnabled(!fingerprint_->text().isEmpty());
}

void TTlsOptions::CopyFingerprint() {
  if (!fingerprint_->text().isEmpty()) QGuiApplication::clipboard()->setText(fingerprint_->text());
}

void TTlsOptions::ForgetFingerprint() {
  if (!peerHost_ || !peerPort_) return;
  // A port field that is not a number gives 0.
  TTrustedHosts().Forget(Trim(ToBytes(peerHost_->text())), peerPort_->text().trimmed().toInt());
}

}  // namespace merovix
