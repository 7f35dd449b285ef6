#pragma once
// The changes of one document's lines that a window made while its link to
// the server was down: their deltas went nowhere. What the user did must
// still count once the server's copy is back (collab/HeldLines.h): a line
// released keeps its text and is released there too, a line made is kept
// even when blank, a line deleted goes there too while it is still the
// user's. Typing in held lines needs no record: it stays in the editor.
#include <unordered_set>
#include <vector>

#include "collab/Delta.h"
#include "core/Guid.h"

namespace merovix {

class TOfflineChanges {
 public:
  // One delta of the document's manager that could not be sent.
  void Record(const TMXDelta& Delta);
  bool Released(const TGUID& Line) const { return released_.count(Line) != 0; }
  bool Made(const TGUID& Line) const { return made_.count(Line) != 0; }
  // Lines the server's copy had that the user deleted, in the order deleted.
  const std::vector<TGUID>& Deleted() const { return deleted_; }
  bool Empty() const { return released_.empty() && made_.empty() && deleted_.empty(); }

 private:
  std::unordered_set<TGUID> released_;
  std::unordered_set<TGUID> made_;
  std::vector<TGUID> deleted_;
};

}  // namespace merovix
