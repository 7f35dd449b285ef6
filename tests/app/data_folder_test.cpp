// Both programs find the same data folder: beside the program when it can be
// written there, else in the user's data location.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/DataFolder.h"

namespace merovix {
namespace {

namespace fs = std::filesystem;

TEST(DataFolder, BesideTheProgramWhenItCanBeWrittenThereElseTheUsersLocation) {
  QTemporaryDir program;
  const std::string folder = program.path().toStdString();
  const std::string user = folder + "/user/data";

  const std::string beside = folder + "/data";
  EXPECT_EQ(ChooseDataFolder(beside, user), beside);
  EXPECT_TRUE(fs::is_directory(beside)) << "made when missing";
  EXPECT_EQ(fs::status(beside).permissions() & fs::perms::all, fs::perms::owner_all) << "it holds password hashes";
  EXPECT_EQ(ChooseDataFolder(beside, user), beside) << "and found again";
  EXPECT_EQ(std::distance(fs::directory_iterator(beside), fs::directory_iterator()), 0) << "the probe is gone";

  // A file where the folder should be, and a place where no folder can be
  // made (the tests may run as root, who may write anywhere else).
  const std::string blocked = folder + "/blocked";
  fs::create_directory(blocked);
  std::ofstream(blocked + "/data") << "not a folder";
  EXPECT_EQ(ChooseDataFolder(blocked + "/data", user), user);
  EXPECT_EQ(ChooseDataFolder("/proc/self/data", user), user);
}

TEST(DataFolder, TheUsersLocationIsNamedAfterTheProgram) {
  UseMerovixApplicationName();
  const QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  EXPECT_TRUE(location.endsWith(QStringLiteral("/Merovix"))) << location.toStdString();
  EXPECT_EQ(location, QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Merovix");
}

}  // namespace
}  // namespace merovix
