/*
 * Keeps a document's lines in chunks for access by position and in an open-addressing table for
 * access by id, and draws each node from shared slabs. Inserts and removals update the id table
 * and the chunk holding the node, splitting a chunk past kMaxChunk and merging small neighbours.
 * Each size change lowers the lazy mark validStarts_. Lookups by position then recompute chunk
 * starts from that mark only as far as they need. Repeated ids chain through later_ behind the
 * table's entry.
 */
#include "collab/LineIndex.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <new>

namespace merovix {

namespace {

// Slabs of nodes, handed out and taken back through a free list. Memory
// given back stays for later nodes. Every manager of the process shares
// them (the server's and the window's live on one thread, tests' on
// several), behind a lock that is never held for long.
class TNodeSlabs {
 public:
  // Pops the head of the free list, adding a whole slab first when the list is empty; a free
  // cell's own bytes hold the link.
  void* Take() {
    std::lock_guard lock(mutex_);
    if (!free_) Grow();
    TFree* node = free_;
    free_ = node->Next;
    return node;
  }
  void Give(void* node) {
    std::lock_guard lock(mutex_);
    auto* freed = static_cast<TFree*>(node);
    freed->Next = free_;
    free_ = freed;
  }

 private:
  struct TFree {
    TFree* Next;
  };
  static constexpr size_t kNodesPerSlab = 1024;

  void Grow() {
    auto* slab = static_cast<char*>(::operator new(sizeof(TLineNode) * kNodesPerSlab));
    slabs_.push_back(slab);
    for (size_t i = kNodesPerSlab; i-- > 0;) {
      auto* node = reinterpret_cast<TFree*>(slab + i * sizeof(TLineNode));
      node->Next = free_;
      free_ = node;
    }
  }

  std::mutex mutex_;
  TFree* free_ = nullptr;
  std::vector<char*> slabs_;
};

// Never destroyed: a node may be released by a static's destructor.
TNodeSlabs& NodeSlabs() {
  static TNodeSlabs* slabs = new TNodeSlabs;
  return *slabs;
}

// The address sanitizer sees each node's own heap block, and so every use
// of a released one.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnSlabs = false;
#else
constexpr bool kOwnSlabs = true;
#endif

// The chunk that holds position Index: the last one whose start is not beyond
// it. The starts must be valid up to the last chunk.
TLineChunk& ChunkHolding(const std::vector<std::unique_ptr<TLineChunk>>& Chunks, int Index) {
  // The first chunk's Start is 0, so any Index from 0 up finds a chunk not beyond it, and it - 1
  // stays in range.
  auto it = std::upper_bound(Chunks.begin(), Chunks.end(), Index,
                             [](int i, const std::unique_ptr<TLineChunk>& c) { return i < c->Start; });
  return **(it - 1);
}

}  // namespace

void* TLineNode::operator new(size_t size) {
  // A slab cell is exactly sizeof(TLineNode), so any other size, as from a derived type, goes to
  // the global allocator; delete routes it the same way.
  if (!kOwnSlabs || size != sizeof(TLineNode)) return ::operator new(size);
  return NodeSlabs().Take();
}

void TLineNode::operator delete(void* node, size_t size) noexcept {
  if (!node) return;
  if (!kOwnSlabs || size != sizeof(TLineNode)) {
    ::operator delete(node);
    return;
  }
  NodeSlabs().Give(node);
}

TLineIndex::~TLineIndex() { Clear(); }

// Each node goes back through TLineNode's delete, and ids_ shrinks to size 0, so the next add
// grows it from 16 again.
void TLineIndex::Clear() {
  for (auto& chunk : chunks_)
    for (TLineNode* node : chunk->Items) delete node;
  chunks_.clear();
  validStarts_ = 0;
  count_ = 0;
  ids_.clear();
  idCount_ = 0;
  later_.clear();
}

void TLineIndex::Reserve(int Lines) {
  if (Lines <= 0) return;
  const size_t wanted = static_cast<size_t>(Lines);
  // Keeps the table at most three quarters full. For 100 lines from an empty table, the size
  // doubles from 16 to 256, since 128 holds only 96.
  if (wanted * 4 <= ids_.size() * 3) return;
  size_t size = ids_.empty() ? 16 : ids_.size();
  while (wanted * 4 > size * 3) size *= 2;
  RehashTo(size);
}

// --- order -----------------------------------------------------------------

void TLineIndex::EnsureStarts(size_t UpToSlot) const {
  // Each start past the trusted ones is the previous start plus the previous chunk's line count,
  // so only the stale chunks up to UpToSlot are walked; chunks_ must not be empty.
  if (UpToSlot < validStarts_) return;
  size_t i = validStarts_;
  if (i == 0) {
    chunks_[0]->Start = 0;
    i = 1;
  }
  for (; i <= UpToSlot; ++i)
    chunks_[i]->Start = chunks_[i - 1]->Start + static_cast<int>(chunks_[i - 1]->Items.size());
  validStarts_ = UpToSlot + 1;
}

// The changed chunk's own Start stays right; only the chunks after it shift.
void TLineIndex::Touched(size_t Slot) { validStarts_ = std::min(validStarts_, Slot + 1); }

void TLineIndex::Renumber(size_t FromSlot) {
  for (size_t i = FromSlot; i < chunks_.size(); ++i) chunks_[i]->Slot = i;
  // FromSlot now holds a moved or new chunk, so its Start is stale too.
  validStarts_ = std::min(validStarts_, FromSlot);
}

TLineNode* TLineIndex::At(int Index) const {
  // The binary search in ChunkHolding reads every Start, so all must be current.
  EnsureStarts(chunks_.size() - 1);
  // The last chunk whose start is not beyond Index.
  const TLineChunk& chunk = ChunkHolding(chunks_, Index);
  return chunk.Items[static_cast<size_t>(Index - chunk.Start)];
}

int TLineIndex::IndexOf(const TLineNode* Node) const {
  const TLineChunk& chunk = *Node->Chunk;
  EnsureStarts(chunk.Slot);
  auto pos = std::find(chunk.Items.begin(), chunk.Items.end(), Node) - chunk.Items.begin();
  return chunk.Start + static_cast<int>(pos);
}

void TLineIndex::InsertInChunk(TLineChunk& Chunk, size_t Pos, TLineNode* Node) {
  Node->Chunk = &Chunk;
  Chunk.Items.insert(Chunk.Items.begin() + static_cast<std::ptrdiff_t>(Pos), Node);
  ++count_;
  Touched(Chunk.Slot);
  if (Chunk.Items.size() > kMaxChunk) SplitChunk(Chunk);
}

void TLineIndex::SplitChunk(TLineChunk& Chunk) {
  auto fresh = std::make_unique<TLineChunk>();
  // A chunk of 513 lines keeps 256 and hands the last 257 to a new chunk placed right after it.
  const size_t half = Chunk.Items.size() / 2;
  fresh->Items.assign(Chunk.Items.begin() + static_cast<std::ptrdiff_t>(half), Chunk.Items.end());
  Chunk.Items.resize(half);
  Chunk.Items.shrink_to_fit();
  for (TLineNode* node : fresh->Items) node->Chunk = fresh.get();
  const size_t slot = Chunk.Slot + 1;
  chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(slot), std::move(fresh));
  Renumber(slot);
}

