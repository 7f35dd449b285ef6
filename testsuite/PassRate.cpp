#include "testsuite/PassRate.h"

namespace merovix {

int PassPercent(int passed, int total) {
  if (total <= 0) return 0;
  // Whole numbers throughout: a double would round 12.5 and 37.5 correctly
  // only by luck of their exact binary form.
  const long long scaled = static_cast<long long>(passed) * 100;
  long long percent = scaled / total;
  const long long twiceRemainder = (scaled % total) * 2;
  if (twiceRemainder > total || (twiceRemainder == total && percent % 2 != 0)) ++percent;
  return static_cast<int>(percent);
}

std::string PassRateText(int passed, int total) {
  return std::to_string(PassPercent(passed, total)) + "% Passed (" + std::to_string(passed) + "/" +
         std::to_string(total) + ").";
}

}  // namespace merovix
