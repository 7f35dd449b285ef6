/*
 * Passes a received delta to the manager's Apply call for its kind. AdmitsDelta checks only the
 * two kinds that add a line, snapshot lines and inserts, and turns away a null id or one the
 * manager already holds; changes and deletes go through unchecked.
 */
#include "collab/DeltaApply.h"

namespace merovix {

bool CanTakeNewLine(const TMerovixManager& Manager, const TGUID& LineID) {
  return !LineID.IsNull() && Manager.FindLock(LineID) == nullptr;
}

bool AdmitsDelta(const TMerovixManager& Manager, const TMXDelta& Delta) {
  if (Delta.Kind != mxSnapshotLine && Delta.Kind != mxInsert) return true;
  return CanTakeNewLine(Manager, Delta.LineID);
}

TMerovixLineLock* ApplyDelta(TMerovixManager& Manager, const TMXDelta& Delta) {
  if (!AdmitsDelta(Manager, Delta)) return nullptr;
  switch (Delta.Kind) {
    case mxSnapshotLine:
      Manager.ApplySnapshotLine(Delta.LineID, Delta.UserID, Delta.Index, Delta.NewType, Delta.Text, Delta.Note);
      // The snapshot call's result is not used, so the line's record is looked up again by its id.
      return Manager.FindLock(Delta.LineID);
    case mxInsert:
      return Manager.ApplyInsert(Delta.LineID, Delta.UserID, Delta.PrevLineID, Delta.Text);
    case mxChange:
      return Manager.ApplyUpdate(Delta.LineID, Delta.UserID, Delta.NewType, Delta.Text, Delta.Note);
    case mxDelete:
      Manager.ApplyDelete(Delta.LineID);
      return nullptr;
    default:
      return nullptr;
  }
}

}  // namespace merovix
