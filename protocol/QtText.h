#pragma once
// Crossing between the logic, whose text is bytes (UTF-8 for anything a
// person typed), and Qt, whose text is QString.
#include <QString>
#include <string>
#include <string_view>

namespace merovix {

inline QString FromBytes(std::string_view bytes) {
  return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

inline std::string ToBytes(const QString& text) { return text.toUtf8().toStdString(); }

}  // namespace merovix
