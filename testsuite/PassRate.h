#pragma once
// The console's pass-rate text: "<percent>% Passed (<passed>/<total>).".
#include <string>

namespace merovix {

// passed / total as a whole percentage, halves to the even neighbour
// (1/8 -> 12, 3/8 -> 38); 0 when total is 0.
int PassPercent(int passed, int total);
// "50% Passed (1/2).", "0% Passed (0/0).".
std::string PassRateText(int passed, int total);

}  // namespace merovix
