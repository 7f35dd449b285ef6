/*
 * Covers suite runs and the process-wide suite registry. ExecuteTests runs each test through
 * RunTest between the suite's setup and teardown. A std::exception stays with its test, while a
 * raising suite event or a foreign thrown object leaves ExecuteTests without the teardown. Suites
 * with an owner register when built, under a "Suite=Owner" key, and leave when destroyed, also
 * while several threads do this at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "harness_support.h"
#include "testsuite/MainWindowSuite.h"
#include "testsuite/SuiteRegistry.h"
#include "testsuite/TestSuite.h"

namespace merovix {
namespace {

using test::AddTest;
using Trail = std::vector<std::string>;

TEST(TestSuite, ExecuteTestsRunsEveryTestInOrderInsideTheSuiteEvents) {
  TTestSuite suite("Suite");
  Trail trail;
  suite.OnSetup = [&](TTestSuite& sender) {
    EXPECT_EQ(&sender, &suite);
    trail.push_back("suite setup");
  };
  suite.OnTearDown = [&](TTestSuite&) { trail.push_back("suite teardown"); };
  for (const char* name : {"first", "second", "third"}) {
    TMTest& test = suite.Tests().Add();
    test.SetTestName(name);
    test.OnTest = [&trail, name](TMTest&, TMTestResult& result) {
      trail.push_back(name);
      result = qtPass;
    };
  }
  AddTest(suite, "fails", qtFail);
  // Items(1) is "second"; replacing its body with one that raises leaves its name out of the trail
  // and its result as qtException, while the later tests still run.
  suite.Tests().Items(1).OnTest = [](TMTest&, TMTestResult&) { throw std::runtime_error("x"); };

  suite.ExecuteTests();
  // "fails" pushes nothing, so the trail holds only the suite events and the two bodies that
  // passed.
  EXPECT_EQ(trail, (Trail{"suite setup", "first", "third", "suite teardown"}));
  const TMTestResult expected[] = {qtPass, qtException, qtPass, qtFail};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(suite.Tests().Items(i).Result(), expected[i]) << i;
}

TEST(TestSuite, ARaisingSuiteEventOrForeignObjectEndsTheRun) {
  TTestSuite suite("Suite");
  bool tornDown = false;
  suite.OnTearDown = [&](TTestSuite&) { tornDown = true; };
  TMTest& first = AddTest(suite, "first", qtPass);
  TMTest& last = AddTest(suite, "last", qtPass);

  suite.OnSetup = [](TTestSuite&) { throw std::runtime_error("no database"); };
  // A raising OnSetup stops the run before any test and skips the suite teardown.
  EXPECT_THROW(suite.ExecuteTests(), std::runtime_error);
  EXPECT_EQ(first.Result(), qtUntested);
  EXPECT_FALSE(tornDown);

  suite.OnSetup = nullptr;
  // A thrown const char* is not a std::exception, so it leaves ExecuteTests during the first test;
  // "last" never runs and the teardown is skipped again.
  first.OnTest = [](TMTest&, TMTestResult&) { throw "not an exception"; };
  EXPECT_THROW(suite.ExecuteTests(), const char*);
  EXPECT_EQ(last.Result(), qtUntested);
  EXPECT_FALSE(tornDown);
}

TEST(TestSuite, TestNamesAndNamePaths) {
  TTestSuite suite("Suite");
  TMTest& unnamed = suite.Tests().Add();
  // A test with no name takes "TMTest", and NamePath joins the suite name and the test name with a
  // dot.
  EXPECT_EQ(unnamed.TestName(), "TMTest");
  EXPECT_EQ(unnamed.DisplayName(), "TMTest");
  EXPECT_EQ(unnamed.NamePath(), "Suite.TMTest");
  TMTest& named = AddTest(suite, "Messaging", qtPass);
  EXPECT_EQ(named.NamePath(), "Suite.Messaging");
  // Index is the position in the collection, and Collection().Owner() leads back to the suite.
  EXPECT_EQ(named.Index(), 1);
  EXPECT_EQ(&named.Collection().Owner(), &suite);
}

TEST(TestSuite, FreeingTheTestsFreesTheirObjectsLastTestFirst) {
  Trail freed;
  auto suite = std::make_unique<TTestSuite>("Suite");
  for (const char* name : {"a", "b", "c"}) {
    TMTest& test = AddTest(*suite, name, qtPass);
    // A shared_ptr holding null with a custom deleter still calls the deleter when its last copy
    // goes, so the order of the calls shows the order in which the tests were freed.
    test.Objects().push_back({name, std::shared_ptr<void>(nullptr, [&freed, name](void*) { freed.push_back(name); })});
  }
  suite.reset();
  EXPECT_EQ(freed, (Trail{"c", "b", "a"}));
}

TEST(SuiteRegistry, SuitesWithAnOwnerRegisterOnceAndLeaveWhenDestroyed) {
  ASSERT_EQ(SuiteCount(), 0);
  TNamedTestOwner owner("frmMain");
  auto first = std::make_unique<TTestSuite>("First", &owner);
  TTestSuite ownerless("Loose");
  auto second = std::make_unique<TTestSuite>("Second", &owner);
  RegisterSuite(first.get());  // already there: not added again

  ASSERT_EQ(SuiteCount(), 2);
  EXPECT_EQ(SuiteAt(0), first.get());
  EXPECT_EQ(SuiteAt(1), second.get());
  // The key is the suite name, "=", and the owner name.
  EXPECT_EQ(SuiteKeyAt(0), "First=frmMain");
  // Indexes out of range give null rather than failing.
  EXPECT_EQ(SuiteAt(2), nullptr);
  EXPECT_EQ(SuiteAt(-1), nullptr);
  // A suite without an owner never registers.
  EXPECT_FALSE(IsSuiteRegistered(&ownerless));

  first.reset();
  ASSERT_EQ(SuiteCount(), 1);
  EXPECT_EQ(SuiteAt(0), second.get());
  UnregisterSuite(&ownerless);  // not registered: nothing happens
  EXPECT_EQ(SuiteCount(), 1);
  second.reset();
  EXPECT_EQ(SuiteCount(), 0);
}

// Four workers each build and destroy 500 pairs of suites while a reader walks the registry by
// index. The count can shrink between SuiteCount and SuiteKeyAt, so an empty key for a vanished
// index is skipped.
TEST(SuiteRegistry, SurvivesConcurrentCreationAndDestruction) {
  TNamedTestOwner owner("Worker");
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      const int count = SuiteCount();
      for (int i = 0; i < count; ++i) {
        const std::string key = SuiteKeyAt(i);
        if (!key.empty()) {
          // Everything after the "=" must be the one owner, so no key is ever read half-built.
          EXPECT_EQ(key.substr(key.find('=')), "=Worker");
        }
      }
    }
  });
  std::vector<std::thread> workers;
  for (int w = 0; w < 4; ++w)
    workers.emplace_back([&owner] {
      for (int i = 0; i < 500; ++i) {
        TTestSuite a("A", &owner);
        auto b = std::make_unique<TTestSuite>("B", &owner);
        EXPECT_TRUE(IsSuiteRegistered(&a));
        b.reset();
      }
    });
  for (auto& worker : workers) worker.join();
  done = true;
  reader.join();
  // Every worker's suites are destroyed, so the registry ends empty.
  EXPECT_EQ(SuiteCount(), 0);
}

// CreateMainWindowSuite registers one suite, TestSuite1, under the given owner. Its only test,
// Messaging, has no body, so running it gives untested.
TEST(MainWindowSuite, HoldsTheUntestedMessagingTest) {
  TNamedTestOwner owner("MerovixMain");
  auto suite = CreateMainWindowSuite(owner);
  ASSERT_EQ(SuiteCount(), 1);
  EXPECT_EQ(SuiteKeyAt(0), "TestSuite1=MerovixMain");
  ASSERT_EQ(suite->Tests().Count(), 1);
  EXPECT_EQ(suite->Tests().Items(0).NamePath(), "TestSuite1.Messaging");
  EXPECT_EQ(RunTest(suite->Tests().Items(0)), qtUntested);
}

}  // namespace
}  // namespace merovix
