// What every store can do: a write carried out whole on the store's own
// thread, and a disk check answered at once.
#include <utility>

#include "store/MerovixFileSystem.h"

namespace merovix {

namespace {

// Copies the document's lines, line breaks and overwrite version when it is prepared. Run does
// nothing, and the whole save happens in Finish through SaveDocumentLines, on the store's thread.
// The object keeps a reference to the store, so the store must outlive it.
class TWriteInPlace final : public TDocumentWrite {
 public:
  TWriteInPlace(TMerovixFileSystem& store, const TGUID& documentID, std::vector<std::string> lines,
                std::vector<ELineBreak> breaks, std::string overwriteVersion)
      : store_(store),
        documentID_(documentID),
        lines_(std::move(lines)),
        breaks_(std::move(breaks)),
        overwriteVersion_(std::move(overwriteVersion)) {}
  void Run() override {}
  // Any check of the overwrite version against the disk happens inside SaveDocumentLines, at
  // Finish time.
  void Finish() override { store_.SaveDocumentLines(documentID_, lines_, breaks_, overwriteVersion_); }

 private:
  TMerovixFileSystem& store_;
  TGUID documentID_;
  std::vector<std::string> lines_;
  std::vector<ELineBreak> breaks_;
  std::string overwriteVersion_;
};

// The answer is fixed when the check is built, and Run only hands it back.
class TKnownAnswer final : public TDiskCheck {
 public:
  explicit TKnownAnswer(bool unchanged) : unchanged_(unchanged) {}
  bool Run() override { return unchanged_; }

 private:
  bool unchanged_;
};

}  // namespace

// The arguments are moved into the write object, so the caller's vectors and string are left
// moved-from.
std::unique_ptr<TDocumentWrite> TMerovixFileSystem::PrepareDocumentWrite(const TGUID& documentID,
                                                                         std::vector<std::string> lines,
                                                                         std::vector<ELineBreak> breaks,
                                                                         std::string overwriteVersion) {
  return std::make_unique<TWriteInPlace>(*this, documentID, std::move(lines), std::move(breaks),
                                         std::move(overwriteVersion));
}

std::unique_ptr<TDiskCheck> TMerovixFileSystem::PrepareDiskCheck(const TGUID& documentID) {
  // UnchangedOnDisk runs now, inside PrepareDiskCheck, not when Run is later called.
  return std::make_unique<TKnownAnswer>(UnchangedOnDisk(documentID));
}

}  // namespace merovix
