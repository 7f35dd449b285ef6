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

#include "core/Log.h"
#include "core/Text.h"
#include "core/UnicodeText.h"
#include "store/DiskVersion.h"
#include "store/PosixFile.h"
#include "store/StoreError.h"
#include "store/TextForm.h"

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

// The entries of the open folder in byte order of their names, symbolic
// links reported as Other whatever they point to. A folder that cannot be
// read has no entries, and its errno in *error (0 when it was read).
std::vector<TDirectoryEntry> ReadFolder(int folder, dev_t* device = nullptr, ino_t* inode = nullptr,
                                        int* error = nullptr) {
  std::vector<TDirectoryEntry> entries;
  if (error) *error = 0;
  const int fd = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    if (error) *error = errno;
    return entries;
  }
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    if (error) *error = errno;
    ::close(fd);
    return entries;
  }
  // A duplicate shares the reading position with the descriptor it came from.
  ::rewinddir(dir);
  if (device || inode) {
    struct stat st {};
    if (::fstat(fd, &st) == 0) {
      if (device) *device = st.st_dev;
      if (inode) *inode = st.st_ino;
    }
  }
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) {
        // Part of a listing is no listing: nothing of it is taken.
        if (error) *error = errno;
        entries.clear();
        ::closedir(dir);
        return entries;
      }
      break;
    }
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    TEntryKind kind = TEntryKind::Other;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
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

