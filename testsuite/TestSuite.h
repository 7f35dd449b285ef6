#pragma once
// A named suite of tests (TTestSuite) and what it belongs to (TTestOwner).
// Standard library only.
//
// A suite made with an owner enters the process-wide registry
// (SuiteRegistry.h), where the console finds it, and leaves it when destroyed.
// The owner must outlive its suites; it is usually the window that holds them.
#include <functional>
#include <string>

#include "testsuite/MTest.h"

namespace merovix {

// Whatever holds suites, as the console shows it: by name. Suites of owners
// with the same name are shown together.
class TTestOwner {
 public:
  virtual ~TTestOwner() = default;
  virtual std::string OwnerName() const = 0;
};

// An owner that is nothing but a name.
class TNamedTestOwner : public TTestOwner {
 public:
  explicit TNamedTestOwner(std::string name) : fName(std::move(name)) {}
  std::string OwnerName() const override { return fName; }

 private:
  std::string fName;
};

class TTestSuite;
// Called with the suite as sender.
using TSuiteNotifyEvent = std::function<void(TTestSuite& Sender)>;

class TTestSuite {
 public:
  // With an owner the suite registers itself; without one it does not.
  explicit TTestSuite(std::string name, const TTestOwner* owner = nullptr);
  TTestSuite(const TTestSuite&) = delete;
  TTestSuite& operator=(const TTestSuite&) = delete;
  // Leaves the registry, then frees every test (last first).
  ~TTestSuite();

  const std::string& Name() const { return fName; }
  void SetName(std::string name) { fName = std::move(name); }
  const TTestOwner* Owner() const { return fOwner; }
  // The owner's name; empty without an owner.
  std::string OwnerName() const { return fOwner ? fOwner->OwnerName() : std::string(); }

  TMTestCollection& Tests() { return fTests; }
  const TMTestCollection& Tests() const { return fTests; }

  TSuiteNotifyEvent OnSetup;
  TSuiteNotifyEvent OnTearDown;

  // OnSetup, then every test in order with RunTest, then OnTearDown. The suite
  // events are not guarded: if one raises, the call ends there (as it does when
  // a test lets a non-standard object through).
  void ExecuteTests();

 private:
  std::string fName;
  const TTestOwner* fOwner;
  TMTestCollection fTests;
};

}  // namespace merovix
