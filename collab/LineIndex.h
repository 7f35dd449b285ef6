#pragma once
// The line store behind TLocalMerovixManager: the lines in document order
// with fast access by position, by record (position of a record) and by line
// id, so that every operation on a large document stays cheap and loading n
// lines costs O(n).
//
// Order: a list of chunks of at most kMaxChunk lines. Every chunk knows the
// position of its first line; those starts are refreshed lazily from the
// first chunk that changed, so a run of edits in one place (loading a file)
// never walks the whole list.
// Ids: an open-addressing table from line id to the first line (in order of
// insertion) that carries it; further lines with the same id hang off it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "collab/LineLock.h"

namespace merovix {

struct TLineChunk;

// One line: its record (what callers see), its text and the bookkeeping.
struct TLineNode : TMerovixLineLock {
  std::string Text;
  TLineChunk* Chunk = nullptr;

  // Nodes come from slabs of their own (LineIndex.cpp): a document of many
  // short lines pays no allocator header and rounding for each of them.
  static void* operator new(size_t size);
  static void operator delete(void* node, size_t size) noexcept;
};

struct TLineChunk {
  std::vector<TLineNode*> Items;
  size_t Slot = 0;  // this chunk's index in the chunk list
  int Start = 0;    // position of Items[0]; valid only below the lazy mark
};

class TLineIndex {
 public:
  TLineIndex() = default;
  TLineIndex(const TLineIndex&) = delete;
  TLineIndex& operator=(const TLineIndex&) = delete;
  ~TLineIndex();

  int Count() const { return count_; }
  // Index must lie in [0, Count()).
  TLineNode* At(int Index) const;
  // Position of a node this index holds.
  int IndexOf(const TLineNode* Node) const;
  // The first node still held that was inserted with this id, or nullptr.
  TLineNode* Find(const TGUID& ID) const;
  // The node inserted with the same id after this one, or nullptr.
  TLineNode* NextSameID(const TLineNode* Node) const;

  // Takes ownership. Index must lie in [0, Count()].
  void Insert(int Index, std::unique_ptr<TLineNode> Node);
  // Directly after Prev (a held node), or first when Prev is nullptr.
  void InsertAfter(const TLineNode* Prev, std::unique_ptr<TLineNode> Node);
  // Hands the node back to the caller; Index must lie in [0, Count()).
  std::unique_ptr<TLineNode> RemoveAt(int Index);
  void Clear();
  // Room for this many lines in all, so that a bulk load never rehashes.
  void Reserve(int Lines);

  template <class F>
  void ForEach(F&& f) const {
    for (const auto& chunk : chunks_)
      for (const TLineNode* node : chunk->Items) f(*node);
  }

 private:
  static constexpr size_t kMaxChunk = 512;

  void InsertInChunk(TLineChunk& Chunk, size_t Pos, TLineNode* Node);
  void Touched(size_t Slot);          // a chunk's size changed
  void Renumber(size_t FromSlot);     // chunk list changed from this slot on
  void EnsureStarts(size_t UpToSlot) const;
  void SplitChunk(TLineChunk& Chunk);
  void RemoveChunk(size_t Slot);
  void MergeWithNext(TLineChunk& Chunk);

  // Id table. A slot holds a node's address with the top bits of its id's
  // hash in the bits above it (no user-space address on Linux reaches them),
  // so that a probe passes over other ids without reading their nodes: in
  // a large document those are rarely in the cache, and an id looked up or
  // added is most often absent (every line of a snapshot is new).
  class TIdSlot {
   public:
    TIdSlot() = default;
    TIdSlot(TLineNode* Node, size_t Hash)
        : bits_(reinterpret_cast<uintptr_t>(Node) | (Hash >> kTagShift << kTagShift)) {}
    TLineNode* Node() const { return reinterpret_cast<TLineNode*>(bits_ & kAddressMask); }
    bool Empty() const { return bits_ == 0; }
    // False when the slot surely holds another id than one of this hash.
    bool MayHold(size_t Hash) const { return (bits_ >> kTagShift) == (Hash >> kTagShift); }

   private:
    static constexpr int kTagShift = 48;
    static constexpr uintptr_t kAddressMask = (uintptr_t{1} << kTagShift) - 1;
    static_assert(sizeof(uintptr_t) == 8 && sizeof(size_t) == 8, "the tags need 64-bit addresses");
    uintptr_t bits_ = 0;
  };
  static size_t IdHash(const TGUID& ID) { return std::hash<TGUID>{}(ID); }
  size_t HomeSlot(size_t Hash) const { return Hash & (ids_.size() - 1); }
  size_t FindSlot(const TGUID& ID) const;  // table size when absent
  void IdAdd(TLineNode* Node);
  void IdRemove(TLineNode* Node);
  void IdErase(size_t Slot);
  void IdGrow();
  void RehashTo(size_t Size);

  std::vector<std::unique_ptr<TLineChunk>> chunks_;
  mutable size_t validStarts_ = 0;  // chunks below this slot have a correct Start
  int count_ = 0;
  std::vector<TIdSlot> ids_;        // power-of-two size
  size_t idCount_ = 0;              // occupied id slots
  // Lines that repeat an id already held (only a damaged peer sends them)
  // are chained here, so that the other lines pay nothing for it.
  std::unordered_map<const TLineNode*, TLineNode*> later_;
};

}  // namespace merovix
