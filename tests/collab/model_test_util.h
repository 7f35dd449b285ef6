/*
 * Turns a TMerovixManager into plain values tests can compare: per line its id, lock owner, lock
 * type, text and note, or the saved text lines; it also builds ids from an integer.
 */
#pragma once
// Shared helpers of the document-model tests.
#include <string>
#include <tuple>
#include <vector>

#include "collab/MerovixManager.h"
#include "core/Guid.h"

namespace merovix::testing_model {

// Everything a peer can observe of one line.
using LineState = std::tuple<TGUID, TGUID, int, std::string, std::string>;

inline std::vector<LineState> Dump(const TMerovixManager& m) {
  std::vector<LineState> out;
  for (int i = 0; i < m.Count(); ++i) {
    TGUID id;
    m.LineIDAt(i, id);
    const TMerovixLineLock* lock = m.FindLock(id);
    out.emplace_back(id, lock->OwnerID, static_cast<int>(lock->LockType), m.GetText(i), lock->Note);
  }
  return out;
}

inline std::vector<std::string> Texts(const TMerovixManager& m) {
  std::vector<std::string> out;
  m.SaveToStrings(out);
  return out;
}

// Distinct n give distinct ids because n goes into D1, while D2 is the same for every n.
inline TGUID Id(int n) {
  TGUID g;
  g.D1 = static_cast<uint32_t>(n);
  g.D2 = 0x1234;
  return g;
}

}  // namespace merovix::testing_model
