#include "store/MFSPhysical.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "core/Text.h"
#include "store/PosixFile.h"
#include "store/StoreError.h"

namespace merovix {

namespace {

std::string LastLocalComponent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

enum class TEntryKind { Other, Directory, RegularFile };

struct TDirectoryEntry {
  std::string Name;
  TEntryKind Kind;
};

// The entries of a folder in byte order of their names, symbolic links
// reported as Other whatever they point to. A folder that cannot be read
// has no entries.
std::vector<TDirectoryEntry> ReadFolder(const std::string& path, dev_t* device = nullptr, ino_t* inode = nullptr) {
  std::vector<TDirectoryEntry> entries;
  DIR* dir = ::opendir(path.c_str());
  if (!dir) return entries;
  if (device || inode) {
    struct stat st {};
    if (::fstat(::dirfd(dir), &st) == 0) {
      if (device) *device = st.st_dev;
      if (inode) *inode = st.st_ino;
    }
  }
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    TEntryKind kind = TEntryKind::Other;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) type = DT_DIR;
        else if (S_ISREG(st.st_mode)) type = DT_REG;
      }
    }
    if (type == DT_DIR) kind = TEntryKind::Directory;
    else if (type == DT_REG) kind = TEntryKind::RegularFile;
    entries.push_back({std::move(name), kind});
  }
  ::closedir(dir);
  std::sort(entries.begin(), entries.end(),
            [](const TDirectoryEntry& a, const TDirectoryEntry& b) { return a.Name < b.Name; });
  return entries;
}

std::string NormalizeSharePath(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string ValidDocumentName(const std::string& name) {
  std::string component = LastNameComponent(name);
  if (component.empty() || component == "." || component == ".." ||
      component.find('\0') != std::string::npos)
    throw EStoreError("Invalid document name \"" + component + "\"");
  return component;
}

}  // namespace

std::string LastNameComponent(const std::string& name) {
  size_t at = name.find_last_of("/\\:");
  return at == std::string::npos ? name : name.substr(at + 1);
}

// State of one walk of the folder tree.
struct TMFSPhysical::TScan {
  std::unordered_set<TFOLDERINFO*> Seen;
  // Folders on the current descent, so a bind mount looping back is not entered again.
  std::set<std::pair<dev_t, ino_t>> Descent;
  // Upper-cased path -> records, built on first need.
  std::unordered_map<std::string, std::vector<TFOLDERINFO*>> ByUpperPath;
  bool ByUpperBuilt = false;
};

TMFSPhysical::TMFSPhysical(const TGUID& rootID, const std::string& sharePath)
    : rootID_(rootID), sharePath_(NormalizeSharePath(sharePath)) {
  ScanTree();
}

TMFSPhysical::~TMFSPhysical() {
  documentIndex_.clear();
  documents_.clear();
  children_.clear();
  folderByPath_.clear();
  folderIndex_.clear();
  while (!folders_.empty()) folders_.pop_back();
}

void TMFSPhysical::ScanTree() {
  TScan scan;
  ScanFolder(sharePath_, rootID_, scan);
  std::vector<std::unique_ptr<TFOLDERINFO>> kept;
  kept.reserve(folders_.size());
  for (auto& folder : folders_) {
    if (scan.Seen.count(folder.get())) {
      kept.push_back(std::move(folder));
      continue;
    }
    DropFolderDocuments(folder->ID);
    folderIndex_.erase(folder->ID);
    auto byPath = folderByPath_.find(folder->Name);
    if (byPath != folderByPath_.end() && byPath->second == folder.get()) folderByPath_.erase(byPath);
  }
  folders_ = std::move(kept);
  children_.clear();
  for (auto& folder : folders_) children_[folder->ParentID].push_back(folder.get());
}

