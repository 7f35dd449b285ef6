#pragma once
// The main window's status bar: three sunken panels, each with an accessible
// description — the connection ("Not Listening/Connected"), the activity
// ("Ready.") and the active document's hot tracking ("HotTrack ON"). Every
// change is painted at once, while the work that made it goes on.
#include <QString>
#include <QTimer>

class QLabel;
class QStatusBar;

namespace merovix {

class TWindowStatus {
 public:
  // Adds the panels (StatusPanel0..2) to the bar, as permanent widgets so
  // that the menus' status tips never hide them.
  explicit TWindowStatus(QStatusBar& bar);

  void Show(const QString& connection, const QString& activity);
  // As Show, but the activity turns back to "Ready." after ms without a
  // newer text (a typing notice whose stop never came).
  void ShowExpiring(const QString& connection, const QString& activity, int ms);
  // The expiring activity, while it still stands, turns back to "Ready." now;
  // a newer text stays.
  void EndExpiring();
  void ShowConnection(const QString& text);
  void ShowHotTracking(bool on);
  void ClearHotTracking();

 private:
  QLabel* connection_ = nullptr;
  QLabel* activity_ = nullptr;
  QLabel* hotTracking_ = nullptr;
  QTimer expiry_;
};

}  // namespace merovix
