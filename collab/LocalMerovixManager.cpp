/*
 * Implements the in-memory document manager: lines live in a TLineIndex that finds them by id and
 * by position, each node carrying id, owner, lock state, note and text. The user-facing lock
 * operations check the line's current state and then go through ChangeState, which fires
 * OnLockChange before the new state is written. DeleteLine and DeleteLineAt fire OnLineRemoved.
 * The Apply* operations write a received change straight into the index and fire nothing. Lookups
 * by an unknown id are ignored or answered with nullptr or -1, while TextAt, GetText and PutText
 * throw std::out_of_range for a bad index.
 */
#include "collab/LocalMerovixManager.h"

#include <stdexcept>

#include "collab/FreshLineID.h"

namespace merovix {

namespace {

std::unique_ptr<TLineNode> MakeNode(const TGUID& ID, const TGUID& OwnerID, const std::string& Text) {
  auto node = std::make_unique<TLineNode>();
  node->LineID = ID;
  node->OwnerID = OwnerID;
  // A line with an owner starts locked by that owner; a null owner makes it free.
  node->LockType = OwnerID.IsNull() ? qlNone : qlLocked;
  node->Text = Text;
  return node;
}

void CheckIndex(int Index, int Count) {
  if (Index < 0 || Index >= Count)
    throw std::out_of_range("Line index " + std::to_string(Index) + " out of bounds (" + std::to_string(Count) +
                            " lines)");
}

}  // namespace

TLocalMerovixManager::~TLocalMerovixManager() = default;

std::string TLocalMerovixManager::GetText(int Index) const { return TextAt(Index); }

const std::string& TLocalMerovixManager::TextAt(int Index) const {
  CheckIndex(Index, lines_.Count());
  return lines_.At(Index)->Text;
}

void TLocalMerovixManager::PutText(int Index, const std::string& Text) {
  CheckIndex(Index, lines_.Count());
  lines_.At(Index)->Text = Text;
}

std::unique_ptr<TMerovixManager> TLocalMerovixManager::Create() const {
  return std::make_unique<TLocalMerovixManager>();
}

int TLocalMerovixManager::Count() const { return lines_.Count(); }

bool TLocalMerovixManager::LineIDAt(int Index, TGUID& ID) const {
  ID = NullGUID;
  if (Index < 0 || Index >= lines_.Count()) return false;
  ID = lines_.At(Index)->LineID;
  return true;
}

int TLocalMerovixManager::IndexOfLine(const TGUID& ID) const {
  const TLineNode* node = lines_.Find(ID);
  return node != nullptr ? lines_.IndexOf(node) : -1;
}

TMerovixLineLock* TLocalMerovixManager::FindLock(const TGUID& ID) const { return lines_.Find(ID); }

TMerovixLineLock* TLocalMerovixManager::LockAt(int Index) {
  // An index past the end adds exactly one line, locked by UserID when that is set. An index still
  // out of range after that (negative, or two or more past the end) gets nullptr.
  if (Index > Count() - 1) AddLine(UserID, NullGUID, std::string());
  if (Index >= 0 && Index < Count()) return lines_.At(Index);
  return nullptr;
}

TMerovixLineLock* TLocalMerovixManager::InsertLine(const TGUID& NewLineID, const TGUID& OwnerID,
                                                   const TGUID& AfterID, const std::string& Text) {
  return ApplyInsert(NewLineID, OwnerID, AfterID, Text);
}

void TLocalMerovixManager::AddLine(const TGUID& OwnerID, const TGUID& AfterID, const std::string& Text) {
  InsertLine(FreshLineID(), OwnerID, AfterID, Text);
}

void TLocalMerovixManager::DeleteLineAt(int Index) {
  if (Index < 0 || Index >= lines_.Count()) return;
  std::unique_ptr<TLineNode> node = lines_.RemoveAt(Index);
  // The removed node is still alive here, so the handler can read the line it had and the index it
  // was at; it is freed when the function returns.
  if (OnLineRemoved) OnLineRemoved(this, node.get(), Index);
}

void TLocalMerovixManager::DeleteLine(const TGUID& ID) {
  int index = IndexOfLine(ID);
  if (index >= 0) DeleteLineAt(index);
}

void TLocalMerovixManager::ChangeState(TLineNode* Node, TMerovixLockType NewState) {
  if (OnLockChange) {
    const TGUID id = Node->LineID;
    // The handler gets the new state before it is stored, so during the call the node still shows
    // the old state.
    OnLockChange(this, Node, NewState, Node->Text);
    // The handler may have removed the line; never write to a released record.
    bool held = false;
    // The id alone is not enough: every node found under this id is compared by address with the
    // one the handler was given.
    for (TLineNode* n = lines_.Find(id); n != nullptr; n = lines_.NextSameID(n))
      if (n == Node) held = true;
    if (!held) return;
  }
  Node->LockType = NewState;
}

void TLocalMerovixManager::Lock(const TGUID& ID, const TGUID& OwnerID) {
  TLineNode* node = lines_.Find(ID);
  // A lock is taken from any state but qlLocked, including annotated and highlighted. The owner is
  // written before ChangeState so the handler already sees it.
  if (node == nullptr || OwnerID.IsNull() || node->LockType == qlLocked) return;
  node->OwnerID = OwnerID;
  ChangeState(node, qlLocked);
}

void TLocalMerovixManager::Unlock(const TGUID& ID) {
  TLineNode* node = lines_.Find(ID);
  // Only this manager's own user releases a line.
  if (node == nullptr || node->LockType != qlLocked || !SameGUID(node->OwnerID, UserID)) return;
  ChangeState(node, qlNone);
}

void TLocalMerovixManager::Annotate(const TGUID& ID, const std::string& Note) {
  TLineNode* node = lines_.Find(ID);
  // Notes and highlights go only on free lines.
  if (node == nullptr || node->LockType != qlNone) return;
  node->Note = Note;
  ChangeState(node, qlAnnotated);
}

void TLocalMerovixManager::RemoveNote(const TGUID& ID, const std::string& Note) {
  TLineNode* node = lines_.Find(ID);
  if (node == nullptr || node->LockType != qlAnnotated) return;
  // The note is replaced with the value given rather than cleared.
  node->Note = Note;
  ChangeState(node, qlNone);
}

void TLocalMerovixManager::Highlight(const TGUID& ID, const std::string& Note) {
  TLineNode* node = lines_.Find(ID);
  if (node == nullptr || node->LockType != qlNone) return;
  node->Note = Note;
  ChangeState(node, qlHighlighted);
}

void TLocalMerovixManager::RemoveHighlight(const TGUID& ID) {
  TLineNode* node = lines_.Find(ID);
  if (node == nullptr || node->LockType != qlHighlighted) return;
  node->Note.clear();
  ChangeState(node, qlNone);
}

TMerovixLineLock* TLocalMerovixManager::ApplyInsert(const TGUID& NewLineID, const TGUID& OwnerID,
                                                    const TGUID& AfterID, const std::string& Text) {
  // The predecessor is looked up before the new line joins, so a new line
  // that repeats AfterID still follows the line already held.
  const TLineNode* prev = AfterID.IsNull() ? nullptr : lines_.Find(AfterID);
  auto node = MakeNode(NewLineID, OwnerID, Text);
  TLineNode* raw = node.get();
  // Nothing checks that NewLineID is unused, and no event fires.
  lines_.InsertAfter(prev, std::move(node));
  return raw;
}

void TLocalMerovixManager::ApplyDelete(const TGUID& ID) {
  const TLineNode* node = lines_.Find(ID);
  if (node == nullptr) return;
  // Unlike DeleteLine, no OnLineRemoved is fired.
  lines_.RemoveAt(lines_.IndexOf(node));
}

TMerovixLineLock* TLocalMerovixManager::ApplyUpdate(const TGUID& ID, const TGUID& OwnerID, TMerovixLockType State,
                                                    const std::string& Text, const std::string& Note) {
  TLineNode* node = lines_.Find(ID);
  // All four fields are overwritten as sent, without any state check or OnLockChange.
  if (node == nullptr) return nullptr;
  node->OwnerID = OwnerID;
  node->LockType = State;
  node->Note = Note;
  node->Text = Text;
  return node;
}

void TLocalMerovixManager::ApplySnapshotLine(const TGUID& ID, const TGUID& OwnerID, int Index,
                                             TMerovixLockType State, const std::string& Text,
                                             const std::string& Note) {
  // A line that is already held keeps its position; Index matters only for a new line. For
  // example, Index 7 in a 3-line document inserts at position 3.
  TLineNode* node = lines_.Find(ID);
  if (node == nullptr) {
    auto fresh = MakeNode(ID, NullGUID, std::string());
    node = fresh.get();
    // A position outside the document (only a damaged snapshot has one)
    // puts the line at the nearest end instead of losing it.
    int at = Index < 0 ? 0 : (Index > lines_.Count() ? lines_.Count() : Index);
    lines_.Insert(at, std::move(fresh));
  }
  node->OwnerID = OwnerID;
  node->LockType = State;
  node->Note = Note;
  node->Text = Text;
}

void TLocalMerovixManager::SaveToStrings(std::vector<std::string>& Strings) const {
  Strings.clear();
  Strings.reserve(static_cast<size_t>(lines_.Count()));
  lines_.ForEach([&](const TLineNode& node) { Strings.push_back(node.Text); });
}

void TLocalMerovixManager::LoadFromStrings(const std::vector<std::string>& Strings) {
  TGUID previous = NullGUID;
  lines_.Reserve(lines_.Count() + static_cast<int>(Strings.size()));
  // Existing lines stay. The first new line goes after a null predecessor, and each later one
  // after the line added before it, so the strings keep their order. Each gets a fresh id and is
  // free.
  for (const std::string& s : Strings) {
    TGUID id = FreshLineID();
    ApplyInsert(id, NullGUID, previous, s);
    previous = id;
  }
}

void TLocalMerovixManager::ClearLines() { lines_.Clear(); }

void TLocalMerovixManager::ReserveLines(int Lines) { lines_.Reserve(Lines); }

}  // namespace merovix
