#pragma once
// Crossing between the lower layers, whose text is bytes (UTF-8 for
// anything a person typed), and the widgets, whose text is QString.
#include <QString>
#include <string>

namespace merovix {

inline QString FromBytes(const std::string& bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline std::string ToBytes(const QString& text) { return text.toUtf8().toStdString(); }

// Whether nothing but spaces and control characters is left: the test every
// required field of a form passes or fails.
inline bool IsBlank(const QString& text) {
  for (QChar c : text)
    if (c.unicode() > u' ') return false;
  return true;
}

// The bytes without spaces and control characters at either end.
inline std::string TrimmedBytes(const std::string& text) {
  size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

}  // namespace merovix
