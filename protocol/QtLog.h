#pragma once
// The logic's log (core/Log.h) on Qt's logging categories, so that
// QT_LOGGING_RULES, QT_MESSAGE_PATTERN and the program's message handler
// decide what is shown and where (the terminal, a log window). Errors become
// critical messages, Info info messages, Traffic debug messages, which a
// category leaves out unless a rule asks for them.
#include <QLoggingCategory>

#include <string_view>

#include "core/Log.h"

namespace merovix {

// "merovix.server": the share server and the program that runs it.
const QLoggingCategory& ServerLogCategory();
// "merovix.client": the connection to a server.
const QLoggingCategory& ClientLogCategory();

class TQtLogSink final : public TLogSink {
 public:
  explicit TQtLogSink(const QLoggingCategory& category) : category_(category) {}
  bool Enabled(TLogLevel level) const override;
  void Write(TLogLevel level, std::string_view message) override;

 private:
  const QLoggingCategory& category_;
};

// Timestamped lines ("2024-05-01 12:00:00.123 info  text"), unless
// QT_MESSAGE_PATTERN says otherwise.
void UseTimestampedMessages();

}  // namespace merovix
