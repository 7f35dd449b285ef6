#pragma once
// Text as the widgets show it: the crossing from bytes (protocol/QtText.h),
// trimming (core/Text.h), the test of a required field, and line breaks as
// Qt's text widgets want them.
#include <QString>
#include <string>

#include "core/Text.h"
#include "protocol/QtText.h"

namespace merovix {

// Whether nothing but spaces and control characters is left: the test every
// required field of a form passes or fails.
inline bool IsBlank(const QString& text) {
  for (QChar c : text)
    if (c.unicode() > u' ') return false;
  return true;
}

// The bytes as text whose line breaks (CR LF, CR or LF) are all LF: one
// paragraph a line in a label or a transcript.
inline QString LineFeedText(const std::string& bytes) {
  QString text = FromBytes(bytes);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

}  // namespace merovix
