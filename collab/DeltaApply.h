#pragma once
// How a receiver (the server's live copy, a peer's binding) installs a
// received delta into its manager. Only the Apply operations are used, so
// nothing is announced again.
#include "collab/Delta.h"
#include "collab/MerovixManager.h"

namespace merovix {

// Kind 1: ApplySnapshotLine; 2: ApplyInsert; 3: ApplyUpdate; 4: ApplyDelete;
// any other kind changes nothing. The record the delta touched comes back
// (nullptr for deletes, unknown kinds and lines the manager does not hold).
TMerovixLineLock* ApplyDelta(TMerovixManager& Manager, const TMXDelta& Delta);

}  // namespace merovix