void TLineIndex::RemoveChunk(size_t Slot) {
  chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(Slot));
  Renumber(Slot);
}

void TLineIndex::MergeWithNext(TLineChunk& Chunk) {
  TLineChunk& next = *chunks_[Chunk.Slot + 1];
  for (TLineNode* node : next.Items) node->Chunk = &Chunk;
  Chunk.Items.insert(Chunk.Items.end(), next.Items.begin(), next.Items.end());
  RemoveChunk(Chunk.Slot + 1);
}

void TLineIndex::Insert(int Index, std::unique_ptr<TLineNode> Node) {
  TLineNode* node = Node.release();
  IdAdd(node);
  if (chunks_.empty()) {
    chunks_.push_back(std::make_unique<TLineChunk>());
    validStarts_ = 0;
  }
  // Appending reads no chunk starts, so a load that only appends never walks the chunk list.
  if (Index >= count_) {  // appending: no position search
    TLineChunk& last = *chunks_.back();
    InsertInChunk(last, last.Items.size(), node);
    return;
  }
  EnsureStarts(chunks_.size() - 1);
  TLineChunk& chunk = ChunkHolding(chunks_, Index);
  InsertInChunk(chunk, static_cast<size_t>(Index - chunk.Start), node);
}

void TLineIndex::InsertAfter(const TLineNode* Prev, std::unique_ptr<TLineNode> Node) {
  if (Prev == nullptr) {
    Insert(0, std::move(Node));
    return;
  }
  TLineNode* node = Node.release();
  IdAdd(node);
  TLineChunk& chunk = *Prev->Chunk;
  // From the back: a file being loaded always grows at the end of a chunk.
  auto rpos = std::find(chunk.Items.rbegin(), chunk.Items.rend(), Prev);
  // rend - rpos is Prev's position plus one: for Items a, b, c with Prev b, that is 3 - 1 = 2,
  // right after b.
  InsertInChunk(chunk, static_cast<size_t>(chunk.Items.rend() - rpos), node);
}

