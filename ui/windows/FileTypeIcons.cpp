#include "ui/windows/FileTypeIcons.h"

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QMimeDatabase>
#include <QStyle>

namespace merovix {

QIcon FileTypeIcon(const QString& fileName) {
  static QMimeDatabase database;
  // By MIME type (a listing has few), kept to the end of the process: icons
  // must not outlive the application object, and static destructors would.
  static auto* cache = new QHash<QString, QIcon>;
  const QMimeType type = database.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
  auto found = cache->constFind(type.name());
  if (found != cache->constEnd()) return *found;
  QIcon fallback = QIcon::fromTheme(QStringLiteral("text-x-generic"));
  if (fallback.isNull()) fallback = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
  const QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName(), fallback));
  cache->insert(type.name(), icon);
  return icon;
}

void UseDesktopIconTheme() {
  const QString theme = QIcon::themeName();
  if (!theme.isEmpty() && theme != QLatin1String("hicolor")) return;
  for (const QString& path : QIcon::themeSearchPaths()) {
    if (QDir(path + QStringLiteral("/Adwaita")).exists()) {
      QIcon::setThemeName(QStringLiteral("Adwaita"));
      return;
    }
  }
}

}  // namespace merovix
