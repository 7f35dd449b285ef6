#pragma once
// How the main window and its parts tell the user of failures and make them
// wait. Nothing escapes a handler into the event loop: a failure is shown in
// a modal box titled with the application's name and noted in the
// "merovix.ui" log.
#include <QString>
#include <functional>

#include "ui/windows/BusyCursor.h"

class QWidget;

namespace merovix {

class TWindowFeedback {
 public:
  explicit TWindowFeedback(QWidget& window) : window_(window) {}

  void ShowError(const QString& text);
  // Shows the box once the current handler is done (for the client's events).
  void PostError(const QString& text);
  // Runs step; what it throws is shown, not passed on.
  void Guarded(const std::function<void()>& step);
  void SetBusy(bool on) { busy_.Set(on); }
  // Lets the events that are pending run (user input excluded), then for ms
  // milliseconds more when ms > 0.
  static void RunPendingEvents(int ms = 0);

 private:
  QWidget& window_;
  TBusyCursorSwitch busy_;
};

}  // namespace merovix
