#pragma once
// One named test of the in-program harness (TMTest) and the collection that
// holds a suite's tests (TMTestCollection). Standard library only.
//
// A test is run by RunTest (TestSuite.h): its body (OnTest) sets the outcome,
// OnSetup and OnTearDown frame it. Result, the log and the message keep what
// the last run left until the next run. Tests are created by their collection
// and live until it is cleared or destroyed; pointers to them stay valid
// meanwhile.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace merovix {

class TMTest;
class TTestSuite;

// Outcome of a test. The ordinal is also the picture of a test's node in the
// console.
enum TMTestResult : int {
  qtUntested = 0,
  qtPass = 1,
  qtFail = 2,
  qtException = 3,
  qtLog = 4,
  qtTimer = 5,
};

// A test body: sets Result (the test's own Result, passed by reference).
using TRunVUrez = std::function<void(TMTest& Test, TMTestResult& Result)>;
// Called with the test as sender.
using TTestNotifyEvent = std::function<void(TMTest& Sender)>;

// One line of a test's log; Kind tells what it reports.
struct TMTestLogLine {
  std::string Text;
  TMTestResult Kind = qtLog;
  friend bool operator==(const TMTestLogLine&, const TMTestLogLine&) = default;
};

// An entry of a test's second list: a text with an object the test owns and
// frees when it is destroyed.
struct TMTestObject {
  std::string Text;
  std::shared_ptr<void> Object;
};

class TMTestCollection;

class TMTest {
 public:
  // What an unnamed test calls itself.
  static constexpr const char* DefaultDisplayName = "TMTest";

  TMTest(const TMTest&) = delete;
  TMTest& operator=(const TMTest&) = delete;
  ~TMTest();

  TRunVUrez OnTest;
  TTestNotifyEvent OnSetup;
  TTestNotifyEvent OnTearDown;
  // When true, a logged exception message starts with the date and time.
  bool ShowTimestamp = false;

  // The name; reading it while it is empty stores the default display name
  // and returns it, so an unnamed test keeps one name from then on.
  const std::string& TestName();
  void SetTestName(std::string name) { fTestName = std::move(name); }

  // The display name is the test's name; the name path is the suite's name,
  // ".", and the test's name ("TestSuite1.Messaging").
  const std::string& DisplayName() { return TestName(); }
  std::string NamePath();

  TMTestResult Result() const { return fResult; }
  void SetResult(TMTestResult result) { fResult = result; }
  const std::string& Message() const { return fMessage; }
  const std::vector<TMTestLogLine>& Log() const { return fLog; }
  std::vector<TMTestObject>& Objects() { return fObjects; }

  TMTestCollection& Collection() const { return *fCollection; }
  // Position in the collection.
  int Index() const;

 private:
  friend class TMTestCollection;
  friend TMTestResult RunTest(TMTest& test);
  explicit TMTest(TMTestCollection& collection) : fCollection(&collection) {}

  TMTestCollection* fCollection;
  std::string fTestName;
  std::string fMessage;
  TMTestResult fResult = qtUntested;
  std::vector<TMTestLogLine> fLog;
  std::vector<TMTestObject> fObjects;
};

// The tests of one suite, in order; owns them.
class TMTestCollection {
 public:
  explicit TMTestCollection(TTestSuite& owner) : fOwner(&owner) {}
  TMTestCollection(const TMTestCollection&) = delete;
  TMTestCollection& operator=(const TMTestCollection&) = delete;
  ~TMTestCollection() { Clear(); }

  // Appends a new, unnamed test and returns it.
  TMTest& Add();
  int Count() const { return static_cast<int>(fItems.size()); }
  TMTest& Items(int index) const { return *fItems.at(static_cast<size_t>(index)); }
  // Whether the test is one of this collection's (the pointer may be stale).
  bool Contains(const TMTest* test) const;
  // Frees every test, last first.
  void Clear();

  TTestSuite& Owner() const { return *fOwner; }

 private:
  friend class TMTest;
  TTestSuite* fOwner;
  std::vector<std::unique_ptr<TMTest>> fItems;
};

// Runs one test and returns its Result: clears the log and the message, sets
// Result to qtUntested, calls OnSetup and then OnTest. A std::exception raised
// by either ends the test as qtException with one log line of that kind
// holding the exception's message ("(<date> <time>) " before it when
// ShowTimestamp is on). OnTearDown runs in every case; any other thrown
// object passes through after it. A test without OnTest stays qtUntested.
TMTestResult RunTest(TMTest& test);

}  // namespace merovix
