#pragma once
// The busy cursor over every window of the program for as long as the object
// lives: work that blocks the event loop (filling an editor with a large
// document) or that waits on the network shows it, and every way out of that
// work (return, exception, cancel) restores the cursor the user had.
#include <QApplication>
#include <optional>

namespace merovix {

class TBusyCursor {
 public:
  TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

// The busy cursor of work that starts in one handler and ends in another
// (a listing from the network): switched on and off, shown once however
// often it is switched on, and gone at the latest with its owner.
class TBusyCursorSwitch {
 public:
  void Set(bool on) {
    if (!on)
      cursor_.reset();
    else if (!cursor_)
      cursor_.emplace();
  }

 private:
  std::optional<TBusyCursor> cursor_;
};

}  // namespace merovix
