#pragma once
// Speech-balloon hints: a small borderless, always-on-top hint window with an
// icon, a bold title and a text, shaped as a rounded rectangle with an arrow
// whose tip points at a screen position. It closes itself after a number of
// seconds or when clicked, and never takes the keyboard focus.
//
// Use: fill a TBalloonControl (Text, Title, Duration, Position, BalloonType,
// the target point) and call Show; each Show makes a new, independent
// TBalloon, which frees itself when it closes. The code editor shows a line's
// note this way (TCodeEditor::ShowBalloon).
#include <QLabel>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

namespace merovix {

enum TBalloonType { blnInfo, blnError, blnWarning };
enum TBalloonPosition { blnArrowTopLeft, blnArrowTopRight, blnArrowBottomLeft, blnArrowBottomRight };
enum TBalloonHoriz { blnLeft, blnMiddle, blnRight };
enum TBalloonVert { blnTop, blnCenter, blnBottom };

class TBalloon : public QWidget {
  Q_OBJECT

 public:
  // Layout offsets of the window's parts, in logical pixels.
  static constexpr int kTitleLeft = 34;
  static constexpr int kTitleTop = 12;
  static constexpr int kTextLeft = 10;
  static constexpr int kTextGap = 8;  // between the title and the text
  static constexpr int kIconLeft = 10;
  static constexpr int kIconTop = 10;
  static constexpr int kIconSize = 16;
  static constexpr int kBelowShift = 20;  // parts move down when the arrow is on top

  // A top-level window; Parent only ties its lifetime to another window.
  explicit TBalloon(QWidget* Parent = nullptr);

  // Lays out, shapes, places and shows the balloon without activating it.
  // Text is plain text (CR LF, CR or LF break its lines). With the two top
  // positions the balloon lies above (X, Y), with the two bottom positions
  // below it; the arrow's tip is at that point. Duration is in seconds; 0
  // keeps the balloon until it is clicked.
  void ShowBalloon(int X, int Y, const std::string& Title, const std::string& Text, TBalloonType Type,
                   int Duration, TBalloonPosition Position);

  // The balloon's outline in window coordinates: the body and the arrow.
  QPainterPath Shape() const { return shape_; }
  // The screen point the arrow's tip touches.
  QPoint ArrowTip() const { return arrowTip_; }
  QLabel* TitleLabel() const { return title_; }
  QLabel* TextLabel() const { return text_; }
  QLabel* Image() const { return icon_; }
  bool TimerActive() const { return timer_.isActive(); }

 protected:
  bool event(QEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void paintEvent(QPaintEvent* Event) override;

 private:
  QLabel* title_;
  QLabel* text_;
  QLabel* icon_;
  QTimer timer_;
  QPainterPath shape_;
  QPoint arrowTip_;
};

// The settings of the balloons to show. Horizontal, Vertical and Control are
// kept but not used for placing; Control's window, when given, also owns the
// balloons shown, so that none outlives it.
class TBalloonControl {
 public:
  std::vector<std::string> Text;
  std::string Title;
  int Duration = 0;
  TBalloonHoriz Horizontal = blnLeft;
  TBalloonVert Vertical = blnTop;
  TBalloonPosition Position = blnArrowTopLeft;
  QPointer<QWidget> Control;
  int PixelCoordinateX = 0;
  int PixelCoordinateY = 0;
  TBalloonType BalloonType = blnInfo;

  // Shows a new balloon with these settings: the lines of Text joined with
  // CR LF, spaces and control characters trimmed at both ends. The balloon
  // frees itself when it closes; the pointer is valid until then.
  TBalloon* Show() const;
};

}  // namespace merovix
