/*
 * Hands the logic's log lines to two Qt logging categories: TQtLogSink checks whether a level is
 * shown and then writes to its category, mapping Error, Info and Traffic to critical, info and
 * debug.
 */
#include "protocol/QtLog.h"

#include <QString>

#include "protocol/QtText.h"

namespace merovix {

namespace {
// With QtInfoMsg as the default, debug output (Traffic) stays off until a logging rule enables it.
Q_LOGGING_CATEGORY(lcServer, "merovix.server", QtInfoMsg)
Q_LOGGING_CATEGORY(lcClient, "merovix.client", QtInfoMsg)
}  // namespace

const QLoggingCategory& ServerLogCategory() { return lcServer(); }
const QLoggingCategory& ClientLogCategory() { return lcClient(); }

bool TQtLogSink::Enabled(TLogLevel level) const {
  switch (level) {
    case TLogLevel::Error:
      return category_.isCriticalEnabled();
    case TLogLevel::Info:
      return category_.isInfoEnabled();
    case TLogLevel::Traffic:
      return category_.isDebugEnabled();
  }
  // Reached only for a level value outside the three named cases.
  return false;
}

void TQtLogSink::Write(TLogLevel level, std::string_view message) {
  const QString text = FromBytes(message);
  switch (level) {
    case TLogLevel::Error:
      // noquote keeps Qt from quoting the text.
      qCCritical(category_).noquote() << text;
      break;
    case TLogLevel::Info:
      qCInfo(category_).noquote() << text;
      break;
    case TLogLevel::Traffic:
      qCDebug(category_).noquote() << text;
      break;
  }
}

void UseTimestampedMessages() {
  // The environment's QT_MESSAGE_PATTERN, when set, still wins.
  qSetMessagePattern(
      "%{time yyyy-MM-dd hh:mm:ss.zzz} "
      "%{if-debug}trace%{endif}%{if-info}info %{endif}%{if-warning}warn %{endif}"
      "%{if-critical}ERROR%{endif}%{if-fatal}FATAL%{endif} %{message}");
}

}  // namespace merovix
