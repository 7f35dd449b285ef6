// The hosts joined lately: most recent first, duplicates folded, at most ten,
// kept in the user's settings with nothing but hosts and ports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "WidgetTestSupport.h"
#include "core/Text.h"
#include "ui/desktop/RecentConnections.h"

namespace merovix {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Points the user's settings at a scratch folder for the length of a test.
class RecentConnectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(config_.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_.path());
  }
  void TearDown() override { ui_test::UseScratchUserSettings(); }
  QString SettingsFile() const { return config_.filePath(QStringLiteral("Merovix/Merovix.conf")); }

  QTemporaryDir config_;
};

TEST_F(RecentConnectionsTest, MostRecentFirstWithDuplicatesFolded) {
  TRecentConnections recent;
  EXPECT_THAT(recent.Hosts(), IsEmpty());
  recent.Remember("alpha", 9090);
  recent.Remember("beta", 9090);
  recent.Remember("alpha", 9191);  // another share on the same machine
  recent.Remember("gamma", 9090);
  recent.Remember("  Beta \n", 9090);  // the same as "beta", spelt as typed this time
  EXPECT_THAT(recent.Hosts(), ElementsAre(TRecentHost{"Beta", 9090}, TRecentHost{"gamma", 9090},
                                          TRecentHost{"alpha", 9191}, TRecentHost{"alpha", 9090}));

  // Kept on disk: another instance (the next run of the program) reads the same.
  TRecentConnections nextRun;
  EXPECT_EQ(nextRun.Hosts(), recent.Hosts());
}

TEST_F(RecentConnectionsTest, KeepsTheLastTen) {
  TRecentConnections recent;
  for (int i = 1; i <= 12; ++i) recent.Remember(Concat({"host", std::to_string(i)}), 9090);
  std::vector<TRecentHost> hosts = recent.Hosts();
  ASSERT_EQ(hosts.size(), 10u);
  EXPECT_EQ(hosts.front(), (TRecentHost{"host12", 9090}));
  EXPECT_EQ(hosts.back(), (TRecentHost{"host3", 9090}));

  // Joining one of the ten again moves it up and drops nothing else.
  recent.Remember("host5", 9090);
  hosts = recent.Hosts();
  ASSERT_EQ(hosts.size(), 10u);
  EXPECT_EQ(hosts[0], (TRecentHost{"host5", 9090}));
  EXPECT_EQ(hosts[1], (TRecentHost{"host12", 9090}));
  EXPECT_EQ(hosts.back(), (TRecentHost{"host3", 9090}));

  // A host that had fallen off comes back first and pushes the oldest out.
  recent.Remember("host1", 9090);
  hosts = recent.Hosts();
  ASSERT_EQ(hosts.size(), 10u);
  EXPECT_EQ(hosts.front(), (TRecentHost{"host1", 9090}));
  EXPECT_EQ(hosts.back(), (TRecentHost{"host4", 9090}));

  recent.Clear();
  EXPECT_THAT(recent.Hosts(), IsEmpty());
  EXPECT_THAT(TRecentConnections().Hosts(), IsEmpty());
}

TEST_F(RecentConnectionsTest, NothingButAHostAndAValidPortIsRemembered) {
  TRecentConnections recent;
  recent.Remember("", 9090);
  recent.Remember(" \t", 9090);
  recent.Remember("host", 0);
  recent.Remember("host", 65536);
  recent.Remember("host", -1);
  EXPECT_THAT(recent.Hosts(), IsEmpty());
}

TEST_F(RecentConnectionsTest, TheSettingsFileHoldsOnlyHostsAndPortsNeverAPassword) {
  {
    TRecentConnections recent;
    recent.Remember("build-box", 9191);
    recent.Remember("fd00::7", 9090);
  }
  QFile file(SettingsFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << SettingsFile().toStdString();
  const QByteArray contents = file.readAll();
  EXPECT_FALSE(contents.toLower().contains("password"));
  EXPECT_FALSE(contents.toLower().contains("pass"));

  QSettings settings(SettingsFile(), QSettings::IniFormat);
  for (const QString& key : settings.allKeys()) {
    SCOPED_TRACE(key.toStdString());
    EXPECT_TRUE(key == QLatin1String("RecentConnections/size") ||
                key.contains(QRegularExpression(QStringLiteral("^RecentConnections/[0-9]+/(Host|Port)$"))));
  }
  EXPECT_EQ(settings.value(QStringLiteral("RecentConnections/2/Host")).toString(), QStringLiteral("build-box"));
  EXPECT_EQ(settings.value(QStringLiteral("RecentConnections/2/Port")).toInt(), 9191);
}

TEST_F(RecentConnectionsTest, AHandEditedFileIsReadForWhatIsUsable) {
  {
    QSettings settings(SettingsFile(), QSettings::IniFormat);
    settings.beginWriteArray(QStringLiteral("RecentConnections"));
    const char* entries[][2] = {{"good", "9090"}, {"", "9090"},     {"noport", ""},  {"badport", "x"},
                                {"zero", "0"},    {"GOOD", "9090"}, {"other", "1"}};
    int i = 0;
    for (auto& entry : entries) {
      settings.setArrayIndex(i++);
      settings.setValue(QStringLiteral("Host"), QString::fromLatin1(entry[0]));
      settings.setValue(QStringLiteral("Port"), QString::fromLatin1(entry[1]));
    }
    for (int k = 0; k < 15; ++k) {
      settings.setArrayIndex(i++);
      settings.setValue(QStringLiteral("Host"), QStringLiteral("more%1").arg(k));
      settings.setValue(QStringLiteral("Port"), 9090);
    }
    settings.endArray();
  }
  TRecentConnections recent;
  const std::vector<TRecentHost> hosts = recent.Hosts();
  ASSERT_EQ(hosts.size(), 10u);
  EXPECT_EQ(hosts[0], (TRecentHost{"good", 9090}));
  EXPECT_EQ(hosts[1], (TRecentHost{"other", 1}));
  EXPECT_EQ(hosts[2], (TRecentHost{"more0", 9090}));

  // The next remember writes a clean list.
  recent.Remember("new", 9090);
  QSettings settings(SettingsFile(), QSettings::IniFormat);
  EXPECT_EQ(settings.beginReadArray(QStringLiteral("RecentConnections")), 10);
  settings.endArray();
}

}  // namespace
}  // namespace merovix
