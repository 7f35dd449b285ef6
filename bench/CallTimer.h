#pragma once
// Per-call timing for benchmarks with manual time: the benchmark's time is
// the mean of the timed calls, the "median_us" counter their median.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace merovix::bench {

// The median of samples in seconds, as microseconds; 0 for none.
inline double MedianMicroseconds(std::vector<double>& Samples) {
  if (Samples.empty()) return 0.0;
  auto mid = Samples.begin() + static_cast<std::ptrdiff_t>(Samples.size() / 2);
  std::nth_element(Samples.begin(), mid, Samples.end());
  return *mid * 1e6;
}

class CallTimer {
 public:
  template <class F>
  void Time(benchmark::State& state, F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    auto t1 = std::chrono::steady_clock::now();
    Record(state, std::chrono::duration<double>(t1 - t0).count());
  }
  // A time taken by the caller, in seconds.
  void Record(benchmark::State& state, double Seconds) {
    state.SetIterationTime(Seconds);
    samples_.push_back(Seconds);
  }
  void Report(benchmark::State& state) {
    if (!samples_.empty()) state.counters["median_us"] = MedianMicroseconds(samples_);
  }

 private:
  std::vector<double> samples_;
};

}  // namespace merovix::bench
