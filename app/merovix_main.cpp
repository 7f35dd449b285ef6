// merovix: the desktop program. One window shares a folder or joins a peer.
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QUrl>
#include <exception>
#include <memory>

#include "app/DataFolder.h"
#include "protocol/QtLog.h"
#include "ui/DocFiles.h"
#include "ui/FileTypeIcons.h"
#include "ui/MainWindow.h"

namespace {

// MEROVIX_HOME_PAGE (set at build time): a web address, or a file name
// beside the program.
QUrl HomePage() {
  const QString page = QStringLiteral(MEROVIX_HOME_PAGE);
  const QUrl url(page, QUrl::StrictMode);
  if (url.isValid() && url.scheme().size() > 1) return url;  // not a drive letter
  return QUrl::fromLocalFile(QDir(QCoreApplication::applicationDirPath()).filePath(page));
}

}  // namespace

int main(int argc, char** argv) {
  merovix::UseMerovixApplicationName();
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Merovix"));
  merovix::UseDesktopIconTheme();
  merovix::UseTimestampedMessages();

  std::unique_ptr<merovix::TMerovixMain> window;
  try {
    window = std::make_unique<merovix::TMerovixMain>(merovix::ResolveDataFolder());
  } catch (const std::exception& error) {
    QMessageBox::critical(nullptr, QApplication::applicationDisplayName(),
                          QStringLiteral("Merovix cannot start: ") + QString::fromUtf8(error.what()));
    return 1;
  }
  window->HomePage = HomePage();
  window->show();
  return QApplication::exec();
}
