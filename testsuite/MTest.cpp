/*
 * Gives a test its default name and its suite-qualified path, and finds a test by address in its
 * collection, which owns every test through a unique_ptr. Clear pops tests off the back, freeing
 * the newest first.
 */
#include "testsuite/MTest.h"

#include <algorithm>

#include "testsuite/TestSuite.h"

namespace merovix {

TMTest::~TMTest() = default;

const std::string& TMTest::TestName() {
  if (fTestName.empty()) fTestName = DefaultDisplayName;
  return fTestName;
}

std::string TMTest::NamePath() { return fCollection->Owner().Name() + "." + TestName(); }

// Linear scan by address; returns -1 if the collection no longer holds this test.
int TMTest::Index() const {
  const auto& items = fCollection->fItems;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].get() == this) return static_cast<int>(i);
  return -1;
}

TMTest& TMTestCollection::Add() {
  fItems.push_back(std::unique_ptr<TMTest>(new TMTest(*this)));
  return *fItems.back();
}

bool TMTestCollection::Contains(const TMTest* test) const {
  return std::any_of(fItems.begin(), fItems.end(), [test](const auto& item) { return item.get() == test; });
}

void TMTestCollection::Clear() {
  while (!fItems.empty()) fItems.pop_back();
}

}  // namespace merovix
