#pragma once
// How the desktop program names itself to the desktop: the id of its
// desktop entry, so that the task bar and Wayland compositors find the entry
// and its icon, and the icon of its windows.
#include <QIcon>

namespace merovix {

inline constexpr char kDesktopAppId[] = "org.merovix.Merovix";

// The application icon of the desktop's icon theme (installed with the
// program), else the copy built into the program (a build that is not
// installed).
QIcon ApplicationIcon();

// Sets the desktop entry's id and the windows' icon; call once the
// QApplication exists, before the first window is shown.
void ApplyDesktopIdentity();

}  // namespace merovix
