#include "ui/text/LocaleDateTime.h"

namespace merovix {

namespace {

// The time format without its time-zone fields ("t" outside quotes) and the
// spaces that set them apart.
QString WithoutTimeZone(const QString& format) {
  QString kept;
  bool quoted = false;
  for (QChar c : format) {
    if (c == u'\'') quoted = !quoted;
    if (!quoted && c == u't') continue;
    kept += c;
  }
  return kept.simplified();
}

}  // namespace

QString ShortDateLongTime(const QDateTime& moment, const QLocale& locale) {
  return locale.toString(moment.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         locale.toString(moment.time(), WithoutTimeZone(locale.timeFormat(QLocale::LongFormat)));
}

}  // namespace merovix
