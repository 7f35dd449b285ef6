#pragma once
// The one exception type of both stores: a file could not be read, written,
// created, renamed or deleted, or a request names something the store must
// refuse. The message is meant to be shown to a user as it is.
#include <stdexcept>
#include <string>
#include <utility>

namespace merovix {

class EStoreError : public std::runtime_error {
 public:
  explicit EStoreError(const std::string& message) : std::runtime_error(message) {}
};

// A document's file is larger than the reader would take.
class EDocumentTooLarge : public EStoreError {
 public:
  using EStoreError::EStoreError;
};

// A document's file cannot be taken as lines of text (a binary file, or an
// encoding that cannot be read and written back exactly): it is not opened.
class ENotText : public EStoreError {
 public:
  using EStoreError::EStoreError;
};

// A commit was refused: the document's file changed on disk since it was
// read (or last written). Version names what is on disk now; a commit told
// to overwrite exactly that version goes ahead.
class EChangedOnDisk : public EStoreError {
 public:
  EChangedOnDisk(const std::string& message, std::string version)
      : EStoreError(message), Version(std::move(version)) {}
  std::string Version;
};

}  // namespace merovix
