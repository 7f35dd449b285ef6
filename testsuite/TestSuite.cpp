/*
 * Ties a suite's lifetime to the registry and runs its tests. A suite made with an owner registers
 * on construction, and every suite unregisters on destruction. ExecuteTests puts the suite's own
 * events around the tests.
 */
#include "testsuite/TestSuite.h"

#include "testsuite/SuiteRegistry.h"

namespace merovix {

TTestSuite::TTestSuite(std::string name, const TTestOwner* owner)
    : fName(std::move(name)), fOwner(owner), fTests(*this) {
  if (fOwner) RegisterSuite(this);
}

TTestSuite::~TTestSuite() {
  UnregisterSuite(this);
  fTests.Clear();
}

void TTestSuite::ExecuteTests() {
  if (OnSetup) OnSetup(*this);
  for (int i = 0; i < fTests.Count(); ++i) RunTest(fTests.Items(i));
  if (OnTearDown) OnTearDown(*this);
}

}  // namespace merovix
