#pragma once
// A plain, non-owning list of managers.
#include <vector>

#include "collab/MerovixManager.h"

namespace merovix {

class TMerovixManagerList : public std::vector<TMerovixManager*> {
 public:
  // The first manager in list order holding this document, or nullptr.
  TMerovixManager* FindManager(const TGUID& DocumentID) const;
};

}  // namespace merovix
