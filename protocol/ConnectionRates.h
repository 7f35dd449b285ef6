#pragma once
// How often each peer address has connected lately without logging in: a
// count of its connections, less those that logged in, that halves every
// kHalfLifeMs. When more connections wait for login than may and none has
// waited long, one from the addresses that connect most often is closed
// first, so that a stranger reconnecting in a loop from many addresses
// closes its own connections and not the one a member opened a moment ago.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace merovix {

class TConnectionRates {
 public:
  static constexpr int64_t kHalfLifeMs = 10000;
  // Addresses kept at most; the quiet ones go first when there are more.
  static constexpr size_t kMaxAddresses = 4096;

  void Connected(const std::string& host, int64_t nowMs);
  // A member's connection does not make its address look busy, however
  // often the member comes back.
  void LoggedIn(const std::string& host, int64_t nowMs);
  // The address's connections of late, each counted less the older it is.
  double Rate(const std::string& host, int64_t nowMs) const;
  size_t AddressCount() const { return entries_.size(); }

 private:
  struct TEntry {
    double Count = 0;
    int64_t AtMs = 0;
  };
  static double Decayed(const TEntry& entry, int64_t nowMs);

  std::unordered_map<std::string, TEntry> entries_;
};

}  // namespace merovix
