#pragma once
// Fresh random line ids in bulk. Loading a file gives every line a new id;
// drawing the OS randomness for a few hundred ids at a time instead of one
// system call per id keeps loading large files fast.
#include "core/Guid.h"

namespace merovix {

// A random version-4 identifier, like NewGUID.
TGUID FreshLineID();

}  // namespace merovix
