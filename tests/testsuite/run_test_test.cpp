/*
 * Exercises RunTest on a single test. The stored result is reset to untested, then OnSetup, the
 * body and OnTearDown run in that order. A std::exception from setup or body ends as qtException
 * with its text logged, while any other thrown object leaves RunTest after the teardown.
 * TEventTrail records the framing events, so each test can compare their order with the returned
 * result, the stored result and the log.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "harness_support.h"
#include "testsuite/TestSuite.h"

namespace merovix {
namespace {

using test::AddRaisingTest;
using test::AddTest;
using test::TEventTrail;
using Trail = std::vector<std::string>;

TEST(RunTest, FramesThePassingBodyWithSetupAndTeardown) {
  TTestSuite suite("Suite");
  TEventTrail trail;
  TMTest& test = suite.Tests().Add();
  trail.Frame(test);
  test.OnTest = [&](TMTest& self, TMTestResult& result) {
    EXPECT_EQ(&self, &test);
    EXPECT_EQ(result, qtUntested);  // reset before the body
    trail.Events.push_back("body");
    result = qtPass;
  };
  // A stale fail set beforehand shows that RunTest resets the result before the body sees it.
  test.SetResult(qtFail);
  EXPECT_EQ(RunTest(test), qtPass);
  EXPECT_EQ(test.Result(), qtPass);
  EXPECT_EQ(trail.Events, (Trail{"setup", "body", "teardown"}));
  EXPECT_TRUE(test.Log().empty());
}

TEST(RunTest, ARaisingBodyEndsAsExceptionWithItsMessageLoggedAndTeardownRun) {
  TTestSuite suite("Suite");
  TEventTrail trail;
  TMTest& test = AddRaisingTest(suite, "Raises", "boom");
  trail.Frame(test);
  EXPECT_EQ(RunTest(test), qtException);
  // The log holds one line with the message and the exception kind, while Message stays empty.
  EXPECT_EQ(test.Log(), (std::vector<TMTestLogLine>{{"boom", qtException}}));
  EXPECT_EQ(test.Message(), "");
  EXPECT_EQ(trail.Events, (Trail{"setup", "teardown"}));

  // The next run starts from an empty log.
  test.OnTest = [](TMTest&, TMTestResult& result) { result = qtFail; };
  // Each run clears the log first, so the earlier "boom" line is gone.
  EXPECT_EQ(RunTest(test), qtFail);
  EXPECT_TRUE(test.Log().empty());
}

// With ShowTimestamp set, a logged line reads "(", a stamp, ") " and the message. Only a colon and
// a space are required in the stamp, not any fixed layout.
TEST(RunTest, ShowTimestampPutsTheTimeInParenthesesBeforeTheMessage) {
  TTestSuite suite("Suite");
  TMTest& test = AddRaisingTest(suite, "Raises", "disk full");
  test.ShowTimestamp = true;
  EXPECT_EQ(RunTest(test), qtException);
  ASSERT_EQ(test.Log().size(), 1u);
  EXPECT_EQ(test.Log()[0].Kind, qtException);
  const std::string& text = test.Log()[0].Text;
  const std::string tail = ") disk full";
  ASSERT_GT(text.size(), tail.size() + 1) << text;
  EXPECT_EQ(text.front(), '(') << text;
  EXPECT_TRUE(text.ends_with(tail)) << text;
  const std::string stamp = text.substr(1, text.size() - tail.size() - 1);
  EXPECT_NE(stamp.find(':'), std::string::npos) << "no time in " << text;  // "12/31/24 23:59:59"
  EXPECT_NE(stamp.find(' '), std::string::npos) << "no date in " << text;
}

TEST(RunTest, ARaisingSetupSkipsTheBodyButNotTheTeardown) {
  TTestSuite suite("Suite");
  TEventTrail trail;
  TMTest& test = AddTest(suite, "T", qtPass);
  trail.Frame(test);
  // Replacing OnSetup after Frame drops the "setup" entry, so the trail shows only that the
  // teardown ran once the setup raised.
  test.OnSetup = [](TMTest&) { throw std::logic_error("no fixture"); };
  EXPECT_EQ(RunTest(test), qtException);
  EXPECT_EQ(test.Log(), (std::vector<TMTestLogLine>{{"no fixture", qtException}}));
  EXPECT_EQ(trail.Events, (Trail{"teardown"}));
}

TEST(RunTest, AForeignThrownObjectPassesThroughAfterTheTeardown) {
  TTestSuite suite("Suite");
  TEventTrail trail;
  TMTest& test = suite.Tests().Add();
  trail.Frame(test);
  test.OnTest = [&](TMTest&, TMTestResult& result) {
    result = qtPass;
    // An int is not a std::exception, so RunTest rethrows it after the teardown and the result
    // keeps whatever the body set.
    throw 42;
  };
  test.SetResult(qtFail);
  try {
    RunTest(test);
    FAIL() << "the thrown int was swallowed";
  } catch (int thrown) {
    EXPECT_EQ(thrown, 42);
  }
  EXPECT_EQ(trail.Events, (Trail{"setup", "teardown"}));
  EXPECT_EQ(test.Result(), qtPass);  // what the body set before it threw
  EXPECT_TRUE(test.Log().empty());
}

TEST(RunTest, ATestWithoutBodyStaysUntested) {
  TTestSuite suite("Suite");
  TEventTrail trail;
  TMTest& test = suite.Tests().Add();
  trail.Frame(test);
  test.SetResult(qtPass);
  // With no OnTest the result goes back to untested even though qtPass was set, and the setup and
  // teardown still run.
  EXPECT_EQ(RunTest(test), qtUntested);
  EXPECT_EQ(test.Result(), qtUntested);
  EXPECT_EQ(trail.Events, (Trail{"setup", "teardown"}));
}

}  // namespace
}  // namespace merovix