void TMFSPhysical::ScanFolder(const std::string& path, const TGUID& parentID, TScan& scan) {
  TFOLDERINFO* record = nullptr;
  auto exact = folderByPath_.find(path);
  if (exact != folderByPath_.end()) {
    record = exact->second;
  } else if (!folders_.empty()) {
    // A folder renamed on disk only in letter case: take over the record whose
    // own folder is gone, so the folder keeps its id.
    if (!scan.ByUpperBuilt) {
      for (auto& folder : folders_) scan.ByUpperPath[UpperASCII(folder->Name)].push_back(folder.get());
      scan.ByUpperBuilt = true;
    }
    auto candidates = scan.ByUpperPath.find(UpperASCII(path));
    if (candidates != scan.ByUpperPath.end()) {
      for (TFOLDERINFO* candidate : candidates->second) {
        if (scan.Seen.count(candidate) || candidate->ParentID != parentID) continue;
        if (posix::IsDirectory(candidate->Name)) continue;
        folderByPath_.erase(candidate->Name);
        candidate->Name = path;
        folderByPath_[path] = candidate;
        record = candidate;
        break;
      }
    }
  }

  TGUID id;
  if (record) {
    id = record->ID;
    scan.Seen.insert(record);
  } else if (LastLocalComponent(path).empty()) {
    // The file-system root has no record; its id still stays the same across scans.
    id = unrecordedShareID_;
  } else {
    id = NewGUID();
    folders_.push_back(std::make_unique<TFOLDERINFO>(TFOLDERINFO{id, parentID, path, nullptr}));
    TFOLDERINFO* added = folders_.back().get();
    folderIndex_[id] = added;
    folderByPath_[path] = added;
    scan.Seen.insert(added);
  }

  dev_t device = 0;
  ino_t inode = 0;
  std::vector<TDirectoryEntry> entries = ReadFolder(path, &device, &inode);
  if (entries.empty()) return;
  auto key = std::make_pair(device, inode);
  if (!scan.Descent.insert(key).second) return;
  for (const TDirectoryEntry& entry : entries) {
    if (entry.Kind != TEntryKind::Directory || entry.Name[0] == '.') continue;
    ScanFolder(posix::JoinPath(path, entry.Name), id, scan);
  }
  scan.Descent.erase(key);
}

void TMFSPhysical::DropFolderDocuments(const TGUID& folderID) {
  auto it = documents_.find(folderID);
  if (it == documents_.end()) return;
  for (auto& entry : it->second.Entries) documentIndex_.erase(entry->Info.ID);
  documents_.erase(it);
}

TFOLDERINFO* TMFSPhysical::FindFolder(const TGUID& folderID) const {
  auto it = folderIndex_.find(folderID);
  return it == folderIndex_.end() ? nullptr : it->second;
}

size_t TMFSPhysical::FolderCount(const TGUID& parentID) {
  auto it = children_.find(parentID);
  return it == children_.end() ? 0 : it->second.size();
}

TFOLDERINFO* TMFSPhysical::FolderAt(const TGUID& parentID, size_t index) {
  auto it = children_.find(parentID);
  return it == children_.end() || index >= it->second.size() ? nullptr : it->second[index];
}

std::string TMFSPhysical::FolderNameForPeers(const TFOLDERINFO& folder) const {
  // Everything up to the share's own name stays on this machine.
  const size_t slash = sharePath_.find_last_of('/');
  const size_t keep = slash == std::string::npos ? 0 : slash + 1;
  if (folder.Name.size() > keep && folder.Name.compare(0, keep, sharePath_, 0, keep) == 0)
    return folder.Name.substr(keep);
  return LastNameComponent(folder.Name);
}

void TMFSPhysical::SortDocuments(TFolderDocuments& documents) {
  std::stable_sort(documents.Entries.begin(), documents.Entries.end(),
                   [](const auto& a, const auto& b) { return a->Info.Name < b->Info.Name; });
}

