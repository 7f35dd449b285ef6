#pragma once
// The lock record every line of an open document carries, and its state.
#include <cstdint>
#include <string>

#include "core/Guid.h"

namespace merovix {

enum TMerovixLockType : uint8_t {
  qlNone = 0,         // free line; nobody holds it
  qlHighlighted = 1,  // highlighted for all partners
  qlLocked = 2,       // locked by the user in OwnerID; only that user types in it
  qlAnnotated = 3,    // carries the note in Note
};

struct TMerovixLineLock {
  TGUID LineID;                      // permanent identity of the line
  TGUID OwnerID;                     // the locking (or last acting) user; null when nobody
  TMerovixLockType LockType = qlNone;
  std::string Note;                  // the note of an annotated line
};

// Identifiers are equal when all 16 bytes are.
inline bool SameGUID(const TGUID& a, const TGUID& b) { return a == b; }

// Whether the user UserID holds the line: it is locked, by that user.
inline bool HeldBy(const TMerovixLineLock& Lock, const TGUID& UserID) {
  return Lock.LockType == qlLocked && SameGUID(Lock.OwnerID, UserID);
}
// A row without a line (nullptr) is held by nobody.
inline bool HeldBy(const TMerovixLineLock* Lock, const TGUID& UserID) { return Lock && HeldBy(*Lock, UserID); }

}  // namespace merovix
