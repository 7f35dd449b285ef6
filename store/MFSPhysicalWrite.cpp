// Commits of the shared-folder store in steps: what the store knows is taken
// on its thread, the file is built, checked and replaced on any thread, and
// what was written is recorded on the store's thread again.
#include <fcntl.h>
#include <sys/stat.h>

#include <utility>

#include "core/UnicodeText.h"
#include "store/DiskVersion.h"
#include "store/MFSPhysical.h"
#include "store/PosixFile.h"
#include "store/StoreError.h"
#include "store/TextForm.h"

namespace merovix {

class TMFSPhysical::TWrite final : public TDocumentWrite {
 public:
  TWrite(TMFSPhysical& store, const TGUID& documentID, std::vector<std::string> lines,
         std::vector<ELineBreak> breaks, std::string overwriteVersion)
      : store_(store),
        documentID_(documentID),
        lines_(std::move(lines)),
        breaks_(std::move(breaks)),
        overwriteVersion_(std::move(overwriteVersion)) {
    const TDocumentEntry& entry = store.RequireDocument(documentID);
    const TFOLDERINFO& folder = *store.FindFolder(entry.Info.FolderID);
    name_ = entry.Info.Name;
    shown_ = store.ShownName(folder, name_);
    known_ = entry.Disk;
    encoding_ = entry.Encoding;
    dir_ = store.OpenFolder(folder);
  }

  void Run() override {
    // Something else than a file in its place cannot be written over at all:
    // that fails as such (RegularFileAt raises), whatever was asked. A file
    // deleted meanwhile is written again: nothing anyone made is lost by it.
    if (known_ && posix::RegularFileAt(dir_.Get(), name_, shown_)) {
      TDiskVersion now;
      if (!StillOnDisk(dir_.Get(), name_, *known_, &now) && now.Token() != overwriteVersion_)
        throw EChangedOnDisk(shown_ + " changed on disk since it was opened.", now.Token());
    }
    std::string text = JoinLinesWithBreaks(lines_, breaks_);
    std::vector<std::string>().swap(lines_);
    if (IsWideEncoding(encoding_)) {
      std::string wide, why;
      if (!UTF8ToWide(encoding_, text, wide, why))
        throw EStoreError("Cannot save \"" + shown_ + "\" as " + EncodingName(encoding_) + ": " + why);
      text = std::string(ByteOrderMark(encoding_)) + wide;
    } else if (encoding_ == ETextEncoding::UTF8WithBOM) {
      text.insert(0, ByteOrderMark(encoding_));
    }
    posix::ReplaceFileAtomicallyAt(dir_.Get(), name_, text, shown_);
    struct stat written {};
    if (::fstatat(dir_.Get(), name_.c_str(), &written, AT_SYMLINK_NOFOLLOW) == 0)
      written_ = VersionOf(written, MD5OfText(text));
  }

  void Finish() override {
    // The document may have been renamed or deleted meanwhile (the server
    // holds such requests back while it writes, other callers may not).
    auto it = store_.documentIndex_.find(documentID_);
    if (it == store_.documentIndex_.end() || it->second->Info.Name != name_) return;
    it->second->Disk = written_;
  }

 private:
  TMFSPhysical& store_;
  TGUID documentID_;
  std::vector<std::string> lines_;
  std::vector<ELineBreak> breaks_;
  std::string overwriteVersion_;
  std::string name_;
  std::string shown_;
  std::optional<TDiskVersion> known_;
  ETextEncoding encoding_ = ETextEncoding::Bytes;
  posix::TFileHandle dir_;
  std::optional<TDiskVersion> written_;
};

class TMFSPhysical::TCheck final : public TDiskCheck {
 public:
  TCheck(const TMFSPhysical& store, const TGUID& documentID) {
    try {
      const TDocumentEntry& entry = store.RequireDocument(documentID);
      if (!entry.Disk) return;
      known_ = entry.Disk;
      name_ = entry.Info.Name;
      dir_ = store.OpenFolder(*store.FindFolder(entry.Info.FolderID));
    } catch (const EStoreError&) {
      known_.reset();
    }
  }
  bool Run() override { return known_ && dir_.IsOpen() && StillOnDisk(dir_.Get(), name_, *known_); }

 private:
  std::optional<TDiskVersion> known_;
  std::string name_;
  posix::TFileHandle dir_;
};

std::unique_ptr<TDocumentWrite> TMFSPhysical::PrepareDocumentWrite(const TGUID& documentID,
                                                                   std::vector<std::string> lines,
                                                                   std::vector<ELineBreak> breaks,
                                                                   std::string overwriteVersion) {
  return std::make_unique<TWrite>(*this, documentID, std::move(lines), std::move(breaks),
                                  std::move(overwriteVersion));
}

std::unique_ptr<TDiskCheck> TMFSPhysical::PrepareDiskCheck(const TGUID& documentID) {
  return std::make_unique<TCheck>(*this, documentID);
}

}  // namespace merovix
