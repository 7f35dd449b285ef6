#pragma once
// Small builders for tests of the harness: tests with a fixed outcome, tests
// that raise, and a record of which events ran in which order.
#include <stdexcept>
#include <string>
#include <vector>

#include "testsuite/TestSuite.h"

namespace merovix::test {

// A test whose body ends with the given outcome.
inline TMTest& AddTest(TTestSuite& suite, const std::string& name, TMTestResult outcome) {
  TMTest& test = suite.Tests().Add();
  test.SetTestName(name);
  test.OnTest = [outcome](TMTest&, TMTestResult& result) { result = outcome; };
  return test;
}

inline TMTest& AddRaisingTest(TTestSuite& suite, const std::string& name, const std::string& message) {
  TMTest& test = suite.Tests().Add();
  test.SetTestName(name);
  test.OnTest = [message](TMTest&, TMTestResult&) { throw std::runtime_error(message); };
  return test;
}

// Which framing events ran, in order ("setup", "body", "teardown", ...).
struct TEventTrail {
  std::vector<std::string> Events;

  void Frame(TMTest& test) {
    test.OnSetup = [this](TMTest&) { Events.push_back("setup"); };
    test.OnTearDown = [this](TMTest&) { Events.push_back("teardown"); };
  }
};

}  // namespace merovix::test
