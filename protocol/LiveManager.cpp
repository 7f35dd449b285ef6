/*
 * Wraps the messaging manager so that each change of lines also keeps bytes_ up to date. bytes_ is
 * a running size in which a line costs its text, one byte for its break and its note. Each change
 * also moves the Next of every attached reader place as lines come and go. Each override measures
 * the line before calling the base and adjusts bytes_ by the difference afterwards. SizeAfter
 * works out the size a delta would give without applying it, and ReadersToTake names the sending
 * readers not yet at a line. Reader places are held as raw pointers, so a place must be detached
 * before it goes away.
 */
#include "protocol/LiveManager.h"

#include <algorithm>

namespace merovix {

TLiveManager::~TLiveManager() = default;

size_t TLiveManager::LineBytesAt(int Index) const {
  // LockAt adds a line only past the end; Index lies inside.
  const TMerovixLineLock* lock = const_cast<TLiveManager*>(this)->LockAt(Index);
  // Example: text "abc" with note "hi" counts 3 + 1 + 2 = 6.
  return TextAt(Index).size() + 1 + (lock ? lock->Note.size() : 0);
}

size_t TLiveManager::LineBytesOf(const TGUID& ID) const {
  const int index = IndexOfLine(ID);
  return index < 0 ? 0 : LineBytesAt(index);
}

TDocumentSize TLiveManager::SizeAfter(const TMXDelta& delta) const {
  TDocumentSize size = Size();
  // held means the id is already in the document, so its present bytes come off before the new
  // line's go on.
  const bool held = FindLock(delta.LineID) != nullptr;
  const size_t before = held ? LineBytesOf(delta.LineID) : 0;
  switch (delta.Kind) {
    case mxSnapshotLine:
      if (delta.LineID.IsNull()) break;
      // Example: a held 6-byte line becoming "abcd" with no note gives Bytes − 6 + 5, with Lines
      // unchanged.
      size.Bytes = size.Bytes - before + delta.Text.size() + 1 + delta.Note.size();
      if (!held) ++size.Lines;
      break;
    case mxInsert:
      // A new line has no note yet; a line id already held changes nothing.
      if (held || delta.LineID.IsNull()) break;
      size.Bytes += delta.Text.size() + 1;
      ++size.Lines;
      break;
    case mxChange:
      if (held) size.Bytes = size.Bytes - before + delta.Text.size() + 1 + delta.Note.size();
      break;
    case mxDelete:
      if (!held) break;
      size.Bytes -= before;
      --size.Lines;
      break;
    default:
      break;
  }
  return size;
}

void TLiveManager::Attach(TReaderPlace& place) { readers_.push_back(&place); }

void TLiveManager::Detach(TReaderPlace& place) { std::erase(readers_, &place); }

std::vector<TGUID> TLiveManager::ReadersToTake(const TGUID& line) const {
  std::vector<TGUID> readers;
  if (readers_.empty()) return readers;
  const int index = IndexOfLine(line);
  if (index < 0) return readers;
  // Next is the next index a reader reads, so Next <= index means the line is still ahead of it;
  // readers not sending are left out.
  for (const TReaderPlace* place : readers_)
    if (place->Sends && place->Next <= index) readers.push_back(place->Reader);
  return readers;
}

// A line inserted before a reader's place moves the place on; one inserted
// at or after it is still to be read.
void TLiveManager::Inserted(int Index) {
  for (TReaderPlace* place : readers_)
    if (Index < place->Next) ++place->Next;
}

// A line deleted before a reader's place was read already; one at or after
// it will simply not be read.
void TLiveManager::Deleting(int Index) {
  for (TReaderPlace* place : readers_)
    if (Index < place->Next) --place->Next;
}

void TLiveManager::PutText(int Index, const std::string& Text) {
  const size_t oldText = TextAt(Index).size();  // throws for a bad index, as the manager does
  TMessengingManager::PutText(Index, Text);
  bytes_ = bytes_ - oldText + Text.size();
}

void TLiveManager::DeleteLineAt(int Index) {
  if (Index < 0 || Index >= Count()) return;
  // Measured before the base deletes, while the line is still there.
  const size_t gone = LineBytesAt(Index);
  Deleting(Index);
  TMessengingManager::DeleteLineAt(Index);
  bytes_ -= gone;
}

template <typename F>
void TLiveManager::CountingNoteChange(const TGUID& ID, F&& change) {
  const size_t before = LineBytesOf(ID);
  // Measuring before and after covers notes added, replaced or removed, highlights included.
  change();
  bytes_ = bytes_ - before + LineBytesOf(ID);
}

void TLiveManager::Annotate(const TGUID& ID, const std::string& Note) {
  CountingNoteChange(ID, [&] { TMessengingManager::Annotate(ID, Note); });
}

void TLiveManager::RemoveNote(const TGUID& ID, const std::string& Note) {
  CountingNoteChange(ID, [&] { TMessengingManager::RemoveNote(ID, Note); });
}

void TLiveManager::Highlight(const TGUID& ID, const std::string& Note) {
  CountingNoteChange(ID, [&] { TMessengingManager::Highlight(ID, Note); });
}

void TLiveManager::RemoveHighlight(const TGUID& ID) {
  CountingNoteChange(ID, [&] { TMessengingManager::RemoveHighlight(ID); });
}

TMerovixLineLock* TLiveManager::ApplyInsert(const TGUID& NewLineID, const TGUID& OwnerID, const TGUID& AfterID,
                                             const std::string& Text) {
  TMerovixLineLock* lock = TMessengingManager::ApplyInsert(NewLineID, OwnerID, AfterID, Text);
  bytes_ += Text.size() + 1;
  if (!readers_.empty()) {
    // The new line follows AfterID, or comes first.
    const int after = AfterID.IsNull() ? -1 : IndexOfLine(AfterID);
    Inserted(after < 0 ? 0 : after + 1);
  }
  return lock;
}

void TLiveManager::ApplyDelete(const TGUID& ID) {
  const int index = IndexOfLine(ID);
  if (index < 0) return;
  const size_t gone = LineBytesAt(index);
  Deleting(index);
  TMessengingManager::ApplyDelete(ID);
  bytes_ -= gone;
}

TMerovixLineLock* TLiveManager::ApplyUpdate(const TGUID& ID, const TGUID& OwnerID, TMerovixLockType State,
                                             const std::string& Text, const std::string& Note) {
  const size_t before = LineBytesOf(ID);
  TMerovixLineLock* lock = TMessengingManager::ApplyUpdate(ID, OwnerID, State, Text, Note);
  if (lock) bytes_ = bytes_ - before + Text.size() + 1 + Note.size();
  return lock;
}

void TLiveManager::ApplySnapshotLine(const TGUID& ID, const TGUID& OwnerID, int Index, TMerovixLockType State,
                                      const std::string& Text, const std::string& Note) {
  const bool held = FindLock(ID) != nullptr;
  const size_t before = held ? LineBytesOf(ID) : 0;
  TMessengingManager::ApplySnapshotLine(ID, OwnerID, Index, State, Text, Note);
  bytes_ = bytes_ - before + Text.size() + 1 + Note.size();
  // Only a line new to the document moves reader places, at the index it landed on.
  if (!held && !readers_.empty()) Inserted(IndexOfLine(ID));
}

void TLiveManager::ClearLines() {
  TMessengingManager::ClearLines();
  bytes_ = 0;
  // Every place restarts at index 0 of the now empty document.
  for (TReaderPlace* place : readers_) place->Next = 0;
}

}  // namespace merovix
