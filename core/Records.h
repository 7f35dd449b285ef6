#pragma once
// Folder and document records of a share, and the client's owning lists of
// them. Node and Item are links the main window sets to the tree node and
// list item showing a record; they are not owned and no logic reads them.
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Guid.h"

namespace merovix {

struct TFOLDERINFO {
  TGUID ID;
  TGUID ParentID;
  std::string Name;
  void* Node = nullptr;
};

struct TDOCUMENTINFO {
  TGUID ID;
  TGUID FolderID;
  std::string Name;
  void* Item = nullptr;
};

// Owning list in first-added order with one record per id. Adding an id that
// is present rewrites only the record's name (the add-or-rename rule).
template <typename Record>
class TRecordList {
 public:
  TRecordList() = default;
  TRecordList(const TRecordList&) = delete;
  TRecordList& operator=(const TRecordList&) = delete;
  ~TRecordList() { Clear(); }

  size_t Count() const { return records_.size(); }
  Record* operator[](size_t index) const { return records_[index].get(); }

  Record* Find(const TGUID& id) const {
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : it->second;
  }

  // Frees the records from the last one down to the first.
  void Clear() {
    while (!records_.empty()) records_.pop_back();
    index_.clear();
  }

 protected:
  template <typename MakeRecord>
  Record* AddOrRename(const TGUID& id, const std::string& name, MakeRecord make) {
    if (Record* existing = Find(id)) {
      existing->Name = name;
      return existing;
    }
    records_.push_back(std::make_unique<Record>(make()));
    Record* added = records_.back().get();
    index_.emplace(id, added);
    return added;
  }

 private:
  std::vector<std::unique_ptr<Record>> records_;
  std::unordered_map<TGUID, Record*> index_;
};

class TPEERGROUPFOLDERS : public TRecordList<TFOLDERINFO> {
 public:
  TFOLDERINFO* FindFolderInfo(const TGUID& id) const { return Find(id); }
  TFOLDERINFO* AddFolderInfo(const TGUID& parentID, const TGUID& folderID, const std::string& name,
                             void* node);
};

class TPEERGROUPDOCUMENTS : public TRecordList<TDOCUMENTINFO> {
 public:
  TDOCUMENTINFO* FindDocumentInfo(const TGUID& id) const { return Find(id); }
  TDOCUMENTINFO* AddDocumentInfo(const TGUID& documentID, const TGUID& folderID, const std::string& name,
                                 void* item);
};

}  // namespace merovix
