// The program names itself to the desktop by its desktop entry's id, and
// its windows carry the application icon even when it is not installed.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>

#include "WidgetTestSupport.h"
#include "ui/desktop/DesktopIdentity.h"

namespace merovix {
namespace {

TEST(DesktopIdentity, TheEntrysIdAndAnIconThatDraws) {
  ui_test::EnsureWidgetApp();
  ApplyDesktopIdentity();
  EXPECT_EQ(QGuiApplication::desktopFileName(), QStringLiteral("org.merovix.Merovix"));
  // A build that is not installed draws the built-in icon; an empty or
  // transparent one would mean a lost resource or a missing SVG engine.
  for (int size : {16, 48}) {
    const QImage image = QGuiApplication::windowIcon().pixmap(size, size).toImage();
    ASSERT_FALSE(image.isNull()) << size;
    EXPECT_EQ(image.width(), size);
    EXPECT_GT(qAlpha(image.pixel(size / 2, size / 2)), 0) << size;
  }
}

}  // namespace
}  // namespace merovix
