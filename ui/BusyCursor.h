#pragma once
// The busy cursor over every window of the program for as long as the object
// lives: work that blocks the event loop (filling an editor with a large
// document) or that waits on the network shows it, and every way out of that
// work (return, exception, cancel) restores the cursor the user had.
#include <QApplication>

namespace merovix {

class TBusyCursor {
 public:
  TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;
};

}  // namespace merovix
