#pragma once
// The name a shared folder goes by.
#include <string>

namespace merovix {

// The folder as an absolute path without "." or ".." and without a trailing
// "/", so that peers see the folder's own name (not "." for the current
// folder). Symbolic links are kept: the name is the one the user gave. A
// relative folder stays as given when there is no current folder to resolve
// it against (the folder's own check then finds it missing).
std::string AbsoluteFolder(const std::string& folder);

}  // namespace merovix
