// The desktop share's lock grace as the user's settings give it.
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <optional>
#include <string>
#include <vector>

#include "ui/desktop/ShareSettings.h"

namespace merovix {
namespace {

TEST(ShareSettingsTest, TheLockGraceIsAWholeNumberOfSecondsOrTheDefault) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    std::optional<QString> value;
    int ms;
  };
  // A missing or empty value, a negative one, one with a unit such as "2m", and one above 86400
  // all fall back to 120000 ms. Surrounding spaces are trimmed, zero is allowed, and 86400 is
  // still accepted.
  const std::vector<Case> cases = {
      {std::nullopt, 120000}, {QStringLiteral("30"), 30000}, {QStringLiteral(" 0 "), 0},
      {QStringLiteral("86400"), 86400000}, {QStringLiteral("-5"), 120000}, {QStringLiteral("2m"), 120000},
      {QStringLiteral("86401"), 120000},  {QString(), 120000},
  };
  for (const Case& c : cases) {
    QSettings settings(dir.filePath(QStringLiteral("Merovix.conf")), QSettings::IniFormat);
    // Every case shares one file, so it is cleared first to keep an earlier value from leaking in.
    settings.clear();
    if (c.value) settings.setValue(QStringLiteral("Share/LockGraceSeconds"), *c.value);
    EXPECT_EQ(LockGraceMsSetting(settings), c.ms) << (c.value ? c.value->toStdString() : "(none)");
  }
}

}  // namespace
}  // namespace merovix
