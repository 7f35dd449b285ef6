#include "app/DataFolder.h"

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <exception>

#include "store/MAuthPhysical.h"
#include "store/PosixFile.h"

namespace merovix {

namespace {

// Whether the folder exists or can be made (owner-only, as the account store
// makes it) and a file can be written in it.
bool Writable(const std::string& folder) {
  try {
    posix::MakeFolders(folder, 0700);
  } catch (const std::exception&) {
    return false;
  }
  QTemporaryFile probe(QString::fromStdString(folder) + QStringLiteral("/.merovix-probe-XXXXXX"));
  return probe.open();
}

}  // namespace

void UseMerovixApplicationName() {
  QCoreApplication::setOrganizationName(QString());
  QCoreApplication::setOrganizationDomain(QString());
  QCoreApplication::setApplicationName(QStringLiteral("Merovix"));
}

std::string ChooseDataFolder(const std::string& besideProgram, const std::string& userLocation) {
  return Writable(besideProgram) ? besideProgram : userLocation;
}

std::string ResolveDataFolder() {
  const QString user = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return ChooseDataFolder(TMAuthPhysical::DefaultDataFolder(), posix::JoinPath(user.toStdString(), "data"));
}

}  // namespace merovix
