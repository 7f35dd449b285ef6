#pragma once
// The one exception type of both stores: a file could not be read, written,
// created, renamed or deleted, or a request names something the store must
// refuse. The message is meant to be shown to a user as it is.
#include <stdexcept>
#include <string>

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

}  // namespace merovix
