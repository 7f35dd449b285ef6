#include "collab/MessagingManager.h"

namespace merovix {

std::unique_ptr<TMerovixManager> TMessengingManager::Create() const { return std::make_unique<TMessengingManager>(); }

TMXDelta TMessengingManager::NewDelta() {
  TMXDelta d;
  d.DeltaID = NewGUID();
  return d;
}

void TMessengingManager::Send(TMXDelta& D) {
  if (OnDelta) OnDelta(this, D);
}

TMerovixLineLock* TMessengingManager::InsertLine(const TGUID& NewLineID, const TGUID& OwnerID, const TGUID& AfterID,
                                                 const std::string& Text) {
  TMXDelta d = NewDelta();
  d.DocumentID = DocumentID;
  d.Timestamp = NowAsDateTime();
  d.Kind = mxInsert;
  // Receivers lock the new line for the delta's user, so it names the owner
  // the line really gets here (the manager's own user for every caller that
  // inserts a locked line, null for a free one).
  d.UserID = OwnerID;
  d.LineID = NewLineID;
  d.PrevLineID = AfterID;
  d.OldType = qlNone;
  d.Index = AfterID.IsNull() ? -1 : IndexOfLine(AfterID);  // -1: the new line goes first
  d.Text = Text;
  TMerovixLineLock* lock = TLocalMerovixManager::InsertLine(NewLineID, OwnerID, AfterID, Text);
  d.NewType = lock != nullptr ? lock->LockType : qlNone;
  Send(d);
  return lock;
}

void TMessengingManager::DeleteLineAt(int Index) {
  if (Index < 0 || Index >= Count()) return;
  TMXDelta d = NewDelta();
  d.DocumentID = DocumentID;
  d.Timestamp = NowAsDateTime();
  d.Kind = mxDelete;
  d.UserID = UserID;
  LineIDAt(Index, d.LineID);
  if (Index > 0) LineIDAt(Index - 1, d.PrevLineID);
  TMerovixLineLock* lock = LockAt(Index);
  d.OldType = lock != nullptr ? lock->LockType : qlNone;
  d.Index = Index;
  d.Text = GetText(Index);
  TLocalMerovixManager::DeleteLineAt(Index);
  d.NewType = qlNone;
  Send(d);
}

bool TMessengingManager::PrepareChange(const TGUID& ID, TMXDelta& D) {
  const int index = IndexOfLine(ID);
  if (index < 0) return false;
  const TMerovixLineLock* lock = FindLock(ID);
  D = NewDelta();
  D.DocumentID = DocumentID;
  D.Timestamp = NowAsDateTime();
  D.Kind = mxChange;
  D.LineID = ID;
  D.Index = index;
  if (index > 0) LineIDAt(index - 1, D.PrevLineID);
  D.OldType = lock->LockType;
  D.Text = GetText(index);
  D.Note = lock->Note;
  return true;
}

// Every receiver installs a change as the delta states it: owner, state, text
// and note overwrite the line (ApplyUpdate). So the delta states the line as
// it stands after the change, and when the change took effect and went out,
// this copy takes the owner the delta names too; otherwise the announcing
// peer and its partners would hold different owners or notes for one line.
// After the inherited call the line may be gone (an OnLockChange handler);
// then the delta reports the state it had.
void TMessengingManager::FinishChange(TMXDelta& D, bool OwnerFollowsDelta) {
  TMerovixLineLock* after = FindLock(D.LineID);
  D.NewType = after != nullptr ? after->LockType : D.OldType;
  if (after != nullptr) D.Note = after->Note;
  const bool changed = after != nullptr && after->LockType != D.OldType;
  if (changed && OwnerFollowsDelta && OnDelta) after->OwnerID = D.UserID;
  Send(D);
}

void TMessengingManager::Lock(const TGUID& ID, const TGUID& OwnerID) {
  TMXDelta d;
  if (!PrepareChange(ID, d)) return;
  d.UserID = OwnerID;
  TLocalMerovixManager::Lock(ID, UserID);
  // The lock is taken for this manager's user whoever the delta names.
  FinishChange(d, false);
}

void TMessengingManager::Unlock(const TGUID& ID) {
  TMXDelta d;
  if (!PrepareChange(ID, d)) return;
  d.UserID = NullGUID;
  TLocalMerovixManager::Unlock(ID);
  FinishChange(d, true);
}

void TMessengingManager::Annotate(const TGUID& ID, const std::string& Note) {
  const TMerovixLineLock* lock = FindLock(ID);
  if (lock == nullptr || !(SameGUID(lock->OwnerID, UserID) || lock->OwnerID.IsNull())) return;
  TMXDelta d;
  if (!PrepareChange(ID, d)) return;
  d.UserID = UserID;
  TLocalMerovixManager::Annotate(ID, Note);
  FinishChange(d, true);
}

void TMessengingManager::RemoveNote(const TGUID& ID, const std::string& Note) {
  TMXDelta d;
  if (!PrepareChange(ID, d)) return;
  d.UserID = NullGUID;
  TLocalMerovixManager::RemoveNote(ID, Note);
  FinishChange(d, true);
}

void TMessengingManager::Highlight(const TGUID& ID, const std::string& Note) {
  const TMerovixLineLock* lock = FindLock(ID);
  if (lock == nullptr || !(SameGUID(lock->OwnerID, UserID) || lock->OwnerID.IsNull())) return;
  TMXDelta d;
  if (!PrepareChange(ID, d)) return;
  d.UserID = UserID;
  TLocalMerovixManager::Highlight(ID, Note);
  FinishChange(d, true);
}

void TMessengingManager::RemoveHighlight(const TGUID& ID) {
  TMXDelta d;
  if (!PrepareChange(ID, d)) return;
  d.UserID = NullGUID;
  TLocalMerovixManager::RemoveHighlight(ID);
  FinishChange(d, true);
}

std::string RenderSnapshot(TMerovixManager& Manager) {
  std::string result;
  const int count = Manager.Count();
  if (count == 0) return result;
  result.reserve(static_cast<size_t>(count) * 300);
  // Receivers never read the timestamp; one reading serves the whole render.
  const double now = NowAsDateTime();
  TMXDelta d;
  for (int i = 0; i < count; ++i) {
    const TMerovixLineLock* lock = Manager.LockAt(i);
    if (lock == nullptr) break;
    d.Kind = mxSnapshotLine;
    d.DeltaID = NullGUID;
    d.DocumentID = Manager.DocumentID;
    d.UserID = lock->OwnerID;
    d.LineID = lock->LineID;
    if (i > 0) Manager.LineIDAt(i - 1, d.PrevLineID);
    d.OldType = qlNone;
    d.NewType = lock->LockType;
    d.Index = i;
    d.Text = Manager.GetText(i);
    d.Note = lock->Note;
    d.Timestamp = now;
    d.EncodeTo(result);
    result += "\r\n";
    d.Reset();
  }
  return result;
}

}  // namespace merovix
