#pragma once
// The store of the shared folder on the sharing machine.
//
// Folders are scanned once at construction and again by Refresh; hidden
// folders (a name beginning with ".") and symbolic links are not entered.
// Everything below the shared folder is reached from its descriptor one
// component at a time without following symbolic links, so a file or folder
// replaced by a link since it was listed is refused by every operation,
// never followed out of the share. Error texts name files by their path
// below the shared folder.
// A folder's documents are its regular files, hidden ones included, listed
// afresh each time the folder is listed. A document keeps its id for the
// store's whole life while its file stays (same folder, same name), whatever
// other folders were listed meanwhile; a file or folder renamed on disk only
// in letter case keeps its id too.
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/DiskVersion.h"
#include "store/MerovixFileSystem.h"
#include "store/PosixFile.h"
#include "store/TextForm.h"
#include "store/TextLines.h"

namespace merovix {

class TMFSPhysical : public TMerovixFileSystem {
 public:
  // sharePath is a local folder; a trailing "/" is dropped ("/" itself stays,
  // and like a drive root gets no record of its own). rootID becomes the
  // ParentID of the share folder's record.
  TMFSPhysical(const TGUID& rootID, const std::string& sharePath);
  ~TMFSPhysical() override;
  TMFSPhysical(const TMFSPhysical&) = delete;
  TMFSPhysical& operator=(const TMFSPhysical&) = delete;

  size_t FolderCount(const TGUID& parentID) override;
  TFOLDERINFO* FolderAt(const TGUID& parentID, size_t index) override;
  std::string FolderNameForPeers(const TFOLDERINFO& folder) const override;
  size_t DocumentCount(const TGUID& folderID) override;
  TDOCUMENTINFO* DocumentAt(const TGUID& folderID, size_t index) override;
  void SaveDocument(const TGUID& documentID, const std::vector<std::string>& lines) override;
  void SaveDocumentLines(const TGUID& documentID, const std::vector<std::string>& lines,
                         const std::vector<ELineBreak>& breaks, const std::string& overwriteVersion) override;
  void LoadDocument(const TGUID& documentID, std::ostream& stream) override;
  void LoadDocumentLines(const TGUID& documentID, std::vector<std::string>& lines, size_t maxBytes) override;
  std::unique_ptr<TDocumentLinesReader> ReadDocumentLines(const TGUID& documentID, size_t maxBytes) override;
  std::string DocumentName(const TGUID& documentID) override;
  TGUID ParentOf(const TGUID& id) const override;
  void Refresh() override;
  std::vector<std::string> TakeListingFailures() override;
  bool UnchangedOnDisk(const TGUID& documentID) override;
  // The write and the check run on any thread (MFSPhysicalWrite.cpp).
  std::unique_ptr<TDocumentWrite> PrepareDocumentWrite(const TGUID& documentID, std::vector<std::string> lines,
                                                       std::vector<ELineBreak> breaks,
                                                       std::string overwriteVersion) override;
  std::unique_ptr<TDiskCheck> PrepareDiskCheck(const TGUID& documentID) override;
  void CreateDocument(const TGUID& folderID, const std::string& name) override;
  void DeleteDocument(const TGUID& documentID) override;
  void RenameDocument(const TGUID& documentID, const std::string& newName) override;

  const std::string& SharePath() const { return sharePath_; }
  const TGUID& RootID() const { return rootID_; }
  TFOLDERINFO* FindFolder(const TGUID& folderID) const;
  // The line-ending style SaveDocument will use for the document: the one
  // seen at its last load; nullopt before any load (SaveDocument then takes
  // it from the file on disk, or LF for a new or empty file).
  std::optional<TLineStyle> DocumentLineStyle(const TGUID& documentID) const;
  // The full local path of the document's file, for the sharing user; throws
  // EStoreError for an unknown id.
  std::string DocumentPath(const TGUID& documentID) const;

 private:
  struct TDocumentEntry {
    TDOCUMENTINFO Info;
    std::optional<TLineStyle> Style;
    ETextEncoding Encoding = ETextEncoding::Bytes;  // as last read
    std::optional<TDiskVersion> Disk;  // the file as last read or written
  };
  struct TFolderDocuments {
    bool Listed = false;
    std::vector<std::unique_ptr<TDocumentEntry>> Entries;  // in byte order of Name
  };
  struct TScan;
  class TLinesReader;
  class TWrite;
  class TCheck;

  void OpenShare();
  void ScanTree();
  void ScanFolder(const std::string& path, const TGUID& parentID, TScan& scan, const posix::TFileHandle& folder,
                  int openError);
  void KeepFoldersBelow(const std::string& path, TScan& scan, int error);
  // The folder's path below the share ("" for the share itself), as errors
  // name it; and a file of it so.
  std::string PathBelowShare(const TFOLDERINFO& folder) const;
  std::string ShownName(const TFOLDERINFO& folder, const std::string& name) const;
  // The folder, reached from the share without following any link.
  posix::TFileHandle OpenFolder(const TFOLDERINFO& folder) const;
  void DropFolderDocuments(const TGUID& folderID);
  TFolderDocuments& ListDocuments(const TFOLDERINFO& folder);
  TDocumentEntry& RequireDocument(const TGUID& documentID) const;
  void SortDocuments(TFolderDocuments& documents);

  TGUID rootID_;
  std::string sharePath_;
  posix::TFileHandle share_;  // the shared folder, open for as long as the store lives
  TGUID unrecordedShareID_ = NewGUID();
  std::vector<std::unique_ptr<TFOLDERINFO>> folders_;  // depth-first, newer folders after older ones
  std::unordered_map<TGUID, TFOLDERINFO*> folderIndex_;
  std::unordered_map<std::string, TFOLDERINFO*> folderByPath_;
  std::unordered_map<TGUID, std::vector<TFOLDERINFO*>> children_;  // by ParentID, in folders_ order
  std::unordered_map<TGUID, TFolderDocuments> documents_;  // by folder id
  std::unordered_map<TGUID, TDocumentEntry*> documentIndex_;
  std::vector<std::string> listingFailures_;  // since TakeListingFailures
};

// The text after the last "/", "\" or ":" of a name received from a peer.
std::string LastNameComponent(const std::string& name);

}  // namespace merovix
