#pragma once
// The process-wide registry of suites: an ordered list of (key, suite) pairs,
// the key being the suite's name, "=", and its owner's name when it registered.
// Every operation takes the one registry lock, so suites may be created and
// destroyed on any thread. Lookups go by suite object, never by key.
//
// A pointer returned by SuiteAt is only as good as the suite's lifetime: use
// it on the thread that owns the suite, or while nothing can destroy it.
#include <string>

namespace merovix {

class TTestSuite;

// Adds the suite unless it is already registered.
void RegisterSuite(TTestSuite* suite);
// Removes the suite; nothing happens when it is not registered.
void UnregisterSuite(const TTestSuite* suite);
int SuiteCount();
// The suite at a position in registration order; nullptr when out of range.
TTestSuite* SuiteAt(int index);
// The key the suite at that position registered with; empty when out of range.
std::string SuiteKeyAt(int index);
// Whether the suite is registered (the pointer may be stale).
bool IsSuiteRegistered(const TTestSuite* suite);

}  // namespace merovix
