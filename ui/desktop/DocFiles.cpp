#include "ui/desktop/DocFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace merovix {

QString FindDocFile(const QString& FileName, const QString& ProgramFolder) {
  const QDir program(ProgramFolder.isEmpty() ? QCoreApplication::applicationDirPath() : ProgramFolder);
  // The build decides where the documentation is installed relative to the
  // programs (by default ../share/doc/merovix).
  const QString candidates[] = {program.filePath(FileName),
                                program.filePath(QStringLiteral(MEROVIX_DOC_DIR_FROM_BIN "/") + FileName)};
  for (const QString& candidate : candidates) {
    const QFileInfo file(candidate);
    if (file.isFile()) return QDir::cleanPath(file.absoluteFilePath());
  }
  return QString();
}

QString FindHelpFile(const QString& ProgramFolder) {
  return FindDocFile(QString::fromLatin1(kHelpFileName), ProgramFolder);
}

}  // namespace merovix
