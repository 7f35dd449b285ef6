/*
 * Keeps one record per account name and one per peer address in a single map, told apart by a
 * prefix on the key. Admit reads both records and reserves the later of their slots. Failed counts
 * into both records, making them through Get, which prunes when the map is full. Succeeded drops
 * only the account's record. Find drops a record whose last failure is past the forget period when
 * it meets one.
 */
#include "protocol/LoginThrottle.h"

#include <algorithm>

namespace merovix {

namespace {
// The prefixes keep an account and an address with the same text apart, and Prune reads the first
// character to choose the policy.
std::string AccountKey(std::string_view account) { return "u:" + std::string(account); }
std::string AddressKey(std::string_view address) { return "a:" + std::string(address); }
}  // namespace

TLoginThrottle::TKey* TLoginThrottle::Find(const std::string& key, int64_t nowMs) {
  auto it = keys_.find(key);
  if (it == keys_.end()) return nullptr;
  // A failure at 0 ms is forgotten by any lookup after 900000 ms, so a stale count is never read.
  if (nowMs - it->second.LastFailureMs > kForgetMs) {
    keys_.erase(it);
    return nullptr;
  }
  return &it->second;
}

TLoginThrottle::TKey& TLoginThrottle::Get(const std::string& key, int64_t nowMs) {
  if (TKey* found = Find(key, nowMs)) return *found;
  // Pruning runs only when a new key is about to be added to a full map.
  if (keys_.size() >= kMaxKeys) Prune(nowMs);
  return keys_[key];
}

// Forgotten keys go first; if that is not enough, every key not being slowed.
void TLoginThrottle::Prune(int64_t nowMs) {
  std::erase_if(keys_, [&](const auto& entry) { return nowMs - entry.second.LastFailureMs > kForgetMs; });
  if (keys_.size() < kMaxKeys) return;
  std::erase_if(keys_, [&](const auto& entry) {
    const TPolicy& policy = entry.first[0] == 'u' ? kPerAccount : kPerAddress;
    return entry.second.Failures < policy.FreeFailures;
  });
  // The last resort when every key is still being slowed.
  if (keys_.size() >= kMaxKeys) keys_.clear();  // a flood of distinct names from many addresses
}

TLoginThrottle::TAdmission TLoginThrottle::Admit(std::string_view account, std::string_view address,
                                                 int64_t nowMs) {
  TAdmission admission;
  // Find may erase forgotten records, so those count as absent here.
  TKey* keys[2] = {Find(AccountKey(account), nowMs), Find(AddressKey(address), nowMs)};
  const TPolicy* policies[2] = {&kPerAccount, &kPerAddress};
  // Starting at now means an overdue NextSlotMs gives no wait. For example, with the account
  // slowed, its NextSlotMs at now+3000 and the address not slowed, the slot is now+3000, WaitMs is
  // 3000, and the account's next slot becomes now+18000.
  int64_t slot = nowMs;
  for (int i = 0; i < 2; ++i) {
    if (!keys[i] || keys[i]->Failures < policies[i]->FreeFailures) continue;
    admission.Slowed = true;
    slot = std::max(slot, keys[i]->NextSlotMs);
  }
  if (!admission.Slowed) return admission;
  // A refused attempt reserves nothing, so it does not push later slots further out.
  if (slot - nowMs > kLongestWaitMs) {
    admission.Refused = true;
    return admission;
  }
  admission.WaitMs = slot - nowMs;
  for (int i = 0; i < 2; ++i)
    if (keys[i] && keys[i]->Failures >= policies[i]->FreeFailures)
      keys[i]->NextSlotMs = std::max(keys[i]->NextSlotMs, slot + policies[i]->IntervalMs);
  return admission;
}

TLoginThrottle::TFailure TLoginThrottle::Failed(std::string_view account, std::string_view address,
                                                int64_t nowMs) {
  TFailure failure;
  TKey& byAccount = Get(AccountKey(account), nowMs);
  TKey& byAddress = Get(AddressKey(address), nowMs);
  for (TKey* key : {&byAccount, &byAddress}) {
    ++key->Failures;
    key->LastFailureMs = nowMs;
  }
  // The comparison is == so that the burst begins once; further failures leave NextSlotMs to
  // Admit.
  if (byAccount.Failures == kPerAccount.FreeFailures) {
    failure.AccountNowSlowed = true;
    byAccount.NextSlotMs = nowMs + kPerAccount.IntervalMs;
  }
  if (byAddress.Failures == kPerAddress.FreeFailures) {
    failure.AddressNowSlowed = true;
    byAddress.NextSlotMs = nowMs + kPerAddress.IntervalMs;
  }
  return failure;
}

// The address's count stays.
void TLoginThrottle::Succeeded(std::string_view account) { keys_.erase(AccountKey(account)); }

bool TLoginThrottle::FirstRefusal(std::string_view account, std::string_view address) {
  bool first = false;
  for (const std::string& name : {AccountKey(account), AddressKey(address)}) {
    auto it = keys_.find(name);
    // RefusalTold is set on both records; the result is true if either record had not been told. A
    // record that is forgotten and made again starts untold.
    if (it == keys_.end() || it->second.RefusalTold) continue;
    it->second.RefusalTold = true;
    first = true;
  }
  return first;
}

std::string HostOfPeerAddress(std::string_view peerAddress) {
  // "[::1]:50412" has its close at 4, and substr(1, 3) gives "::1".
  if (!peerAddress.empty() && peerAddress.front() == '[') {
    const size_t close = peerAddress.find(']');
    if (close != std::string_view::npos) return std::string(peerAddress.substr(1, close - 1));
  }
  const size_t colon = peerAddress.rfind(':');
  if (colon == std::string_view::npos || peerAddress.find(':') != colon) return std::string(peerAddress);
  return std::string(peerAddress.substr(0, colon));
}

}  // namespace merovix
