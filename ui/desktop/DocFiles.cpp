#include "ui/desktop/DocFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace merovix {

QString FindDocFile(const QString& fileName, const QString& programFolder) {
  const QDir program(programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : programFolder);
  // The build decides where the documentation is installed relative to the
  // programs (by default ../share/doc/merovix).
  const QString candidates[] = {program.filePath(fileName),
                                program.filePath(QStringLiteral(MEROVIX_DOC_DIR_FROM_BIN "/") + fileName)};
  for (const QString& candidate : candidates) {
    const QFileInfo file(candidate);
    if (file.isFile()) return QDir::cleanPath(file.absoluteFilePath());
  }
  return QString();
}

QString FindHelpFile(const QString& programFolder) {
  return FindDocFile(QString::fromLatin1(kHelpFileName), programFolder);
}

}  // namespace merovix
