/*
 * Builds a non-modal window around a text browser and loads a local file into it. Open checks that
 * the path names a readable file before giving the browser its absolute file URL, and counts the
 * load as a success only if the loaded document has some content.
 */
#include "ui/dialogs/HelpViewer.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace merovix {

THelpViewer::THelpViewer(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("HelpViewer"));
  setWindowTitle(QStringLiteral("Quick Start Guide"));
  setModal(false);
  browser_ = new QTextBrowser;
  browser_->setObjectName(QStringLiteral("HelpText"));
  browser_->setAccessibleName(QStringLiteral("Quick Start Guide"));
  browser_->setOpenExternalLinks(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  // Close only hides the dialog, so the same viewer can be opened again.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(browser_, 1);
  layout->addWidget(buttons);
  resize(640, 560);
}

bool THelpViewer::Open(const QString& path) {
  const QFileInfo file(path);
  if (!file.isFile() || !file.isReadable()) return false;
  browser_->setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
  return !browser_->document()->isEmpty();
}

}  // namespace merovix