TMFSPhysical::TFolderDocuments& TMFSPhysical::ListDocuments(const TFOLDERINFO& folder) {
  TFolderDocuments& documents = documents_[folder.ID];
  std::vector<std::string> names;
  for (TDirectoryEntry& entry : ReadFolder(folder.Name))
    if (entry.Kind == TEntryKind::RegularFile && !posix::IsTemporaryName(entry.Name))
      names.push_back(std::move(entry.Name));

  // Known files keep their records; records whose file is gone may be taken
  // over by a file whose name differs only in letter case (renamed on disk).
  std::unordered_map<std::string, std::unique_ptr<TDocumentEntry>> known;
  std::vector<std::unique_ptr<TDocumentEntry>> stale;
  for (auto& entry : documents.Entries) {
    std::string name = entry->Info.Name;
    if (!known.count(name))
      known.emplace(std::move(name), std::move(entry));
    else
      stale.push_back(std::move(entry));
  }
  std::vector<std::unique_ptr<TDocumentEntry>> listed(names.size());
  std::vector<size_t> unmatched;
  for (size_t i = 0; i < names.size(); ++i) {
    auto it = known.find(names[i]);
    if (it != known.end()) {
      listed[i] = std::move(it->second);
      known.erase(it);
    } else {
      unmatched.push_back(i);
    }
  }
  for (auto& [name, entry] : known) stale.push_back(std::move(entry));
  for (size_t i : unmatched) {
    auto match = std::find_if(stale.begin(), stale.end(), [&](const auto& entry) {
      return entry && SameTextIgnoringCase(entry->Info.Name, names[i]);
    });
    if (match != stale.end()) {
      listed[i] = std::move(*match);
      listed[i]->Info.Name = names[i];
      continue;
    }
    auto entry = std::make_unique<TDocumentEntry>();
    entry->Info = TDOCUMENTINFO{NewGUID(), folder.ID, names[i], nullptr};
    documentIndex_[entry->Info.ID] = entry.get();
    listed[i] = std::move(entry);
  }
  for (auto& entry : stale)
    if (entry) documentIndex_.erase(entry->Info.ID);
  documents.Entries = std::move(listed);
  documents.Listed = true;
  return documents;
}

size_t TMFSPhysical::DocumentCount(const TGUID& folderID) {
  TFOLDERINFO* folder = FindFolder(folderID);
  if (!folder) return 0;
  return ListDocuments(*folder).Entries.size();
}

TDOCUMENTINFO* TMFSPhysical::DocumentAt(const TGUID& folderID, size_t index) {
  TFOLDERINFO* folder = FindFolder(folderID);
  size_t count = 0;
  if (folder) {
    auto it = documents_.find(folderID);
    TFolderDocuments& documents = it != documents_.end() && it->second.Listed ? it->second : ListDocuments(*folder);
    count = documents.Entries.size();
    if (index < count) return &documents.Entries[index]->Info;
  }
  throw std::out_of_range("List index out of bounds (" + std::to_string(index) + "), the folder has " +
                          std::to_string(count) + " documents");
}

TMFSPhysical::TDocumentEntry& TMFSPhysical::RequireDocument(const TGUID& documentID) const {
  auto it = documentIndex_.find(documentID);
  if (it == documentIndex_.end() || !FindFolder(it->second->Info.FolderID))
    throw EStoreError("Unknown document " + GUIDToString(documentID));
  return *it->second;
}

std::string TMFSPhysical::DocumentPath(const TGUID& documentID) const {
  TDocumentEntry& entry = RequireDocument(documentID);
  return posix::JoinPath(FindFolder(entry.Info.FolderID)->Name, entry.Info.Name);
}

std::optional<TLineStyle> TMFSPhysical::DocumentLineStyle(const TGUID& documentID) const {
  auto it = documentIndex_.find(documentID);
  if (it == documentIndex_.end()) return std::nullopt;
  return it->second->Style;
}

std::string TMFSPhysical::DocumentName(const TGUID& documentID) {
  auto it = documentIndex_.find(documentID);
  return it == documentIndex_.end() ? std::string() : it->second->Info.Name;
}

