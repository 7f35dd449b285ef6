// Message headers stamp the locale's short date and long time, seconds
// included and without a time-zone name.
#include <gtest/gtest.h>

#include "ui/text/LocaleDateTime.h"

namespace merovix::ui_test {
namespace {

TEST(LocaleDateTimeTest, ShortDateThenLongTimeWithoutZone) {
  const QDateTime moment(QDate(2024, 3, 5), QTime(14, 7, 9));
  struct LocaleCase {
    QLocale locale;
    QString expected;
  };
  const LocaleCase cases[] = {
      {QLocale(QLocale::German, QLocale::Germany), QStringLiteral("05.03.24 14:07:09")},
      {QLocale(QLocale::English, QLocale::UnitedKingdom), QStringLiteral("05/03/2024 14:07:09")},
      {QLocale::c(), QStringLiteral("5 Mar 2024 14:07:09")},
  };
  for (const LocaleCase& c : cases) {
    SCOPED_TRACE(c.locale.name().toStdString());
    EXPECT_EQ(ShortDateLongTime(moment, c.locale), c.expected);
  }
}

}  // namespace
}  // namespace merovix::ui_test
