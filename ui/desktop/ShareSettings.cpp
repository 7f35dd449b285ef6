/*
 * Reads Share/LockGraceSeconds and converts it to milliseconds, falling back to the default for a
 * missing value or one outside 0 to 86400.
 */
#include "ui/desktop/ShareSettings.h"

#include <QSettings>
#include <QString>
#include <QVariant>

namespace merovix {

int LockGraceMsSetting(const QSettings& settings) {
  bool ok = false;
  const int seconds =
      settings.value(QStringLiteral("Share/LockGraceSeconds"), kDefaultLockGraceSeconds).toString().trimmed().toInt(&ok);
  constexpr int kMostSeconds = 24 * 3600;
  return (ok && seconds >= 0 && seconds <= kMostSeconds ? seconds : kDefaultLockGraceSeconds) * 1000;
}

int LockGraceMsSetting() {
  const QSettings settings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Merovix"),
                           QStringLiteral("Merovix"));
  return LockGraceMsSetting(settings);
}

}  // namespace merovix