std::unique_ptr<TLineNode> TLineIndex::RemoveAt(int Index) {
  EnsureStarts(chunks_.size() - 1);
  TLineChunk& chunk = ChunkHolding(chunks_, Index);
  auto pos = chunk.Items.begin() + (Index - chunk.Start);
  std::unique_ptr<TLineNode> node(*pos);
  chunk.Items.erase(pos);
  --count_;
  node->Chunk = nullptr;
  IdRemove(node.get());
  Touched(chunk.Slot);
  // An emptied chunk is dropped. Otherwise it absorbs the next chunk when both together hold at
  // most kMaxChunk / 2 lines, so small chunks do not pile up after deletions.
  if (chunk.Items.empty()) {
    RemoveChunk(chunk.Slot);
  } else if (chunk.Slot + 1 < chunks_.size() &&
             chunk.Items.size() + chunks_[chunk.Slot + 1]->Items.size() <= kMaxChunk / 2) {
    MergeWithNext(chunk);
  }
  return node;
}

// --- ids -------------------------------------------------------------------

size_t TLineIndex::FindSlot(const TGUID& ID) const {
  // An empty table answers 0, which equals its size and so means absent. Otherwise the probe ends
  // at an empty slot, which exists because the table stays at most three quarters full.
  if (ids_.empty()) return 0;
  const size_t mask = ids_.size() - 1;
  const size_t hash = IdHash(ID);
  for (size_t i = HomeSlot(hash);; i = (i + 1) & mask) {
    if (ids_[i].Empty()) return ids_.size();
    if (ids_[i].MayHold(hash) && ids_[i].Node()->LineID == ID) return i;
  }
}

TLineNode* TLineIndex::Find(const TGUID& ID) const {
  size_t slot = FindSlot(ID);
  return slot < ids_.size() ? ids_[slot].Node() : nullptr;
}

void TLineIndex::IdGrow() { RehashTo(ids_.empty() ? 16 : ids_.size() * 2); }

void TLineIndex::RehashTo(size_t Size) {
  std::vector<TIdSlot> old = std::move(ids_);
  ids_.assign(Size, TIdSlot());
  const size_t mask = ids_.size() - 1;
  for (const TIdSlot& slot : old) {
    if (slot.Empty()) continue;
    size_t i = HomeSlot(IdHash(slot.Node()->LineID));
    while (!ids_[i].Empty()) i = (i + 1) & mask;
    ids_[i] = slot;
  }
}

TLineNode* TLineIndex::NextSameID(const TLineNode* Node) const {
  if (later_.empty()) return nullptr;
  auto it = later_.find(Node);
  return it == later_.end() ? nullptr : it->second;
}

void TLineIndex::IdAdd(TLineNode* Node) {
  // A repeated id leaves the table and idCount_ alone and links the node behind the chain's last.
  size_t slot = FindSlot(Node->LineID);
  if (slot < ids_.size()) {
    // Same id inserted again: it stays behind the earlier lines.
    TLineNode* tail = ids_[slot].Node();
    while (TLineNode* next = NextSameID(tail)) tail = next;
    later_[tail] = Node;
    return;
  }
  // With 16 slots, the 13th distinct id grows the table to 32, since 13 * 4 = 52 exceeds 48.
  if ((idCount_ + 1) * 4 > ids_.size() * 3) IdGrow();
  const size_t mask = ids_.size() - 1;
  const size_t hash = IdHash(Node->LineID);
  size_t i = HomeSlot(hash);
  while (!ids_[i].Empty()) i = (i + 1) & mask;
  ids_[i] = TIdSlot(Node, hash);
  ++idCount_;
}

void TLineIndex::IdRemove(TLineNode* Node) {
  size_t slot = FindSlot(Node->LineID);
  if (slot >= ids_.size()) return;
  TLineNode* head = ids_[slot].Node();
  TLineNode* after = NextSameID(Node);
  // The head's successor takes over its slot; it carries the same id and so the same hash and tag.
  if (head == Node) {
    if (after != nullptr)
      ids_[slot] = TIdSlot(after, IdHash(after->LineID));
    else
      IdErase(slot);
  } else {
    while (TLineNode* next = NextSameID(head)) {
      if (next == Node) {
        if (after != nullptr)
          later_[head] = after;
        else
          later_.erase(head);
        break;
      }
      head = next;
    }
  }
  if (after != nullptr) later_.erase(Node);
}

void TLineIndex::IdErase(size_t Slot) {
  // Backward-shift deletion keeps every probe chain unbroken without tombstones.
  const size_t mask = ids_.size() - 1;
  size_t hole = Slot;
  // With 8 slots, hole 6 and an entry at 1 whose home is 5, that home lies outside (6, 1]
  // cyclically. The entry moves into 6, and 1 becomes the hole.
  for (size_t j = (hole + 1) & mask; !ids_[j].Empty(); j = (j + 1) & mask) {
    size_t home = HomeSlot(IdHash(ids_[j].Node()->LineID));
    // Move the entry back when its home does not lie cyclically in (hole, j].
    bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (!stays) {
      ids_[hole] = ids_[j];
      hole = j;
    }
  }
  ids_[hole] = TIdSlot();
  --idCount_;
}

}  // namespace merovix
