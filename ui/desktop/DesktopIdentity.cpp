/*
 * Gives the program's windows and desktop session the shared desktop-entry id, and an icon looked
 * up by that id in the theme, else built in.
 */
#include "ui/desktop/DesktopIdentity.h"

#include <QGuiApplication>

namespace merovix {

QIcon ApplicationIcon() {
  const QString id = QString::fromLatin1(kDesktopAppId);
  return QIcon::fromTheme(id, QIcon(QStringLiteral(":/icons/") + id + QStringLiteral(".svg")));
}

void ApplyDesktopIdentity() {
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopAppId));
  QGuiApplication::setWindowIcon(ApplicationIcon());
}

}  // namespace merovix