// Whether a folder that could not be opened or read is gone (or is no
// folder any more) rather than unreadable for a while or for good.
bool FolderGone(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

// A subfolder of the open folder, unless it is (now) a link or anything else.
posix::TFileHandle OpenSubfolder(int folder, const std::string& name, int& error) {
  int fd;
  do {
    fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  error = fd < 0 ? errno : 0;
  return posix::TFileHandle(fd);
}

std::string NormalizeSharePath(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string ValidDocumentName(const std::string& name) {
  std::string component = LastNameComponent(name);
  const bool control = std::any_of(component.begin(), component.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 32 || byte == 127;
  });
  if (component.empty() || component == "." || component == ".." || control)
    throw EStoreError("Invalid document name \"" + component + "\"");
  // A name must read as it is stored, and must not pass for a temporary
  // file of a commit, which no listing shows.
  if (const std::string problem = HiddenTextProblem(component); !problem.empty())
    throw EStoreError("Invalid document name \"" + PrintableText(component) + "\": it holds " + problem);
  if (posix::IsTemporaryName(component))
    throw EStoreError("Invalid document name \"" + component + "\": it is the name of a temporary file");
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
  OpenShare();
  ScanTree();
}

void TMFSPhysical::OpenShare() {
  // The share's own path may hold links (the user chose it); nothing below it may.
  int fd;
  do {
    fd = ::open(sharePath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  share_ = posix::TFileHandle(fd);
}

std::string TMFSPhysical::PathBelowShare(const TFOLDERINFO& folder) const {
  if (folder.Name.size() <= sharePath_.size() || folder.Name.compare(0, sharePath_.size(), sharePath_) != 0)
    return std::string();
  std::string below = folder.Name.substr(sharePath_.size());
  while (!below.empty() && below.front() == '/') below.erase(0, 1);
  return below;
}

std::string TMFSPhysical::ShownName(const TFOLDERINFO& folder, const std::string& name) const {
  const std::string below = PathBelowShare(folder);
  return below.empty() ? name : posix::JoinPath(below, name);
}

posix::TFileHandle TMFSPhysical::OpenFolder(const TFOLDERINFO& folder) const {
  const std::string below = PathBelowShare(folder);
  if (!share_.IsOpen()) throw EStoreError("Cannot open the shared folder");
  return posix::OpenFolderBelow(share_.Get(), below, below.empty() ? std::string(".") : below);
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
  if (!share_.IsOpen()) OpenShare();
  TScan scan;
  int root = share_.IsOpen() ? ::fcntl(share_.Get(), F_DUPFD_CLOEXEC, 0) : -1;
  const int rootError = root >= 0 ? 0 : share_.IsOpen() ? errno : EBADF;
  ScanFolder(sharePath_, rootID_, scan, posix::TFileHandle(root), rootError);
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

void TMFSPhysical::ScanFolder(const std::string& path, const TGUID& parentID, TScan& scan,
                              const posix::TFileHandle& folder, int openError) {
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

  int error = openError;
  dev_t device = 0;
  ino_t inode = 0;
  std::vector<TDirectoryEntry> entries;
  if (folder.IsOpen()) entries = ReadFolder(folder.Get(), &device, &inode, &error);
  else if (error == 0) error = EBADF;
  if (error != 0) {
    if (!FolderGone(error)) KeepFoldersBelow(path, scan, error);
    return;
  }
  if (entries.empty()) return;
  auto key = std::make_pair(device, inode);
  if (!scan.Descent.insert(key).second) return;
  for (const TDirectoryEntry& entry : entries) {
    if (entry.Kind != TEntryKind::Directory || entry.Name[0] == '.') continue;
    // Opened without following a link: a folder swapped for one since the
    // listing is not entered.
    int subError = 0;
    posix::TFileHandle sub = OpenSubfolder(folder.Get(), entry.Name, subError);
    const std::string subPath = posix::JoinPath(path, entry.Name);
    // A folder this process may not read is nobody's to see, not even by
    // name, unless it was listed before: then it keeps its record and id.
    if (!sub.IsOpen() && (subError == EACCES || subError == EPERM) && !folderByPath_.count(subPath)) continue;
    ScanFolder(subPath, id, scan, sub, subError);
  }
  scan.Descent.erase(key);
}

// A folder that cannot be read now (descriptors short, no permission) is
// not gone: the folders known below it keep their records and ids, as
// listed before, and the listing says why it is incomplete.
void TMFSPhysical::KeepFoldersBelow(const std::string& path, TScan& scan, int error) {
  const std::string prefix = path == "/" ? path : path + "/";
  for (auto& folder : folders_)
    if (folder->Name.compare(0, prefix.size(), prefix) == 0) scan.Seen.insert(folder.get());
  std::string below = path.size() > sharePath_.size() ? path.substr(sharePath_.size()) : std::string();
  while (!below.empty() && below.front() == '/') below.erase(0, 1);
  if (below.empty()) below = ".";
  listingFailures_.push_back("Cannot read the folder \"" + below + "\": " + std::strerror(error) +
                             "; it is listed as it was");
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

TGUID TMFSPhysical::ParentOf(const TGUID& id) const {
  if (const TFOLDERINFO* folder = FindFolder(id)) return folder->ParentID;
  auto it = documentIndex_.find(id);
  if (it == documentIndex_.end() || !FindFolder(it->second->Info.FolderID)) return NullGUID;
  return it->second->Info.FolderID;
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
  std::vector<TDirectoryEntry> entries;
  int error = 0;
  try {
    entries = ReadFolder(OpenFolder(folder).Get(), nullptr, nullptr, &error);
  } catch (const EStoreError& e) {
    // Gone, or no longer a folder of the share: it lists nothing. A folder
    // still there could not be opened now: it keeps what it listed before.
    if (posix::IsDirectory(folder.Name)) {
      listingFailures_.push_back(std::string(e.what()) + "; its files are listed as they were");
      documents.Listed = true;
      return documents;
    }
  }
  if (error != 0 && !FolderGone(error)) {
    const std::string below = PathBelowShare(folder).empty() ? std::string(".") : PathBelowShare(folder);
    listingFailures_.push_back("Cannot read the folder \"" + below + "\": " +
                               std::strerror(error) + "; its files are listed as they were");
    documents.Listed = true;
    return documents;
  }
  for (TDirectoryEntry& entry : entries)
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
  const TFOLDERINFO& folder = *FindFolder(entry.Info.FolderID);
  const std::string shown = ShownName(folder, entry.Info.Name);
  std::string text = posix::ReadRegularFileAt(OpenFolder(folder).Get(), entry.Info.Name, shown);
  stream.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!stream) throw EStoreError("Cannot pass on the content of \"" + shown + "\"");
  entry.Style = DetectLineStyle(text);
}

// Reads the file as it was opened, whatever happens to the store's records
// meanwhile; what it learns of the file (its encoding, its line-ending
// style, the version read) is kept if the document is still there.
class TMFSPhysical::TLinesReader final : public TDocumentLinesReader {
 public:
  TLinesReader(TMFSPhysical& store, const TGUID& documentID, posix::TFileHandle file, std::string shown,
               size_t maxBytes)
      : store_(store), documentID_(documentID), file_(std::move(file)), shown_(std::move(shown)),
        maxBytes_(maxBytes) {
    // Taken before reading: a change while the file is read then shows as
    // a change on disk, never as the content read.
    if (::fstat(file_.Get(), &status_) != 0) posix::ThrowError("Cannot read", shown_, errno);
    MD5Start(digest_);
  }

  bool Read(std::vector<std::string>& lines, size_t bytes) override {
    if (done_) return true;
    // One byte past the limit tells a file that grew too large; a piece is
    // never more than a few MiB, whatever was asked, and the first one
    // holds any byte-order mark whole.
    constexpr size_t kLargestPiece = 8 * 1024 * 1024;
    constexpr size_t kLongestMark = 4;
    const size_t room = maxBytes_ - read_ == SIZE_MAX ? SIZE_MAX : maxBytes_ - read_ + 1;
    const size_t least = read_ == 0 ? kLongestMark : 1;
    std::string piece(std::max<size_t>(std::min({bytes, room, kLargestPiece}), least), '\0');
    size_t filled = 0;
    while (filled < piece.size()) {
      const ssize_t got = ::pread(file_.Get(), piece.data() + filled, piece.size() - filled,
                                  static_cast<off_t>(read_ + filled));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) posix::ThrowError("Cannot read", shown_, errno);
      if (got == 0) {
        done_ = true;
        break;
      }
      filled += static_cast<size_t>(got);
    }
    const bool first = read_ == 0;
    read_ += filled;
    if (read_ > maxBytes_)
      throw EDocumentTooLarge("\"" + shown_ + "\" holds more than " + std::to_string(maxBytes_) + " bytes");
    piece.resize(filled);
    MD5Feed(digest_, piece.data(), piece.size());
    std::string_view text = piece;
    if (first) {
      size_t mark = 0;
      encoding_ = EncodingOf(text, mark);
      text.remove_prefix(mark);
    }
    if (IsWideEncoding(encoding_)) {
      wide_.append(text);  // converted whole once read
    } else {
      if (text.find('\0') != std::string_view::npos)
        throw ENotText("\"" + shown_ +
                       "\" is not a text file: it holds NUL bytes (a binary file, or UTF-16 or UTF-32 without a "
                       "byte-order mark). It is not opened, so that it is never rewritten.");
      splitter_.Append(text, lines, breaks_);
      style_.Append(text);
    }
    if (!done_) return false;
    if (IsWideEncoding(encoding_)) {
      std::string utf8, why;
      if (!WideToUTF8(encoding_, wide_, utf8, why))
        throw ENotText("\"" + shown_ + "\" cannot be opened as " + EncodingName(encoding_) + " text: " + why +
                       ". It is not opened, so that it is never rewritten.");
      std::string().swap(wide_);
      splitter_.Append(utf8, lines, breaks_);
      style_.Append(utf8);
    }
    splitter_.Finish(lines, breaks_);
    auto it = store_.documentIndex_.find(documentID_);
    if (it != store_.documentIndex_.end()) {
      it->second->Style = style_.Result();
      it->second->Encoding = encoding_;
      it->second->Disk = VersionOf(status_, MD5Finish(digest_));
    }
    return true;
  }

  std::vector<ELineBreak> TakeBreaks() override { return std::move(breaks_); }

 private:
  TMFSPhysical& store_;
  const TGUID documentID_;
  posix::TFileHandle file_;
  const std::string shown_;
  const size_t maxBytes_;
  struct stat status_ {};
  TMD5Context digest_;
  size_t read_ = 0;
  bool done_ = false;
  ETextEncoding encoding_ = ETextEncoding::Bytes;
  std::string wide_;  // the content of a UTF-16 or UTF-32 file, after its mark
  TLineBreakSplitter splitter_;
  std::vector<ELineBreak> breaks_;
  TLineStyleDetector style_;
};

std::unique_ptr<TDocumentLinesReader> TMFSPhysical::ReadDocumentLines(const TGUID& documentID, size_t maxBytes) {
  TDocumentEntry& entry = RequireDocument(documentID);
  const TFOLDERINFO& folder = *FindFolder(entry.Info.FolderID);
  const std::string shown = ShownName(folder, entry.Info.Name);
  size_t size = 0;
  posix::TFileHandle file = posix::OpenRegularFileAt(OpenFolder(folder).Get(), entry.Info.Name, shown, &size);
  if (size > maxBytes)
    throw EDocumentTooLarge("\"" + shown + "\" holds " + std::to_string(size) + " bytes, more than " +
                            std::to_string(maxBytes));
  return std::make_unique<TLinesReader>(*this, documentID, std::move(file), shown, maxBytes);
}

void TMFSPhysical::LoadDocumentLines(const TGUID& documentID, std::vector<std::string>& lines, size_t maxBytes) {
  std::unique_ptr<TDocumentLinesReader> reader = ReadDocumentLines(documentID, maxBytes);
  std::vector<std::string> read;
  while (!reader->Read(read, SIZE_MAX)) {
  }
  lines = std::move(read);
}

void TMFSPhysical::SaveDocument(const TGUID& documentID, const std::vector<std::string>& lines) {
  TDocumentEntry& entry = RequireDocument(documentID);
  const TFOLDERINFO& folder = *FindFolder(entry.Info.FolderID);
  const std::string shown = ShownName(folder, entry.Info.Name);
  TLineStyle style;
  if (entry.Style) {
    style = *entry.Style;
  } else {
    const posix::TFileHandle dir = OpenFolder(folder);
    if (posix::RegularFileAt(dir.Get(), entry.Info.Name, shown)) {
      try {
        style = DetectLineStyle(posix::ReadRegularFileAt(dir.Get(), entry.Info.Name, shown));
      } catch (const EStoreError&) {
        // Unreadable old content: the new file gets the default style.
      }
    }
  }
  const ELineBreak usual = style.Break == "\r\n" ? ELineBreak::CRLF : style.Break == "\r" ? ELineBreak::CR : ELineBreak::LF;
  std::vector<ELineBreak> breaks(lines.size(), usual);
  if (!breaks.empty() && !style.FinalBreak) breaks.back() = ELineBreak::None;
  SaveDocumentLines(documentID, lines, breaks, std::string());
  entry.Style = style;
}

void TMFSPhysical::SaveDocumentLines(const TGUID& documentID, const std::vector<std::string>& lines,
                                     const std::vector<ELineBreak>& breaks, const std::string& overwriteVersion) {
  std::unique_ptr<TDocumentWrite> write = PrepareDocumentWrite(documentID, lines, breaks, overwriteVersion);
  write->Run();
  write->Finish();
}

bool TMFSPhysical::UnchangedOnDisk(const TGUID& documentID) {
  try {
    const TDocumentEntry& entry = RequireDocument(documentID);
    if (!entry.Disk) return false;
    const posix::TFileHandle dir = OpenFolder(*FindFolder(entry.Info.FolderID));
    return StillOnDisk(dir.Get(), entry.Info.Name, *entry.Disk);
  } catch (const EStoreError&) {
    return false;
  }
}

void TMFSPhysical::Refresh() { ScanTree(); }

std::vector<std::string> TMFSPhysical::TakeListingFailures() { return std::exchange(listingFailures_, {}); }

void TMFSPhysical::CreateDocument(const TGUID& folderID, const std::string& name) {
  TFOLDERINFO* folder = FindFolder(folderID);
  if (!folder) return;
  std::string component = ValidDocumentName(name);
  const std::string shown = ShownName(*folder, component);
  const posix::TFileHandle dir = OpenFolder(*folder);
  // O_EXCL does not follow a link in the name's place: what exists stays as it is.
  int fd = ::openat(dir.Get(), component.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0)
    ::close(fd);
  else if (errno != EEXIST)
    posix::ThrowError("Cannot create", shown, errno);
  ListDocuments(*folder);
}

void TMFSPhysical::DeleteDocument(const TGUID& documentID) {
  auto it = documentIndex_.find(documentID);
  if (it == documentIndex_.end() || !FindFolder(it->second->Info.FolderID)) return;
  const TGUID folderID = it->second->Info.FolderID;
  const TFOLDERINFO& folder = *FindFolder(folderID);
  const std::string& name = it->second->Info.Name;
  const std::string shown = ShownName(folder, name);
  const posix::TFileHandle dir = OpenFolder(folder);
  if (posix::RegularFileAt(dir.Get(), name, shown) && ::unlinkat(dir.Get(), name.c_str(), 0) != 0 && errno != ENOENT)
    posix::ThrowError("Cannot delete", shown, errno);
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
  const TFOLDERINFO& folder = *FindFolder(entry.Info.FolderID);
  const std::string from = ShownName(folder, entry.Info.Name);
  const posix::TFileHandle dir = OpenFolder(folder);
  if (!posix::RegularFileAt(dir.Get(), entry.Info.Name, from))
    posix::ThrowError("Cannot rename", from, ENOENT);
  auto refuseExisting = [&] {
    throw EStoreError("Cannot rename \"" + entry.Info.Name + "\" to \"" + component +
                      "\": a file of that name exists");
  };
  if (::renameat2(dir.Get(), entry.Info.Name.c_str(), dir.Get(), component.c_str(), RENAME_NOREPLACE) != 0) {
    int error = errno;
    if (error == EEXIST) refuseExisting();
    if (error != EINVAL && error != ENOSYS) posix::ThrowError("Cannot rename", from, error);
    // A file system without no-replace renames: check, then rename.
    struct stat st {};
    if (::fstatat(dir.Get(), component.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) refuseExisting();
    if (::renameat(dir.Get(), entry.Info.Name.c_str(), dir.Get(), component.c_str()) != 0)
      posix::ThrowError("Cannot rename", from, errno);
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
