#pragma once
// Date and time as a person's locale writes them: the short date, a space,
// the long time. The long time keeps its seconds but not the time-zone name
// that Qt's long formats carry.
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace merovix {

QString ShortDateLongTime(const QDateTime& moment, const QLocale& locale);

}  // namespace merovix
