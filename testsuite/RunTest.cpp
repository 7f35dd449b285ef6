#include <ctime>
#include <exception>

#include "testsuite/MTest.h"

namespace merovix {
namespace {

// The local date and time in the user's short formats (the C library's
// locale, which a Qt application takes from the environment).
std::string LocalDateTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[128];
  const size_t length = std::strftime(text, sizeof text, "%x %X", &local);
  return std::string(text, length);
}

}  // namespace

TMTestResult RunTest(TMTest& test) {
  test.fLog.clear();
  test.fMessage.clear();
  test.fResult = qtUntested;
  std::exception_ptr foreign;
  try {
    if (test.OnSetup) test.OnSetup(test);
    if (test.OnTest) test.OnTest(test, test.fResult);
  } catch (const std::exception& e) {
    test.fResult = qtException;
    test.fMessage.clear();
    std::string text = e.what();
    if (test.ShowTimestamp) text = "(" + LocalDateTimeText() + ") " + text;
    test.fLog.push_back({std::move(text), qtException});
  } catch (...) {
    foreign = std::current_exception();
  }
  if (test.OnTearDown) test.OnTearDown(test);
  if (foreign) std::rethrow_exception(foreign);
  return test.fResult;
}

}  // namespace merovix
