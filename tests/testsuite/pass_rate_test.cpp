/*
 * Checks PassRateText's wording and rounding, where the percentage rounds half to even: 3/8 (37.5)
 * gives 38, 1/8 (12.5) gives 12 and 1/40 (2.5) gives 2. A zero total reads 0%, and passes above
 * the total are not capped, so 2/1 gives 200%.
 */
#include <gtest/gtest.h>

#include "testsuite/PassRate.h"

namespace merovix {
namespace {

TEST(PassRateText, RoundsHalvesToTheEvenPercentage) {
  const struct {
    int passed, total;
    const char* text;
  } cases[] = {
      {0, 0, "0% Passed (0/0)."},   {0, 5, "0% Passed (0/5)."},     {1, 2, "50% Passed (1/2)."},
      {1, 3, "33% Passed (1/3)."},  {2, 3, "67% Passed (2/3)."},    {1, 8, "12% Passed (1/8)."},
      {3, 8, "38% Passed (3/8)."},  {5, 8, "62% Passed (5/8)."},    {7, 8, "88% Passed (7/8)."},
      {1, 40, "2% Passed (1/40)."}, {1, 200, "0% Passed (1/200)."}, {3, 200, "2% Passed (3/200)."},
      {1, 1, "100% Passed (1/1)."}, {2, 1, "200% Passed (2/1)."},
  };
  for (const auto& c : cases) EXPECT_EQ(PassRateText(c.passed, c.total), c.text) << c.passed << "/" << c.total;
}

}  // namespace
}  // namespace merovix
