#include "protocol/CommitRun.h"

namespace merovix {

TCommitGather::TCommitGather(TLiveManager& document, const TLineBreakBook& book, const TGUID& standIn)
    : document_(document), book_(book), standIn_(standIn) {
  place_.Sends = false;
  document_.Attach(place_);
  Lines.reserve(static_cast<size_t>(document_.Count()));
  Breaks.reserve(static_cast<size_t>(document_.Count()));
}

TCommitGather::~TCommitGather() { document_.Detach(place_); }

bool TCommitGather::Step(size_t maxLines, size_t maxBytes) {
  size_t bytes = 0;
  // A slice stops after maxLines lines or once bytes reaches maxBytes, so its last line may
  // overshoot: with maxBytes 10 and two 8-byte lines, both are taken (16 bytes).
  for (size_t taken = 0; taken < maxLines && bytes < maxBytes; ++taken) {
    if (place_.Next >= document_.Count()) {
      Complete();
      return true;
    }
    const int index = place_.Next++;
    const TMerovixLineLock* lock = document_.LockAt(index);
    const ELineBreak lineBreak = book_.BreakOf(lock->LineID);
    if (Lines.empty()) first_ = lock->LineID;
    Lines.push_back(document_.TextAt(index));
    Breaks.push_back(lineBreak);
    bytes += Lines.back().size();
    // Only breaks differing from the book's usual one are recorded for Learnt.
    if (lineBreak != book_.Usual()) {
      ids_.push_back(lock->LineID);
      at_.push_back(Lines.size() - 1);
    }
  }
  if (place_.Next < document_.Count()) return false;
  Complete();
  return true;
}

void TCommitGather::Complete() {
  document_.Detach(place_);
  // An empty file's stand-in line, alone and still empty, writes the empty file.
  if (!standIn_.IsNull() && Lines.size() == 1 && Lines[0].empty() && first_ == standIn_) {
    Lines.clear();
    Breaks.clear();
    ids_.clear();
    at_.clear();
  }
  // Only the last line may end without a break.
  for (size_t i = 0; i + 1 < Breaks.size(); ++i)
    if (Breaks[i] == ELineBreak::None) Breaks[i] = book_.Usual();
  // Reads Breaks after the fix above, so an inner None is learnt as the usual break.
  for (size_t i = 0; i < ids_.size(); ++i) Learnt.emplace_back(ids_[i], Breaks[at_[i]]);
}

void TWorkEnd::Set(std::exception_ptr failure) {
  std::lock_guard lock(mutex_);
  done_ = true;
  failure_ = std::move(failure);
  ended_.notify_all();
}

std::exception_ptr TWorkEnd::Wait() {
  std::unique_lock lock(mutex_);
  // The predicate also covers a Set that ran before Wait, and spurious wakeups.
  ended_.wait(lock, [this] { return done_; });
  return failure_;
}

}  // namespace merovix
