#pragma once
// What a share of the desktop program takes from the user's settings (the
// file that also keeps the recent hosts, ~/.config/Merovix/Merovix.conf):
//
//   [Share]
//   LockGraceSeconds=120
//
// How long the lines a user holds stay theirs after their connection closed,
// so that their program finds them when it reconnects (0: released at once).
// A value that is not a whole number of seconds from 0 to 86400 counts as
// the default, as does a missing one.
class QSettings;

namespace merovix {

inline constexpr int kDefaultLockGraceSeconds = 120;

int LockGraceMsSetting(const QSettings& settings);
// From the user's own settings.
int LockGraceMsSetting();

}  // namespace merovix
