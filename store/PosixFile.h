#pragma once
// Thin, exception-raising wrappers over the POSIX calls both stores need.
// Every failure becomes an EStoreError naming the action, the path and the
// system's reason.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/StoreError.h"

namespace merovix::posix {

[[noreturn]] void ThrowError(const std::string& action, const std::string& path, int error);

// Owns one open file descriptor.
class TFileHandle {
 public:
  TFileHandle() = default;
  explicit TFileHandle(int fd) : fd_(fd) {}
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  TFileHandle(TFileHandle&& other) noexcept : fd_(other.Release()) {}
  TFileHandle& operator=(TFileHandle&& other) noexcept;
  ~TFileHandle() { Close(); }

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Close();

 private:
  int fd_ = -1;
};

// Opens with O_CLOEXEC added; throws on failure.
TFileHandle OpenFile(const std::string& path, int flags, mode_t mode = 0);

// The whole content from offset 0 to the end, whatever the descriptor's
// position; EDocumentTooLarge as soon as it holds more than maxBytes.
std::string ReadAll(int fd, const std::string& path, size_t maxBytes = SIZE_MAX);
std::string ReadFile(const std::string& path);

// Writes every byte at the descriptor's position, retrying short writes.
void WriteAll(int fd, std::string_view data, const std::string& path);
// Writes every byte at the given offset without moving the position.
void WriteAllAt(int fd, std::string_view data, off_t offset, const std::string& path);

// Replaces (or creates) the file through a temporary file in the same folder
// that is flushed to disk and renamed over it, so readers see the old or the
// new content and never a part. An existing file keeps its permission bits; a
// new one gets newMode as limited by the umask.
void ReplaceFileAtomically(const std::string& path, std::string_view data, mode_t newMode = 0666);
// ---- Below one folder, never following a symbolic link. Every component is
// opened from the folder's descriptor with O_NOFOLLOW, so that a file or
// folder replaced on disk by a link to somewhere else is refused, never
// followed. Errors name the place as `shown` says.

// The folder at the relative path ("a/b"; "" for the folder itself) below
// the folder open as root.
TFileHandle OpenFolderBelow(int root, std::string_view relative, const std::string& shown);
// The regular file `name` of the open folder dir, opened for reading;
// anything else there is refused. Its size in *size.
TFileHandle OpenRegularFileAt(int dir, const std::string& name, const std::string& shown, size_t* size = nullptr);
// The whole content of that file. EDocumentTooLarge past maxBytes.
std::string ReadRegularFileAt(int dir, const std::string& name, const std::string& shown,
                              size_t maxBytes = SIZE_MAX);
// True for a regular file, false when nothing has that name; EStoreError
// when something else has it.
bool RegularFileAt(int dir, const std::string& name, const std::string& shown);
// ReplaceFileAtomically for the entry `name` of the open folder dir, which
// must be a regular file or nothing.
void ReplaceFileAtomicallyAt(int dir, const std::string& name, std::string_view data, const std::string& shown,
                             mode_t newMode = 0666);

// True for a name ReplaceFileAtomically gives its temporary files
// (".<name>.tmp-" and 12 lower-case hex digits). One is left behind only when
// the process died while saving; it is not a document.
bool IsTemporaryName(std::string_view name);

// Creates the folder and any missing parents; the last one gets lastMode.
void MakeFolders(const std::string& path, mode_t lastMode);

bool IsDirectory(const std::string& path);  // without following a final symbolic link
bool Exists(const std::string& path);       // any kind of entry, links not followed

// "a" + "/" + "b", without doubling a separator already at the end of a.
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace merovix::posix