void TMFSPhysical::LoadDocument(const TGUID& documentID, std::ostream& stream) {
  TDocumentEntry& entry = RequireDocument(documentID);
  std::string path = DocumentPath(documentID);
  std::string text = posix::ReadFile(path);
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!stream) throw EStoreError("Cannot pass on the content of \"" + path + "\"");
  entry.Style = DetectLineStyle(text);
}

void TMFSPhysical::LoadDocumentLines(const TGUID& documentID, std::vector<std::string>& lines) {
  TDocumentEntry& entry = RequireDocument(documentID);
  std::string text = posix::ReadFile(DocumentPath(documentID));
  lines = SplitTextLines(text);
  entry.Style = DetectLineStyle(text);
}

void TMFSPhysical::SaveDocument(const TGUID& documentID, const std::vector<std::string>& lines) {
  TDocumentEntry& entry = RequireDocument(documentID);
  std::string path = DocumentPath(documentID);
  TLineStyle style;
  if (entry.Style) {
    style = *entry.Style;
  } else if (posix::Exists(path)) {
    try {
      style = DetectLineStyle(posix::ReadFile(path));
    } catch (const EStoreError&) {
      // Unreadable old content: the new file gets the default style.
    }
  }
  posix::ReplaceFileAtomically(path, JoinTextLines(lines, style));
  entry.Style = style;
}

void TMFSPhysical::Refresh() { ScanTree(); }

void TMFSPhysical::CreateDocument(const TGUID& folderID, const std::string& name) {
  TFOLDERINFO* folder = FindFolder(folderID);
  if (!folder) return;
  std::string component = ValidDocumentName(name);
  std::string path = posix::JoinPath(folder->Name, component);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0)
    ::close(fd);
  else if (errno != EEXIST)
    posix::ThrowError("Cannot create", path, errno);
  ListDocuments(*folder);
}

void TMFSPhysical::DeleteDocument(const TGUID& documentID) {
  auto it = documentIndex_.find(documentID);
  if (it == documentIndex_.end() || !FindFolder(it->second->Info.FolderID)) return;
  TGUID folderID = it->second->Info.FolderID;
  std::string path = DocumentPath(documentID);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) posix::ThrowError("Cannot delete", path, errno);
  documentIndex_.erase(it);
  auto& entries = documents_[folderID].Entries;
  std::erase_if(entries, [&](const auto& entry) { return entry->Info.ID == documentID; });
}

void TMFSPhysical::RenameDocument(const TGUID& documentID, const std::string& newName) {
  auto it = documentIndex_.find(documentID);
  if (it == documentIndex_.end() || !FindFolder(it->second->Info.FolderID)) return;
  TDocumentEntry& entry = *it->second;
  std::string component = ValidDocumentName(newName);
  if (component == entry.Info.Name) return;
  const std::string& folderPath = FindFolder(entry.Info.FolderID)->Name;
  std::string from = posix::JoinPath(folderPath, entry.Info.Name);
  std::string to = posix::JoinPath(folderPath, component);
  auto refuseExisting = [&] {
    throw EStoreError("Cannot rename \"" + entry.Info.Name + "\" to \"" + component +
                      "\": a file of that name exists");
  };
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    int error = errno;
    if (error == EEXIST) refuseExisting();
    if (error != EINVAL && error != ENOSYS) posix::ThrowError("Cannot rename", from, error);
    // A file system without no-replace renames: check, then rename.
    if (posix::Exists(to)) refuseExisting();
    if (::rename(from.c_str(), to.c_str()) != 0) posix::ThrowError("Cannot rename", from, errno);
  }
  // A record still bearing the new name belongs to a file that is gone.
  TGUID folderID = entry.Info.FolderID;
  auto& entries = documents_[folderID].Entries;
  std::erase_if(entries, [&](const auto& other) {
    if (other->Info.ID == documentID || other->Info.Name != component) return false;
    documentIndex_.erase(other->Info.ID);
    return true;
  });
  entry.Info.Name = component;
  SortDocuments(documents_[folderID]);
}

}  // namespace merovix
