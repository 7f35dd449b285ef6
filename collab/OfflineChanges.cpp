#include "collab/OfflineChanges.h"

namespace merovix {

void TOfflineChanges::Record(const TMXDelta& Delta) {
  switch (Delta.Kind) {
    case mxInsert:
      made_.insert(Delta.LineID);
      return;
    case mxDelete:
      released_.erase(Delta.LineID);
      // A line made while the link was down never reached the server.
      if (made_.erase(Delta.LineID) == 0) deleted_.push_back(Delta.LineID);
      return;
    case mxChange:
      // Only the holder releases a line; a lock taken again undoes it.
      if (Delta.NewType == qlLocked)
        released_.erase(Delta.LineID);
      else if (Delta.OldType == qlLocked)
        released_.insert(Delta.LineID);
      return;
    default:
      return;
  }
}

}  // namespace merovix
