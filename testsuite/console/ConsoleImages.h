#pragma once
// The console's pictures, 12 x 12 logical pixels, drawn from vector images
// at whatever device pixel ratio they are painted with. Indexes 0 to 5 are
// the test outcomes (TMTestResult ordinals); 5 also marks a suite node, 6 an
// owner node.
#include <QIcon>
#include <QSize>

namespace merovix {

inline constexpr int ConsoleImageCount = 7;
inline constexpr int SuiteImage = 5;
inline constexpr int OwnerImage = 6;
inline constexpr QSize ConsoleImageSize{12, 12};

// The picture at an index from 0 to ConsoleImageCount - 1; a null icon
// otherwise.
QIcon ConsoleImage(int index);

}  // namespace merovix
