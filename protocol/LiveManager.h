#pragma once
// The manager of the server's live copy of one open document: a messaging
// manager (it never announces anything, OnDelta stays unset) that keeps two books while
// deltas change it:
// - its size, so that a change that would make it too large can be refused
//   before it is applied or relayed;
// - the place of every snapshot being sent a slice at a time
//   (SnapshotStream.h), so that lines inserted or deleted meanwhile neither
//   repeat nor skip a line of it.
//
// Every operation that changes lines or notes keeps the books, whichever way
// it is reached (the Apply operations, the local edits, loading, clearing).
#include <cstddef>
#include <string>
#include <vector>

#include "collab/Delta.h"
#include "collab/MessagingManager.h"

namespace merovix {

// What a document costs the server, as the limits count it.
struct TDocumentSize {
  // The line texts each with one line end (what a commit with LF line
  // ends writes) and the notes.
  size_t Bytes = 0;
  int Lines = 0;
};

class TLiveManager final : public TMessengingManager {
 public:
  // A snapshot being sent: Next is the position of the next line it will
  // take. Lines inserted or deleted before that position move it along.
  struct TReaderPlace {
    int Next = 0;
    TGUID Reader;  // whom the snapshot goes to
    // A commit gathering the lines keeps a place too, but sends nothing:
    // ReadersToTake leaves it out.
    bool Sends = true;
  };

  TLiveManager() = default;
  ~TLiveManager() override;

  TDocumentSize Size() const { return {bytes_, Count()}; }
  // The size the document would have once the delta were applied as
  // ApplyDelta applies it (collab/DeltaApply.h); the present size for a
  // delta that changes nothing.
  TDocumentSize SizeAfter(const TMXDelta& delta) const;

  // A reader's place is kept until it is detached; it must be detached
  // before it goes away.
  void Attach(TReaderPlace& place);
  void Detach(TReaderPlace& place);
  // The readers whose snapshot has yet to take the line: it lies at or past
  // their place.
  std::vector<TGUID> ReadersToTake(const TGUID& line) const;

  // Every operation below keeps the books, then does what the manager does.
  void PutText(int Index, const std::string& Text) override;
  void DeleteLineAt(int Index) override;
  void Annotate(const TGUID& ID, const std::string& Note) override;
  void RemoveNote(const TGUID& ID, const std::string& Note) override;
  void Highlight(const TGUID& ID, const std::string& Note) override;
  void RemoveHighlight(const TGUID& ID) override;
  TMerovixLineLock* ApplyInsert(const TGUID& NewLineID, const TGUID& OwnerID, const TGUID& AfterID,
                                const std::string& Text) override;
  void ApplyDelete(const TGUID& ID) override;
  TMerovixLineLock* ApplyUpdate(const TGUID& ID, const TGUID& OwnerID, TMerovixLockType State,
                                const std::string& Text, const std::string& Note) override;
  void ApplySnapshotLine(const TGUID& ID, const TGUID& OwnerID, int Index, TMerovixLockType State,
                         const std::string& Text, const std::string& Note) override;
  void ClearLines() override;

 private:
  // What one line counts for: its text, one line end, its note.
  size_t LineBytesAt(int Index) const;
  // The same for the line the id names first; 0 when it is not held.
  size_t LineBytesOf(const TGUID& ID) const;
  // Runs the change of the line the id names and counts the difference.
  template <typename F>
  void CountingNoteChange(const TGUID& ID, F&& change);
  void Inserted(int Index);
  void Deleting(int Index);

  size_t bytes_ = 0;
  std::vector<TReaderPlace*> readers_;
};

}  // namespace merovix
