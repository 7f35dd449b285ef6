// Balloon hints: layout and shape for the four arrow positions, the text
// joined and trimmed, closing by timer and by click, and never taking the
// keyboard focus.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>

#include "ui/Balloon.h"
#include "ui_test_support.h"

namespace merovix {
namespace {

using ui_test::EnsureWidgetApp;
using ui_test::Settle;

void FlushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

TEST(Balloon, LayoutAndShapeFollowTheArrowPosition) {
  EnsureWidgetApp();
  const int x = 600, y = 400;
  const struct {
    TBalloonPosition Position;
    bool Below;
    // Expected window origin from the target point and the window size.
    std::function<QPoint(int W, int H)> Origin;
    QPoint Tip;
  } cases[] = {
      {blnArrowTopLeft, false, [&](int W, int H) { return QPoint(x - W + 20, y - H); }, {x, y}},
      {blnArrowTopRight, false, [&](int, int H) { return QPoint(x - 20, y - H); }, {x, y}},
      {blnArrowBottomLeft, true, [&](int W, int) { return QPoint(x - W + 20, y - 2); }, {x, y}},
      {blnArrowBottomRight, true, [&](int, int) { return QPoint(x - 20, y - 2); }, {x, y}},
  };
  for (const auto& c : cases) {
    auto* balloon = new TBalloon;
    balloon->ShowBalloon(x, y, "Title", "first line\r\nsecond, longer line", blnInfo, 0, c.Position);
    const int shift = c.Below ? 20 : 0;
    const QRect title = balloon->TitleLabel()->geometry(), text = balloon->TextLabel()->geometry();
    EXPECT_EQ(title.topLeft(), QPoint(34, 12 + shift)) << c.Position;
    EXPECT_EQ(balloon->Image()->geometry(), QRect(10, 10 + shift, 16, 16)) << c.Position;
    EXPECT_EQ(text.topLeft(), QPoint(10, title.y() + title.height() + 8)) << c.Position;
    EXPECT_EQ(balloon->TextLabel()->text(), "first line\nsecond, longer line");
    const int W = std::max(title.x() + title.width(), text.x() + text.width()) + 10;
    const int H = text.y() + text.height() + (c.Below ? 10 : 30);
    EXPECT_EQ(balloon->size(), QSize(W, H)) << c.Position;
    EXPECT_EQ(balloon->pos(), c.Origin(W, H)) << c.Position;
    EXPECT_EQ(balloon->ArrowTip(), c.Tip) << c.Position;

    // The window's shape: the arrow reaches the tip, the corners beside the
    // arrow's edge are cut away.
    const QRegion mask = balloon->mask();
    const bool left = c.Position == blnArrowTopLeft || c.Position == blnArrowBottomLeft;
    const QPoint tip = c.Tip - balloon->pos();
    EXPECT_TRUE(mask.contains(tip + QPoint(left ? -1 : 1, c.Below ? 3 : -3))) << c.Position;
    EXPECT_TRUE(mask.contains(QPoint(W / 2, c.Below ? 30 : 5))) << c.Position;
    EXPECT_FALSE(mask.contains(QPoint(left ? 2 : W - 3, c.Below ? 2 : H - 2)))
        << c.Position;
    EXPECT_FALSE(balloon->TimerActive());  // Duration 0: stays until clicked
    balloon->close();
  }
  FlushDeletes();
}

TEST(Balloon, ControlJoinsTrimsAndMakesIndependentBalloons) {
  EnsureWidgetApp();
  TBalloonControl control;
  control.Text = {"", "  first", "second \t", ""};
  control.Title = "";
  control.Duration = 5;
  control.PixelCoordinateX = 300;
  control.PixelCoordinateY = 300;
  QPointer<TBalloon> one = control.Show();
  QPointer<TBalloon> two = control.Show();
  ASSERT_TRUE(one && two);
  EXPECT_NE(one.data(), two.data());
  EXPECT_TRUE(one->isVisible() && two->isVisible());
  EXPECT_EQ(one->TextLabel()->text(), "first\nsecond");
  // An empty title still takes a line; the text starts 8 pixels below it.
  EXPECT_GT(one->TitleLabel()->height(), 0);
  EXPECT_EQ(one->TextLabel()->y(), one->TitleLabel()->y() + one->TitleLabel()->height() + 8);
  EXPECT_TRUE(one->TimerActive());

  QTest::mouseClick(one, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
  FlushDeletes();
  EXPECT_TRUE(one.isNull());  // closed and freed by the click
  EXPECT_FALSE(two.isNull());
  two->close();
  FlushDeletes();
}

TEST(Balloon, TimerClosesAndFreesIt) {
  EnsureWidgetApp();
  TBalloonControl control;
  control.Text = {"brief"};
  control.Duration = 1;
  QPointer<TBalloon> balloon = control.Show();
  ASSERT_TRUE(balloon);
  EXPECT_TRUE(QTest::qWaitFor([&] { return balloon.isNull(); }, 3000));
}

TEST(Balloon, NeverTakesTheFocus) {
  EnsureWidgetApp();
  QLineEdit field;
  field.setAccessibleName("Field");
  field.show();
  field.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
  field.setFocus();
  TBalloonControl control;
  control.Text = {"hint"};
  control.Control = &field;
  for (const TBalloonType type : {blnInfo, blnError, blnWarning}) {
    control.BalloonType = type;
    QPointer<TBalloon> balloon = control.Show();
    Settle();
    EXPECT_EQ(QApplication::focusWidget(), &field) << type;
    EXPECT_EQ(QApplication::activeWindow(), &field) << type;
    EXPECT_FALSE(balloon->Image()->pixmap().isNull()) << type;
    balloon->close();
  }
  FlushDeletes();
}

// The three icons are different pictures: a blue sign, a red circle, a
// yellow triangle.
TEST(Balloon, IconsShowTheirKind) {
  EnsureWidgetApp();
  // The colour at a point of the 16 x 16 picture.
  auto colourAt = [](TBalloonType Type, double X, double Y) {
    TBalloon balloon;
    balloon.ShowBalloon(100, 100, "t", "x", Type, 0, blnArrowTopLeft);
    const QImage image = balloon.Image()->pixmap().toImage();
    balloon.hide();
    const double scale = image.width() / 16.0;
    return image.pixel(static_cast<int>(X * scale), static_cast<int>(Y * scale));
  };
  const QRgb info = colourAt(blnInfo, 8, 8), error = colourAt(blnError, 8, 2.5), warning = colourAt(blnWarning, 5, 12);
  EXPECT_GT(qBlue(info), 2 * qRed(info));
  EXPECT_GT(qRed(error), 2 * qGreen(error));
  EXPECT_GT(qRed(warning), 200);
  EXPECT_GT(qGreen(warning), 150);
  EXPECT_LT(qBlue(warning), 100);
}

}  // namespace
}  // namespace merovix
