// Document-model costs on a 100,000-line document: loading, snapshot
// rendering, single operations by id (median per call reported as the
// "median_us" counter) and memory per line.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "CallTimer.h"
#include "collab/LocalMerovixManager.h"
#include "collab/MessagingManager.h"

namespace merovix {
namespace {

// Document size shared by the text set, the item counts and the per-line memory figures.
constexpr int kLines = 100000;

std::vector<std::string> MakeTexts(int n) {
  std::vector<std::string> texts;
  texts.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Every text ends at exactly 40 characters. For i = 5 the text is 31 characters and gets 9
    // spaces, and even i = 99999 needs only 39, so resize never cuts one.
    std::string s = "    value_" + std::to_string(i) + " = compute(value_" + std::to_string(i / 2) + ");";
    s.resize(40, ' ');
    texts.push_back(std::move(s));
  }
  return texts;
}

const std::vector<std::string>& Texts() {
  // Built once on first use and shared by every benchmark here, so generating the texts never
  // falls inside a timed loop.
  static const std::vector<std::string> texts = MakeTexts(kLines);
  return texts;
}

std::vector<TGUID> LineIds(const TMerovixManager& m) {
  std::vector<TGUID> ids(static_cast<size_t>(m.Count()));
  for (int i = 0; i < m.Count(); ++i) m.LineIDAt(i, ids[static_cast<size_t>(i)]);
  return ids;
}

using bench::CallTimer;

void BM_LoadFromStrings(benchmark::State& state) {
  const auto& texts = Texts();
  for (auto _ : state) {
    auto m = std::make_unique<TLocalMerovixManager>();
    m->LoadFromStrings(texts);
    benchmark::DoNotOptimize(m->Count());
    // Destroying the 100,000 lines is paused out, so only construction and loading count.
    state.PauseTiming();
    m.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_LoadFromStrings)->Unit(benchmark::kMillisecond);

void BM_RenderSnapshot(benchmark::State& state) {
  TLocalMerovixManager m;
  m.LoadFromStrings(Texts());
  size_t bytes = 0;
  for (auto _ : state) {
    std::string snapshot = RenderSnapshot(m);
    // Only the last snapshot's size is kept, reported in megabytes of 10^6 bytes.
    bytes = snapshot.size();
    benchmark::DoNotOptimize(snapshot.data());
  }
  state.counters["snapshot_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_RenderSnapshot)->Unit(benchmark::kMillisecond);

// Decoding a snapshot record by record and placing every line: what opening
// a document does on the receiving side, minus the editor.
void BM_LoadSnapshotRecords(benchmark::State& state) {
  TLocalMerovixManager source;
  source.LoadFromStrings(Texts());
  const std::string snapshot = RenderSnapshot(source);
  for (auto _ : state) {
    auto m = std::make_unique<TLocalMerovixManager>();
    size_t at = 0;
    TMXDelta d;
    // Each record runs to the next "\r\n". The delta object is reused for every record, and at
    // skips the two terminator bytes.
    while (at < snapshot.size()) {
      size_t end = snapshot.find("\r\n", at);
      d.Decode(std::string_view(snapshot).substr(at, end - at));
      m->ApplySnapshotLine(d.LineID, d.UserID, d.Index, d.NewType, d.Text, d.Note);
      at = end + 2;
    }
    benchmark::DoNotOptimize(m->Count());
    state.PauseTiming();
    m.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadSnapshotRecords)->Unit(benchmark::kMillisecond);

class Document {
 public:
  // The fixed seed makes every run draw the same sequence of ids and indexes. The 4096 fresh ids
  // serve as new line ids for inserts.
  Document() : rng_(42) {
    m.UserID = NewGUID();
    m.LoadFromStrings(Texts());
    ids = LineIds(m);
    fresh.reserve(4096);
    for (int i = 0; i < 4096; ++i) fresh.push_back(NewGUID());
  }
  // Picks from the ids captured at construction, so callers must leave those lines in place or put
  // them back.
  const TGUID& RandomId() { return ids[rng_() % ids.size()]; }
  int RandomIndex() { return static_cast<int>(rng_() % static_cast<unsigned>(m.Count())); }
  TLocalMerovixManager m;
  std::vector<TGUID> ids;
  std::vector<TGUID> fresh;

 private:
  std::mt19937 rng_;
};

void BM_RandomApplyInsert(benchmark::State& state) {
  Document doc;
  CallTimer timer;
  size_t k = 0;
  for (auto _ : state) {
    // A fresh id comes round again after 4096 iterations, but the delete below removes it each
    // time, so it is never inserted twice.
    const TGUID& id = doc.fresh[k++ % doc.fresh.size()];
    const TGUID& after = doc.RandomId();
    // Only the insert is handed to the timer; the delete that follows stays outside the measured
    // call.
    timer.Time(state, [&] { doc.m.ApplyInsert(id, NullGUID, after, "inserted"); });
    doc.m.ApplyDelete(id);  // keep the document at its size
  }
  timer.Report(state);
}
BENCHMARK(BM_RandomApplyInsert)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RandomApplyDelete(benchmark::State& state) {
  Document doc;
  CallTimer timer;
  for (auto _ : state) {
    const int index = doc.RandomIndex();
    TGUID id, after;
    doc.m.LineIDAt(index, id);
    // The neighbour before the line and the line's text are read first, so the reinsertion below
    // restores the same place and content.
    doc.m.LineIDAt(index - 1, after);
    std::string text = doc.m.GetText(index);
    timer.Time(state, [&] { doc.m.ApplyDelete(id); });
    doc.m.ApplyInsert(id, NullGUID, after, text);  // put it back
  }
  timer.Report(state);
}
BENCHMARK(BM_RandomApplyDelete)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RandomLockUnlock(benchmark::State& state) {
  Document doc;
  CallTimer timer;
  bool lock = true;
  TGUID id;
  for (auto _ : state) {
    // A new id is drawn only on lock turns, so each unlock releases the line locked just before
    // and no line stays locked.
    if (lock) id = doc.RandomId();
    if (lock)
      timer.Time(state, [&] { doc.m.Lock(id, doc.m.UserID); });
    else
      timer.Time(state, [&] { doc.m.Unlock(id); });
    lock = !lock;
  }
  timer.Report(state);
}
BENCHMARK(BM_RandomLockUnlock)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The announcing manager: each lock change makes and encodes a delta.
void BM_RandomMessagingLockUnlock(benchmark::State& state) {
  TMessengingManager m;
  m.UserID = NewGUID();
  m.LoadFromStrings(Texts());
  auto ids = LineIds(m);
  size_t wire = 0;
  // Every delta is encoded and its size added up, so the cost of encoding falls inside the timed
  // lock or unlock.
  m.OnDelta = [&](TMessengingManager*, const TMXDelta& d) { wire += d.Encode().size(); };
  std::mt19937 rng(7);
  CallTimer timer;
  bool lock = true;
  TGUID id;
  for (auto _ : state) {
    if (lock) id = ids[rng() % ids.size()];
    if (lock)
      timer.Time(state, [&] { m.Lock(id, m.UserID); });
    else
      timer.Time(state, [&] { m.Unlock(id); });
    lock = !lock;
  }
  benchmark::DoNotOptimize(wire);
  timer.Report(state);
}
BENCHMARK(BM_RandomMessagingLockUnlock)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RandomIndexOfLine(benchmark::State& state) {
  Document doc;
  // Stale chunk positions, as after an edit, so the lookups pay for them.
  doc.m.ApplyInsert(doc.fresh[0], NullGUID, NullGUID, "first");
  CallTimer timer;
  int sum = 0;
  for (auto _ : state) {
    const TGUID& id = doc.RandomId();
    timer.Time(state, [&] { sum += doc.m.IndexOfLine(id); });
  }
  benchmark::DoNotOptimize(sum);
  timer.Report(state);
}
BENCHMARK(BM_RandomIndexOfLine)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RandomLockAtAndLineIDAt(benchmark::State& state) {
  Document doc;
  CallTimer timer;
  for (auto _ : state) {
    const int index = doc.RandomIndex();
    timer.Time(state, [&] {
      TGUID id;
      // The lock lookup and the id lookup at the same index are measured together in one timed
      // call.
      benchmark::DoNotOptimize(doc.m.LockAt(index));
      doc.m.LineIDAt(index, id);
      benchmark::DoNotOptimize(id);
    });
  }
  timer.Report(state);
}
BENCHMARK(BM_RandomLockAtAndLineIDAt)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Edits and lookups interleaved, so every lookup first brings the stale
// chunk positions up to date.
void BM_RandomInsertThenIndexOfLine(benchmark::State& state) {
  Document doc;
  CallTimer timer;
  size_t k = 0;
  int sum = 0;
  for (auto _ : state) {
    const TGUID& id = doc.fresh[k++ % doc.fresh.size()];
    const TGUID& after = doc.RandomId();
    // The probe is one of the original lines, never the line being inserted, so IndexOfLine
    // searches for a line already in place.
    const TGUID& probe = doc.RandomId();
    timer.Time(state, [&] {
      doc.m.ApplyInsert(id, NullGUID, after, "inserted");
      sum += doc.m.IndexOfLine(probe);
    });
    // Removing the insert again keeps the document at 100,000 lines outside the timed call.
    doc.m.ApplyDelete(id);
  }
  benchmark::DoNotOptimize(sum);
  timer.Report(state);
}
BENCHMARK(BM_RandomInsertThenIndexOfLine)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Heap bytes per line, in total and beyond the heap block of the line's own
// text (as a copy of the same string takes it).
void BM_MemoryPerLine(benchmark::State& state) {
  const auto& texts = Texts();
  for (auto _ : state) {
    // The vector is made first: a block that large may come from mmap,
    // which the heap's count leaves out.
    std::vector<std::string> copies;
    copies.reserve(texts.size());
    // uordblks is the heap's count of bytes in allocated blocks. 40-character texts are too long
    // for a short-string buffer, so each copy takes a block.
    size_t before = mallinfo2().uordblks;
    for (const std::string& text : texts) copies.push_back(text);
    size_t textHeap = mallinfo2().uordblks - before;
    // Freeing the copies and the vector's storage brings the heap back near its starting point
    // before the manager is measured.
    copies.clear();
    copies.shrink_to_fit();

    before = mallinfo2().uordblks;
    auto m = std::make_unique<TLocalMerovixManager>();
    m->LoadFromStrings(texts);
    size_t total = mallinfo2().uordblks - before;
    state.counters["bytes_per_line"] = static_cast<double>(total) / kLines;
    // beyond_text subtracts the copies' cost. With 8,000,000 bytes in total and 4,800,000 for text
    // copies, it reports 32 bytes per line against 80 in total.
    state.counters["beyond_text"] = static_cast<double>(total - textHeap) / kLines;
  }
}
// One iteration suffices, since the counters report heap use, not time.
BENCHMARK(BM_MemoryPerLine)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace merovix
