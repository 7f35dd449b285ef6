#pragma once
// A commit on its way. Writing a large document takes long, so the server's
// loop never does it in one go: the lines are gathered from the live copy a
// slice at a time (the document may change between slices: a place kept like
// a snapshot reader's makes sure no line is taken twice or skipped, and the
// commit then leaves the document marked changed), and the file is built,
// checked and replaced on a thread of its own (TDocumentWrite), whose end is
// taken back on the loop.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/Guid.h"
#include "core/LineBreak.h"
#include "protocol/LineBreakBook.h"
#include "protocol/LiveManager.h"
#include "protocol/Transport.h"
#include "store/MerovixFileSystem.h"

namespace merovix {

class TCommitGather {
 public:
  // The document and the book must outlive the gathering; standIn is the
  // line an empty file was given (written as no line at all while alone).
  TCommitGather(TLiveManager& document, const TLineBreakBook& book, const TGUID& standIn);
  ~TCommitGather();
  TCommitGather(const TCommitGather&) = delete;
  TCommitGather& operator=(const TCommitGather&) = delete;

  // Takes the next lines, at most maxLines of them or about maxBytes;
  // true once every line is taken.
  bool Step(size_t maxLines, size_t maxBytes);
  // Once done: the lines to write, each with its break, and the breaks the
  // book learns once they are written.
  std::vector<std::string> Lines;
  std::vector<ELineBreak> Breaks;
  std::vector<std::pair<TGUID, ELineBreak>> Learnt;

 private:
  void Complete();

  TLiveManager& document_;
  const TLineBreakBook& book_;
  TGUID standIn_;
  TGUID first_;
  TLiveManager::TReaderPlace place_;
  std::vector<TGUID> ids_;  // of the lines whose break the book may have to learn
  std::vector<size_t> at_;  // their places in Lines
};

// The end of work done on another thread, for a caller on the loop that
// cannot wait for the posted notice (the share stopping, say).
class TWorkEnd {
 public:
  void Set(std::exception_ptr failure);
  // Waits until Set; what the work threw.
  std::exception_ptr Wait();

 private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::exception_ptr failure_;
};

struct TCommitRun {
  enum class EStage { Checking, Gathering, Writing };
  EStage Stage = EStage::Gathering;
  TGUID Committer;              // the session that asked
  std::string OverwriteVersion;
  uint64_t EditsAtStart = 0;    // the document's change count when the commit began
  std::chrono::steady_clock::time_point Started = std::chrono::steady_clock::now();
  std::unique_ptr<TCommitGather> Gather;
  std::shared_ptr<TDocumentWrite> Write;
  std::shared_ptr<TWorkEnd> WorkEnd;
  TScheduled Step;              // the next slice, or the work's notice
  size_t LinesWritten = 0;
  std::vector<TGUID> Waiting;   // sessions whose lines wait for the commit to end

  ~TCommitRun() { Step.Cancel(); }
};

}  // namespace merovix
