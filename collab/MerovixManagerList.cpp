/*
 * Finds a document's manager by scanning the list in order, skipping null entries; nullptr when
 * none matches.
 */
#include "collab/MerovixManagerList.h"

namespace merovix {

TMerovixManager* TMerovixManagerList::FindManager(const TGUID& DocumentID) const {
  for (TMerovixManager* manager : *this)
    if (manager != nullptr && SameGUID(manager->DocumentID, DocumentID)) return manager;
  return nullptr;
}

}  // namespace merovix
