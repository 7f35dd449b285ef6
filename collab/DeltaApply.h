#pragma once
// How a receiver (the server's live copy, a peer's binding) installs a
// received delta into its manager. Only the Apply operations are used, so
// nothing is announced again.
#include "collab/Delta.h"
#include "collab/MerovixManager.h"

namespace merovix {

// Whether a line with this id may join the document: not the null id and
// not one it holds already. Two lines with one id could not be told apart,
// and receivers would place such a line differently, so every receiver
// refuses them alike.
bool CanTakeNewLine(const TMerovixManager& Manager, const TGUID& LineID);

// False for a record that brings a new line (kind 1 or 2) the document
// cannot take; true for every other record.
bool AdmitsDelta(const TMerovixManager& Manager, const TMXDelta& Delta);

// Kind 1: ApplySnapshotLine; 2: ApplyInsert; 3: ApplyUpdate; 4: ApplyDelete;
// any other kind, and a record AdmitsDelta refuses, changes nothing. The
// record the delta touched comes back (nullptr for deletes, unknown kinds,
// refused records and lines the manager does not hold).
TMerovixLineLock* ApplyDelta(TMerovixManager& Manager, const TMXDelta& Delta);

}  // namespace merovix
