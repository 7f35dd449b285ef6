/*
 * Keeps a count for each host that halves every kHalfLifeMs. Connected adds one, LoggedIn takes
 * one off but never below zero, and Rate reads the count decayed to the given time. Each write
 * first decays the stored count to now, so AtMs marks when Count was exact.
 */
#include "protocol/ConnectionRates.h"

#include <algorithm>
#include <cmath>

namespace merovix {

double TConnectionRates::Decayed(const TEntry& entry, int64_t nowMs) {
  const int64_t age = nowMs > entry.AtMs ? nowMs - entry.AtMs : 0;
  // Example: a count of 4 read 20000 ms later gives 4 × 2^-2 = 1; a clock that has gone back
  // counts as age 0.
  return entry.Count * std::exp2(-static_cast<double>(age) / static_cast<double>(kHalfLifeMs));
}

void TConnectionRates::Connected(const std::string& host, int64_t nowMs) {
  if (entries_.size() >= kMaxAddresses && !entries_.count(host)) {
    std::erase_if(entries_, [nowMs](const auto& entry) { return Decayed(entry.second, nowMs) < 0.5; });
    if (entries_.size() >= kMaxAddresses) entries_.clear();  // a flood from more addresses than kept
  }
  TEntry& entry = entries_[host];
  entry.Count = Decayed(entry, nowMs) + 1;
  entry.AtMs = nowMs;
}

void TConnectionRates::LoggedIn(const std::string& host, int64_t nowMs) {
  auto it = entries_.find(host);
  if (it == entries_.end()) return;
  it->second.Count = std::max(0.0, Decayed(it->second, nowMs) - 1);
  it->second.AtMs = nowMs;
}

double TConnectionRates::Rate(const std::string& host, int64_t nowMs) const {
  auto it = entries_.find(host);
  return it == entries_.end() ? 0 : Decayed(it->second, nowMs);
}

}  // namespace merovix
