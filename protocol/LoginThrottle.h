#pragma once
// Slows password guessing across connections. Failed logins are counted per
// account name and per peer address; once either has failed often enough,
// every further attempt for it (right or wrong) is checked only at its next
// free slot, one slot per interval, so that guessing proceeds at a few
// attempts a minute however many connections the guesser opens, and the
// time of the answer tells nothing about the password. Counts are
// forgotten after a quiet while; a success clears its account's count.
// Attempts that would have to wait longer than a bound are not checked at
// all: they are answered as failed at once, which tells nothing either.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace merovix {

class TLoginThrottle {
 public:
  struct TPolicy {
    int FreeFailures;  // failures before attempts are slowed
    int IntervalMs;    // one attempt per interval once slowed
  };
  static constexpr TPolicy kPerAccount{5, 15000};
  static constexpr TPolicy kPerAddress{10, 1000};
  // Failures are forgotten this long after the last one.
  static constexpr int64_t kForgetMs = 15 * 60 * 1000;
  // Longest wait for a slot; an attempt that would wait longer is refused unchecked.
  static constexpr int64_t kLongestWaitMs = 20000;
  // Keys kept at most; the quiet ones go first when there are more.
  static constexpr size_t kMaxKeys = 4096;

  struct TAdmission {
    bool Slowed = false;   // the account or the address is being slowed
    bool Refused = false;  // no slot soon enough: answer as failed, unchecked
    int64_t WaitMs = 0;    // until its slot, when slowed and not refused
  };
  // Reserves the attempt's slot.
  TAdmission Admit(std::string_view account, std::string_view address, int64_t nowMs);

  // What a failure changed: which of the two became slowed with it (a
  // burst begins), for the log.
  struct TFailure {
    bool AccountNowSlowed = false;
    bool AddressNowSlowed = false;
  };
  TFailure Failed(std::string_view account, std::string_view address, int64_t nowMs);
  void Succeeded(std::string_view account);

  // Whether the first refusal of this burst for the account or address is
  // still to be told (true once per burst).
  bool FirstRefusal(std::string_view account, std::string_view address);

  size_t KeyCount() const { return keys_.size(); }

 private:
  struct TKey {
    int Failures = 0;
    int64_t LastFailureMs = 0;
    int64_t NextSlotMs = 0;
    bool RefusalTold = false;
  };
  TKey* Find(const std::string& key, int64_t nowMs);
  TKey& Get(const std::string& key, int64_t nowMs);
  void Prune(int64_t nowMs);

  std::unordered_map<std::string, TKey> keys_;  // "u:" + account, "a:" + address
};

// The host part of a peer address as the transport gives it ("192.0.2.7"
// of "192.0.2.7:50412", "::1" of "[::1]:50412").
std::string HostOfPeerAddress(std::string_view peerAddress);

}  // namespace merovix
