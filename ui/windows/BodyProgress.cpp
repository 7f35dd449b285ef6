/*
 * Shows one document download at a time. The constructor adds a hidden, indeterminate bar to the
 * status bar and a single-shot timer. Update starts a download (busy cursor, timer) when none is
 * active or another document reports, then posts the text. Finish releases the cursor, so Active()
 * turns false.
 */
#include "ui/windows/BodyProgress.h"

#include <QProgressBar>
#include <QStatusBar>

namespace merovix {

TBodyProgress::TBodyProgress(QStatusBar* statusBar, std::function<void(const QString&)> status)
    : QObject(statusBar), status_(std::move(status)) {
  bar_ = new QProgressBar;
  bar_->setObjectName(QStringLiteral("DownloadProgress"));
  bar_->setAccessibleName(QStringLiteral("Download in progress"));
  bar_->setRange(0, 0);  // the size of a body is not known before it is whole
  bar_->setTextVisible(false);
  // About sixteen average characters wide.
  bar_->setMaximumWidth(bar_->fontMetrics().averageCharWidth() * 16);
  bar_->hide();
  statusBar->addPermanentWidget(bar_);
  barTimer_.setSingleShot(true);
  connect(&barTimer_, &QTimer::timeout, this, [this] {
    // The timer may fire after the download has finished.
    if (Active()) bar_->show();
  });
}

TBodyProgress::~TBodyProgress() = default;

QString TBodyProgress::Text(const QString& name, size_t bytes) {
  // For example, 1572864 bytes gives "1.5 MB".
  const double megabytes = static_cast<double>(bytes) / (1024.0 * 1024.0);
  return QStringLiteral("Downloading %1... %2 MB").arg(name, QString::number(megabytes, 'f', 1));
}

void TBodyProgress::Update(const TGUID& document, const QString& name, size_t bytes) {
  // A report for another document ends the current download first, so only one busy cursor is ever
  // held.
  if (!Active() || !(document_ == document)) {
    Finish();
    document_ = document;
    cursor_ = std::make_unique<TBusyCursor>();
    barTimer_.start(ShowBarAfterMs);
  }
  status_(Text(name, bytes));
}

void TBodyProgress::Finish() {
  if (!Active()) return;
  barTimer_.stop();
  bar_->hide();
  cursor_.reset();
  // Cleared so that a later Finish(document) for the old id does nothing.
  document_ = NullGUID;
}

void TBodyProgress::Finish(const TGUID& document) {
  if (document_ == document) Finish();
}

}  // namespace merovix
