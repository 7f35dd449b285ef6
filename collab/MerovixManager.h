#pragma once
// The abstract document manager: an ordered list of identified lines, each
// with its lock record. Positions count from 0 and are only local; line ids
// are what travels between machines.
//
// Two families of operations: local edits (InsertLine ... RemoveHighlight),
// which a messaging manager overrides to announce them, and the Apply
// operations, which install a state received from elsewhere and never
// announce. Local edits reach one another through these virtuals.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "collab/LineLock.h"
#include "core/Guid.h"

namespace merovix {

class TMerovixManager;

// Fired by DeleteLineAt after the line has left the manager and before its
// record is released; Index is the position the line had.
using TLineRemovedEvent = std::function<void(TMerovixManager* Sender, TMerovixLineLock* Lock, int Index)>;
// Fired by the six lock-state operations after the condition held and the
// operation's own field was set, before LockType takes NewState.
using TLockChangeEvent = std::function<void(TMerovixManager* Sender, TMerovixLineLock* Lock,
                                            TMerovixLockType NewState, const std::string& LineText)>;

class TMerovixManager {
 public:
  TGUID UserID;      // the local user's id; null on the server
  TGUID DocumentID;  // the document this manager holds
  TLineRemovedEvent OnLineRemoved;
  TLockChangeEvent OnLockChange;

  TMerovixManager() = default;
  TMerovixManager(const TMerovixManager&) = delete;
  TMerovixManager& operator=(const TMerovixManager&) = delete;
  virtual ~TMerovixManager() = default;

  // Index must lie in [0, Count()); std::out_of_range otherwise.
  virtual std::string GetText(int Index) const = 0;
  virtual void PutText(int Index, const std::string& Text) = 0;
  // A new, empty manager of the same class (null UserID and DocumentID).
  virtual std::unique_ptr<TMerovixManager> Create() const = 0;
  virtual int Count() const = 0;
  // ID := null; true with the line's id when 0 <= Index < Count().
  virtual bool LineIDAt(int Index, TGUID& ID) const = 0;
  // Position of the line, -1 when the id is not held.
  virtual int IndexOfLine(const TGUID& ID) const = 0;
  // The line's record, nullptr when the id is not held.
  virtual TMerovixLineLock* FindLock(const TGUID& ID) const = 0;
  // Past the end: adds a first line locked by UserID (AddLine). Then the
  // record at Index, or nullptr.
  virtual TMerovixLineLock* LockAt(int Index) = 0;
  virtual TMerovixLineLock* InsertLine(const TGUID& NewLineID, const TGUID& OwnerID, const TGUID& AfterID,
                                       const std::string& Text) = 0;
  // InsertLine with a fresh id.
  virtual void AddLine(const TGUID& OwnerID, const TGUID& AfterID, const std::string& Text) = 0;
  // Out-of-range indexes are ignored.
  virtual void DeleteLineAt(int Index) = 0;
  virtual void DeleteLine(const TGUID& ID) = 0;
  virtual void Lock(const TGUID& ID, const TGUID& OwnerID) = 0;
  virtual void Unlock(const TGUID& ID) = 0;
  virtual void Annotate(const TGUID& ID, const std::string& Note) = 0;
  virtual void RemoveNote(const TGUID& ID, const std::string& Note) = 0;
  virtual void Highlight(const TGUID& ID, const std::string& Note) = 0;
  virtual void RemoveHighlight(const TGUID& ID) = 0;
  // Inserts after AfterID (first when AfterID is null or not held); locked
  // by OwnerID unless that is null.
  virtual TMerovixLineLock* ApplyInsert(const TGUID& NewLineID, const TGUID& OwnerID, const TGUID& AfterID,
                                        const std::string& Text) = 0;
  virtual void ApplyDelete(const TGUID& ID) = 0;
  // Overwrites owner, state, text and note; nullptr when the id is not held.
  virtual TMerovixLineLock* ApplyUpdate(const TGUID& ID, const TGUID& OwnerID, TMerovixLockType State,
                                        const std::string& Text, const std::string& Note) = 0;
  // Places an unknown line at Index (clamped to [0, Count()]), then
  // overwrites owner, state, text and note.
  virtual void ApplySnapshotLine(const TGUID& ID, const TGUID& OwnerID, int Index, TMerovixLockType State,
                                 const std::string& Text, const std::string& Note) = 0;
  // Strings := the line texts in order.
  virtual void SaveToStrings(std::vector<std::string>& Strings) const = 0;
  // One free line with a fresh id per string; the first goes to position 0
  // and the others follow it.
  virtual void LoadFromStrings(const std::vector<std::string>& Strings) = 0;
  virtual void ClearLines() = 0;
};

}  // namespace merovix
