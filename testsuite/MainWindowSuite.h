#pragma once
// The suite the main window holds: "TestSuite1" with the one test
// "Messaging", which has no body yet and so stays untested when run.
#include <memory>

#include "testsuite/TestSuite.h"

namespace merovix {

// Registers the suite under the owner, which must outlive it.
std::unique_ptr<TTestSuite> CreateMainWindowSuite(const TTestOwner& owner);

}  // namespace merovix
