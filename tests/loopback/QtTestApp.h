#pragma once
// Qt sockets and timers need an application object on the test thread. It is
// made on first use and kept for the whole run of the test executable.
#include <QCoreApplication>

namespace merovix::test {

inline void EnsureQtApp() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "merovix_tests";
  static char* argv[] = {name, nullptr};
  new QCoreApplication(argc, argv);
}

}  // namespace merovix::test
