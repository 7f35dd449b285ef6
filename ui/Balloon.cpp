#include "ui/Balloon.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QScreen>
#include <algorithm>

#include "ui/SvgImages.h"
#include "ui/text/TextBytes.h"

namespace merovix {

namespace {

constexpr qreal kCornerRadius = 3.5;  // a 7 x 7 corner ellipse
constexpr int kBodyGapBelow = 18;     // arrow on the bottom edge: body ends this far above it
constexpr int kBodyTopAbove = 22;     // arrow on the top edge: body starts here

QString IconPath(TBalloonType Type) {
  switch (Type) {
    case blnError:
      return QStringLiteral(":/merovix/images/balloon-error.svg");
    case blnWarning:
      return QStringLiteral(":/merovix/images/balloon-warning.svg");
    case blnInfo:
    default:
      return QStringLiteral(":/merovix/images/balloon-info.svg");
  }
}

// Labels size themselves to their text; an empty one keeps a line's height.
void FitLabel(QLabel* Label) {
  QSize size = Label->sizeHint();
  size.setHeight(std::max(size.height(), Label->fontMetrics().height()));
  size.setWidth(std::max(size.width(), 0));
  Label->resize(size);
}

QLabel* MakeLabel(QWidget* Parent) {
  auto* label = new QLabel(Parent);
  label->setTextFormat(Qt::PlainText);  // notes are the users' text, never markup
  label->setAttribute(Qt::WA_TransparentForMouseEvents);  // a click on it closes the balloon
  label->setForegroundRole(QPalette::ToolTipText);
  return label;
}

}  // namespace

// A tooltip-type window: frameless, above the other windows, no task-bar
// entry, and no platform ever activates it (a tool window is activated when
// shown on some, whatever its hints say).
TBalloon::TBalloon(QWidget* Parent)
    : QWidget(Parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_DeleteOnClose);
  setFocusPolicy(Qt::NoFocus);
  setBackgroundRole(QPalette::ToolTipBase);
  setAutoFillBackground(true);
  setAccessibleName(QStringLiteral("Balloon hint"));

  icon_ = new QLabel(this);
  icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
  icon_->setGeometry(kIconLeft, kIconTop, kIconSize, kIconSize);
  title_ = MakeLabel(this);
  QFont bold = title_->font();
  bold.setBold(true);
  title_->setFont(bold);
  title_->move(kTitleLeft, kTitleTop);
  text_ = MakeLabel(this);
  text_->move(kTextLeft, kTitleTop);

  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &QWidget::close);
}

void TBalloon::ShowBalloon(int X, int Y, const std::string& Title, const std::string& Text, TBalloonType Type,
                           int Duration, TBalloonPosition Position) {
  const bool below = Position == blnArrowBottomLeft || Position == blnArrowBottomRight;
  const int shift = below ? kBelowShift : 0;

  title_->setText(FromBytes(Title));
  title_->move(kTitleLeft, kTitleTop + shift);
  FitLabel(title_);

  text_->setText(LineFeedText(Text));
  text_->move(kTextLeft, title_->y() + title_->height() + kTextGap);
  FitLabel(text_);

  icon_->move(kIconLeft, kIconTop + shift);
  const QScreen* screen = QGuiApplication::screenAt(QPoint(X, Y));
  if (!screen) screen = QGuiApplication::primaryScreen();
  const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
  icon_->setPixmap(RenderSvgImage(IconPath(Type), QSize(kIconSize, kIconSize), ratio));

  const int h = text_->y() + text_->height() + (below ? 10 : 30);
  const int w = std::max(title_->x() + title_->width(), text_->x() + text_->width()) + 10;
  setAccessibleDescription(title_->text() + QLatin1Char('\n') + text_->text());

  QRect body;
  QPolygon arrow;
  QPoint origin;
  switch (Position) {
    case blnArrowTopRight:
      origin = {X - 20, Y - h};
      body = QRect(0, 0, w, h - kBodyGapBelow);
      arrow << QPoint(20, h - 20) << QPoint(20, h) << QPoint(40, h - 20);
      break;
    case blnArrowBottomLeft:
      origin = {X - w + 20, Y - 2};
      body = QRect(0, kBodyTopAbove, w, h - kBodyTopAbove);
      arrow << QPoint(w - 20, 2) << QPoint(w - 20, kBodyTopAbove) << QPoint(w - 40, kBodyTopAbove);
      break;
    case blnArrowBottomRight:
      origin = {X - 20, Y - 2};
      body = QRect(0, kBodyTopAbove, w, h - kBodyTopAbove);
      arrow << QPoint(20, 2) << QPoint(20, kBodyTopAbove) << QPoint(40, kBodyTopAbove);
      break;
    case blnArrowTopLeft:
    default:
      origin = {X - w + 20, Y - h};
      body = QRect(0, 0, w, h - kBodyGapBelow);
      arrow << QPoint(w - 40, h - 20) << QPoint(w - 20, h) << QPoint(w - 20, h - 20);
      break;
  }
  arrowTip_ = {X, Y};

  QPainterPath bodyPath;
  bodyPath.addRoundedRect(QRectF(body), kCornerRadius, kCornerRadius);
  QPainterPath arrowPath;
  arrowPath.addPolygon(QPolygonF(arrow));
  arrowPath.closeSubpath();
  shape_ = bodyPath.united(arrowPath).simplified();

  setGeometry(origin.x(), origin.y(), w, h);
  setMask(QRegion(bodyPath.toFillPolygon().toPolygon()) + QRegion(arrow));

  show();
  raise();

  if (Duration > 0) timer_.start(Duration * 1000);
}

bool TBalloon::event(QEvent* Event) {
  switch (Event->type()) {
    case QEvent::Show:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
      // Stay above the other topmost windows, never taking the activation.
      raise();
      break;
    default:
      break;
  }
  return QWidget::event(Event);
}

void TBalloon::changeEvent(QEvent* Event) {
  QWidget::changeEvent(Event);
  if (Event->type() == QEvent::WindowStateChange && isMinimized()) {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
  }
}

void TBalloon::mousePressEvent(QMouseEvent* Event) {
  Event->accept();
  close();
}

void TBalloon::paintEvent(QPaintEvent*) {
  // A 2-pixel pen along the outline: the mask cuts its outer half, leaving a
  // 1-pixel frame inside the shape.
  QPainter painter(this);
  painter.setPen(QPen(Qt::black, 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(shape_);
}

TBalloon* TBalloonControl::Show() const {
  std::string text;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += Text[i];
  }
  auto* balloon = new TBalloon(Control ? Control->window() : nullptr);
  balloon->ShowBalloon(PixelCoordinateX, PixelCoordinateY, Title, Trim(text), BalloonType, Duration, Position);
  return balloon;
}

}  // namespace merovix
