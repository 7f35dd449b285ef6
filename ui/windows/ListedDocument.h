#pragma once
// A document as a listing named it: what a window that logged in again goes
// by to find the documents it had open under the ids the share gives them now.
#include <string>

#include "core/Guid.h"

namespace merovix {

struct TListedDocument {
  TGUID ID;
  TGUID Folder;  // the folder it was listed for (the group: the share's own folder)
  std::string Name;
};

}  // namespace merovix
