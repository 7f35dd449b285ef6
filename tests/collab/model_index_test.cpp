#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "collab/LocalMerovixManager.h"
#include "model_test_util.h"

namespace merovix {
namespace {

using testing_model::Id;

// A plain list model of the document, for comparison with the indexed
// manager over many random edits: large enough that the lines spread over
// many chunks, split and merge them, and leave lazy positions stale.
struct Reference {
  std::vector<std::pair<TGUID, std::string>> lines;
  int IndexOf(const TGUID& id) const {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].first == id) return static_cast<int>(i);
    return -1;
  }
};

void ExpectSame(const TLocalMerovixManager& m, const Reference& ref) {
  ASSERT_EQ(m.Count(), static_cast<int>(ref.lines.size()));
  for (size_t i = 0; i < ref.lines.size(); ++i) {
    TGUID id;
    ASSERT_TRUE(m.LineIDAt(static_cast<int>(i), id));
    ASSERT_EQ(id, ref.lines[i].first) << "at " << i;
    ASSERT_EQ(m.GetText(static_cast<int>(i)), ref.lines[i].second);
    ASSERT_EQ(m.IndexOfLine(id), static_cast<int>(i));
  }
}

TEST(LineIndex, RandomEditsMatchAPlainList) {
  std::mt19937 rng(12345);
  TLocalMerovixManager m;
  Reference ref;
  int next = 1;
  std::vector<std::string> initial;
// GCC 12 reports a false -Wrestrict for "..." + std::string at -O3 (GCC bug
// 105329); silenced for these two lines only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (int i = 0; i < 3000; ++i) initial.push_back("L" + std::to_string(i));
#pragma GCC diagnostic pop
  m.LoadFromStrings(initial);
  for (int i = 0; i < m.Count(); ++i) {
    TGUID id;
    m.LineIDAt(i, id);
    ref.lines.emplace_back(id, initial[static_cast<size_t>(i)]);
  }
  ExpectSame(m, ref);

  for (int step = 0; step < 5000; ++step) {
    const int n = static_cast<int>(ref.lines.size());
    const int what = static_cast<int>(rng() % 100);
    if (what < 45 || n == 0) {  // insert after a random line, or first
      TGUID after = (n == 0 || rng() % 20 == 0) ? NullGUID : ref.lines[rng() % static_cast<unsigned>(n)].first;
      TGUID id = Id(next++);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"  // GCC bug 105329, as above
      std::string text = "n" + std::to_string(step);
#pragma GCC diagnostic pop
      m.ApplyInsert(id, NullGUID, after, text);
      int pos = after.IsNull() ? 0 : ref.IndexOf(after) + 1;
      ref.lines.insert(ref.lines.begin() + pos, {id, text});
    } else if (what < 65) {  // delete by position
      int at = static_cast<int>(rng() % static_cast<unsigned>(n));
      m.DeleteLineAt(at);
      ref.lines.erase(ref.lines.begin() + at);
    } else if (what < 85) {  // delete by id
      TGUID id = ref.lines[rng() % static_cast<unsigned>(n)].first;
      m.ApplyDelete(id);
      ref.lines.erase(ref.lines.begin() + ref.IndexOf(id));
    } else if (what < 87) {  // a burst of deletions empties a region: chunks merge
      int at = static_cast<int>(rng() % static_cast<unsigned>(n));
      int k = std::min(n - at, 700);
      for (int j = 0; j < k; ++j) m.DeleteLineAt(at);
      ref.lines.erase(ref.lines.begin() + at, ref.lines.begin() + at + k);
    } else if (what < 90 && n < 6000) {  // a pasted block: each line after the last, chunks split
      int at = static_cast<int>(rng() % static_cast<unsigned>(n));
      TGUID after = ref.lines[static_cast<size_t>(at)].first;
      for (int j = 0; j < 700; ++j) {
        TGUID id = Id(next++);
        m.ApplyInsert(id, NullGUID, after, "p");
        ref.lines.insert(ref.lines.begin() + at + 1 + j, {id, "p"});
        after = id;
      }
    } else {  // snapshot placement at a random position
      int at = static_cast<int>(rng() % static_cast<unsigned>(n + 1));
      TGUID id = Id(next++);
      m.ApplySnapshotLine(id, NullGUID, at, qlNone, "s", "");
      ref.lines.insert(ref.lines.begin() + at, {id, "s"});
    }
    // Spot checks every step, a full comparison now and then.
    if (!ref.lines.empty()) {
      int probe = static_cast<int>(rng() % ref.lines.size());
      ASSERT_EQ(m.IndexOfLine(ref.lines[static_cast<size_t>(probe)].first), probe) << "step " << step;
    }
    if (step % 1000 == 0) ExpectSame(m, ref);
  }
  ExpectSame(m, ref);
  // Every deleted id is really gone from the id table.
  for (int i = 1; i < next; ++i)
    if (ref.IndexOf(Id(i)) < 0) {
      ASSERT_EQ(m.FindLock(Id(i)), nullptr) << i;
    }
}

}  // namespace
}  // namespace merovix
