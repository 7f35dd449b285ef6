/*
 * Creates suite "TestSuite1" under the owner with one test, "Messaging".
 */
#include "testsuite/MainWindowSuite.h"

namespace merovix {

std::unique_ptr<TTestSuite> CreateMainWindowSuite(const TTestOwner& owner) {
  auto suite = std::make_unique<TTestSuite>("TestSuite1", &owner);
  suite->Tests().Add().SetTestName("Messaging");
  return suite;
}

}  // namespace merovix
