/*
 * Adds folder and document records through the shared add-or-rename rule, so a repeated id only
 * renames its record and keeps its parent or folder id and its link.
 */
#include "Records.h"

namespace merovix {

TFOLDERINFO* TPEERGROUPFOLDERS::AddFolderInfo(const TGUID& parentID, const TGUID& folderID,
                                              const std::string& name, void* node) {
  return AddOrRename(folderID, name, [&] { return TFOLDERINFO{folderID, parentID, name, node}; });
}

TDOCUMENTINFO* TPEERGROUPDOCUMENTS::AddDocumentInfo(const TGUID& documentID, const TGUID& folderID,
                                                    const std::string& name, void* item) {
  return AddOrRename(documentID, name, [&] { return TDOCUMENTINFO{documentID, folderID, name, item}; });
}

}  // namespace merovix
