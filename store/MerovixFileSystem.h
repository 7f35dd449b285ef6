#pragma once
// The shared-folder store as the server sees it. One store serves every
// session of a share. Records returned by FolderAt and DocumentAt belong to
// the store: a folder record stays valid until the next Refresh, a document
// record until its folder is listed again, the document is deleted or the
// folder is dropped by Refresh.
//
// Errors: queries about unknown ids answer 0, null or "" and never raise;
// file errors and refused requests raise EStoreError (store/StoreError.h).
#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/Guid.h"
#include "core/LineBreak.h"
#include "core/Records.h"

namespace merovix {

// A document's file read a piece at a time, so that reading a large one
// does not hold its reader up for long. The store must outlive it.
class TDocumentLinesReader {
 public:
  virtual ~TDocumentLinesReader() = default;
  // Adds the lines of about the next `bytes` bytes of the file to `lines`
  // (CR LF, CR or LF end a line); true once the whole file is read and its
  // last line added. EDocumentTooLarge once the file turns out larger than
  // allowed, EStoreError when it cannot be read.
  virtual bool Read(std::vector<std::string>& lines, size_t bytes) = 0;
  // The break that ended each line read so far, one per line, and empty
  // when the reader does not tell them (every line then ends in LF).
  virtual std::vector<ELineBreak> TakeBreaks() { return {}; }
};

// A commit's write, prepared by the store on its own thread so that the slow
// part (building the file's bytes, checking what is on disk, replacing the
// file) can run on another one: Run touches nothing the store keeps, and may
// throw what SaveDocumentLines throws; Finish, back on the store's thread
// once Run returned, records what was written.
class TDocumentWrite {
 public:
  virtual ~TDocumentWrite() = default;
  virtual void Run() = 0;
  virtual void Finish() = 0;
};

// The same for the question whether a file is still what was last read or
// written: Run may take long (it may read the whole file) and touches
// nothing the store keeps.
class TDiskCheck {
 public:
  virtual ~TDiskCheck() = default;
  virtual bool Run() = 0;
};

class TMerovixFileSystem {
 public:
  virtual ~TMerovixFileSystem() = default;

  // Folder records whose ParentID is the given id, in the order they were found.
  virtual size_t FolderCount(const TGUID& parentID) = 0;
  virtual TFOLDERINFO* FolderAt(const TGUID& parentID, size_t index) = 0;
  // The folder's name as peers are told it: its path below the shared
  // folder's parent ("project/src"), so that they learn nothing of where the
  // share lies on this machine. Its last component is the folder's own name.
  virtual std::string FolderNameForPeers(const TFOLDERINFO& folder) const = 0;

  // Lists the folder's files afresh (in byte order of their names) and
  // returns how many there are; 0 for an unknown folder.
  virtual size_t DocumentCount(const TGUID& folderID) = 0;
  // The index-th document of the folder's latest listing (made now if the
  // folder was never listed). Throws std::out_of_range past the end.
  virtual TDOCUMENTINFO* DocumentAt(const TGUID& folderID, size_t index) = 0;

  // Replaces the document's file with the lines, each ended in the style the
  // file had when it was last loaded (LF for a new or empty file). Atomic:
  // on failure the old file is untouched and EStoreError is raised.
  virtual void SaveDocument(const TGUID& documentID, const std::vector<std::string>& lines) = 0;
  // The same with each line's own break (one per line, None for a last line
  // without one), in the encoding the file was read in, and only while the
  // file is as it was read or last written: otherwise EChangedOnDisk, unless
  // overwriteVersion names what is on disk now (the Version of an earlier
  // EChangedOnDisk). A store that keeps no such record writes as
  // SaveDocument does.
  virtual void SaveDocumentLines(const TGUID& documentID, const std::vector<std::string>& lines,
                                 const std::vector<ELineBreak>& breaks, const std::string& overwriteVersion) {
    (void)breaks;
    (void)overwriteVersion;
    SaveDocument(documentID, lines);
  }
  // Whether the document's file is still exactly what the store last read or
  // wrote, as far as it can tell; a store that keeps no such record says yes.
  virtual bool UnchangedOnDisk(const TGUID& documentID) {
    (void)documentID;
    return true;
  }
  // SaveDocumentLines in the steps of TDocumentWrite. A store that cannot
  // write from another thread answers a write whose Run does nothing and
  // whose Finish is SaveDocumentLines.
  virtual std::unique_ptr<TDocumentWrite> PrepareDocumentWrite(const TGUID& documentID,
                                                               std::vector<std::string> lines,
                                                               std::vector<ELineBreak> breaks,
                                                               std::string overwriteVersion);
  // UnchangedOnDisk as a TDiskCheck; by default answered at once.
  virtual std::unique_ptr<TDiskCheck> PrepareDiskCheck(const TGUID& documentID);
  // Appends the file's bytes to the stream.
  virtual void LoadDocument(const TGUID& documentID, std::ostream& stream) = 0;
  // Replaces the list with the file's lines (CR LF, CR or LF end a line).
  // A file of more than maxBytes bytes is not read: EDocumentTooLarge.
  virtual void LoadDocumentLines(const TGUID& documentID, std::vector<std::string>& lines, size_t maxBytes) = 0;
  // The same a piece at a time: the file is opened now (a file error, or a
  // file of more than maxBytes bytes, raises here) and read by the reader.
  virtual std::unique_ptr<TDocumentLinesReader> ReadDocumentLines(const TGUID& documentID, size_t maxBytes) = 0;
  // The document's file name; "" for an unknown id.
  virtual std::string DocumentName(const TGUID& documentID) = 0;
  // What holds the folder or document: a folder's ParentID, the folder a
  // listed document lies in; null for an id the store does not know. The
  // server follows it up to a session's group to tell what the session may reach.
  virtual TGUID ParentOf(const TGUID& id) const = 0;

  // Drops folders that vanished and adds new ones; folders that stayed keep their ids.
  virtual void Refresh() = 0;
  // Why folders could not be read by the listings since the last call (a
  // shortage of descriptors, a folder without permission), one message
  // each. Such a folder keeps its records and ids, as listed before.
  virtual std::vector<std::string> TakeListingFailures() { return {}; }

  // Creates an empty file (unless one exists) and lists the folder again.
  // Only the name's last component is used. Unknown folder: nothing happens.
  virtual void CreateDocument(const TGUID& folderID, const std::string& name) = 0;
  virtual void DeleteDocument(const TGUID& documentID) = 0;
  // Renames file and record together or neither; an existing target is refused.
  virtual void RenameDocument(const TGUID& documentID, const std::string& newName) = 0;
};

}  // namespace merovix
