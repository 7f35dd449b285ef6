#pragma once
// Where both programs, merovix and merovix-share, keep their accounts, so
// that a user added with one appears in the other.
//
// The folder "data" beside the program, as long as it can be created there
// and written; otherwise (a program installed into a system folder) "data"
// in the user's data location, ~/.local/share/Merovix/data on Linux.
#include <string>

namespace merovix {

// Names the application "Merovix" (and no organisation), which makes the
// user's data location ~/.local/share/Merovix. Both programs call it first.
void UseMerovixApplicationName();

// The data folder of the running program, created if it was missing.
std::string ResolveDataFolder();

// The choice itself: besideProgram when it can be created and written, else
// userLocation (which the account store creates when it opens).
std::string ChooseDataFolder(const std::string& besideProgram, const std::string& userLocation);

}  // namespace merovix
