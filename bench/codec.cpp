// Throughput of the Base64 codec and the field splitter.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/Base64.h"
#include "core/Guid.h"
#include "wire/WireFields.h"
#include "wire/WireLines.h"

namespace {

std::string RandomBytes(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

void BM_Base64Encode(benchmark::State& state) {
  const std::string data = RandomBytes(1 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(merovix::Base64Encode(data));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_Base64Encode);

void BM_Base64Decode(benchmark::State& state) {
  const std::string text = merovix::Base64Encode(RandomBytes(1 << 20));
  for (auto _ : state) benchmark::DoNotOptimize(merovix::Base64Decode(text));
  // Counted as decoded output bytes (1 MiB), as the encoder counts its input.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_Base64Decode);

// Lines of the kinds a session reads most, deltas among them.
std::vector<std::string> SampleLines() {
  using namespace merovix;
  TGUID s = NewGUID(), d = NewGUID(), f = NewGUID();
  return {
      SyncDocumentRefreshLine(f, d, s),
      DocumentLine(s, f, f, d, "some/file name.cpp"),
      DeltaLine(d, std::string(212, 'Q')),
      ChatLine(f, "alice", "hello there, how is the build going?"),
  };
}

template <class Split>
void MeasureSplitting(benchmark::State& state, Split split) {
  const std::vector<std::string> lines = SampleLines();
  size_t bytes = 0;
  for (auto _ : state)
    for (const auto& line : lines) {
      split(line);
      bytes += line.size();
    }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines.size()));
}

void BM_SplitFields(benchmark::State& state) {
  MeasureSplitting(state, [](const std::string& line) { benchmark::DoNotOptimize(merovix::SplitFields(line)); });
}
BENCHMARK(BM_SplitFields);

// What every received line goes through: the reader's fields, one of them
// read as an event name (as a delta's receiver does).
void BM_WireFields(benchmark::State& state) {
  MeasureSplitting(state, [](const std::string& line) {
    const merovix::TWireFields fields(line);
    benchmark::DoNotOptimize(merovix::StringToGUID(fields.Text(0)));
  });
}
BENCHMARK(BM_WireFields);

}  // namespace
