#include "ui/windows/BodyProgress.h"

#include <QProgressBar>
#include <QStatusBar>

namespace merovix {

TBodyProgress::TBodyProgress(QStatusBar* StatusBar, std::function<void(const QString&)> Status)
    : QObject(StatusBar), status_(std::move(Status)) {
  bar_ = new QProgressBar;
  bar_->setObjectName(QStringLiteral("DownloadProgress"));
  bar_->setAccessibleName(QStringLiteral("Download in progress"));
  bar_->setRange(0, 0);  // the size of a body is not known before it is whole
  bar_->setTextVisible(false);
  bar_->setMaximumWidth(bar_->fontMetrics().averageCharWidth() * 16);
  bar_->hide();
  StatusBar->addPermanentWidget(bar_);
  barTimer_.setSingleShot(true);
  connect(&barTimer_, &QTimer::timeout, this, [this] {
    if (Active()) bar_->show();
  });
}

TBodyProgress::~TBodyProgress() = default;

QString TBodyProgress::Text(const QString& Name, size_t Bytes) {
  const double megabytes = static_cast<double>(Bytes) / (1024.0 * 1024.0);
  return QStringLiteral("Downloading %1... %2 MB").arg(Name, QString::number(megabytes, 'f', 1));
}

void TBodyProgress::Update(const TGUID& Document, const QString& Name, size_t Bytes) {
  if (!Active() || !(document_ == Document)) {
    Finish();
    document_ = Document;
    cursor_ = std::make_unique<TBusyCursor>();
    barTimer_.start(ShowBarAfterMs);
  }
  status_(Text(Name, Bytes));
}

void TBodyProgress::Finish() {
  if (!Active()) return;
  barTimer_.stop();
  bar_->hide();
  cursor_.reset();
  document_ = NullGUID;
}

void TBodyProgress::Finish(const TGUID& Document) {
  if (document_ == Document) Finish();
}

}  // namespace merovix
