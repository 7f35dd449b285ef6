#include "testsuite/SuiteRegistry.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "testsuite/TestSuite.h"

namespace merovix {
namespace {

struct TSuiteRegistry {
  std::mutex Lock;
  std::vector<std::pair<std::string, TTestSuite*>> Suites;

  auto Find(const TTestSuite* suite) {
    return std::find_if(Suites.begin(), Suites.end(), [suite](const auto& entry) { return entry.second == suite; });
  }
};

// Made on first use and never destroyed, so suites that outlive the other
// static objects (or are destroyed by them) still find it at exit.
TSuiteRegistry& Registry() {
  static TSuiteRegistry* registry = new TSuiteRegistry;
  return *registry;
}

}  // namespace

void RegisterSuite(TTestSuite* suite) {
  if (!suite) return;
  // The owner's name is read before taking the lock: the owner's own code
  // runs there.
  std::string key = suite->Name() + "=" + suite->OwnerName();
  auto& registry = Registry();
  std::lock_guard lock(registry.Lock);
  if (registry.Find(suite) == registry.Suites.end()) registry.Suites.emplace_back(std::move(key), suite);
}

void UnregisterSuite(const TTestSuite* suite) {
  auto& registry = Registry();
  std::lock_guard lock(registry.Lock);
  auto found = registry.Find(suite);
  if (found != registry.Suites.end()) registry.Suites.erase(found);
}

int SuiteCount() {
  auto& registry = Registry();
  std::lock_guard lock(registry.Lock);
  return static_cast<int>(registry.Suites.size());
}

TTestSuite* SuiteAt(int index) {
  auto& registry = Registry();
  std::lock_guard lock(registry.Lock);
  if (index < 0 || static_cast<size_t>(index) >= registry.Suites.size()) return nullptr;
  return registry.Suites[static_cast<size_t>(index)].second;
}

std::string SuiteKeyAt(int index) {
  auto& registry = Registry();
  std::lock_guard lock(registry.Lock);
  if (index < 0 || static_cast<size_t>(index) >= registry.Suites.size()) return {};
  return registry.Suites[static_cast<size_t>(index)].first;
}

bool IsSuiteRegistered(const TTestSuite* suite) {
  auto& registry = Registry();
  std::lock_guard lock(registry.Lock);
  return registry.Find(suite) != registry.Suites.end();
}

}  // namespace merovix
