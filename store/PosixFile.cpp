/*
 * Low-level POSIX helpers for the store: opening, whole-file reading bounded by maxBytes, full
 * writes, atomic replacement, and reaching folders below a root descriptor without following
 * links. Failures become EStoreError carrying the action, the quoted path and the system's error
 * text; reads past the limit raise EDocumentTooLarge. An atomic replace writes a hidden temporary
 * beside the target, syncs it, then renames it over the target in the same folder.
 * TemporaryNameFor and IsTemporaryName share the pattern "." + name + ".tmp-" + 12 lowercase hex
 * digits, so a temporary can be recognised by its name. The *At functions take a folder descriptor
 * and a name, and use `shown` only in messages.
 */
#include "store/PosixFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/Guid.h"

namespace merovix::posix {

// For example: Cannot read "notes.txt": followed by the system's text for the error number.
void ThrowError(const std::string& action, const std::string& path, int error) {
  throw EStoreError(action + " \"" + path + "\": " + std::strerror(error));
}

// The self-move check matters: otherwise Close would close this handle's own descriptor and
// Release would then hand back -1.
TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

// Resetting fd_ to -1 makes a second Close do nothing.
void TFileHandle::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

// Retries an open interrupted by a signal; O_CLOEXEC is always added so programs started by exec
// do not inherit the descriptor.
TFileHandle OpenFile(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowError("Cannot open", path, errno);
  return TFileHandle(fd);
}

// pread from explicit offsets, so the descriptor's file position is neither used nor moved. The
// buffer is one byte longer than the size stat gave, so a file of the expected size still gets a
// final read returning 0. For a 10-byte file: buffer 11, the first pread gets 10, the second asks
// for 1, gets 0, and the loop ends.
std::string ReadAll(int fd, const std::string& path, size_t maxBytes) {
  auto tooLarge = [&] {
    throw EDocumentTooLarge("\"" + path + "\" holds more than " + std::to_string(maxBytes) + " bytes");
  };
  struct stat st {};
  size_t expected = 0;
  // Only a regular file with a positive size gives a hint; anything else starts from a one-byte
  // buffer.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) expected = static_cast<size_t>(st.st_size);
  if (expected > maxBytes) tooLarge();
  // Read until the end rather than trusting the size: another opener may be appending.
  std::string data(expected + 1, '\0');
  size_t filled = 0;
  for (;;) {
    if (filled > maxBytes) tooLarge();
    // Grows by the larger of the current size and 64 KiB, so an 11-byte buffer becomes 65547
    // bytes.
    if (filled == data.size()) data.resize(data.size() + std::max<size_t>(data.size(), 65536));
    ssize_t got = ::pread(fd, data.data() + filled, data.size() - filled, static_cast<off_t>(filled));
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowError("Cannot read", path, errno);
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  if (filled > maxBytes) tooLarge();
  data.resize(filled);
  return data;
}

std::string ReadFile(const std::string& path) {
  // Non-blocking so that a FIFO put in a document's place cannot hang the reader.
  TFileHandle file = OpenFile(path, O_RDONLY | O_NONBLOCK);
  struct stat st {};
  if (::fstat(file.Get(), &st) == 0 && !S_ISREG(st.st_mode))
    throw EStoreError("Cannot read \"" + path + "\": not a regular file");
  return ReadAll(file.Get(), path);
}

// Loops because write may accept fewer bytes than asked; an interrupted write is retried.
void WriteAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t put = ::write(fd, data.data(), data.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      ThrowError("Cannot write", path, errno);
    }
    data.remove_prefix(static_cast<size_t>(put));
  }
}

// The same at an explicit offset, advanced after each partial write; the file position stays
// unchanged.
void WriteAllAt(int fd, std::string_view data, off_t offset, const std::string& path) {
  while (!data.empty()) {
    ssize_t put = ::pwrite(fd, data.data(), data.size(), offset);
    if (put < 0) {
      if (errno == EINTR) continue;
      ThrowError("Cannot write", path, errno);
    }
    data.remove_prefix(static_cast<size_t>(put));
    offset += put;
  }
}

namespace {

// "a.txt" gives ".", "/a.txt" gives "/", "x/y/a.txt" gives "x/y".
std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A hidden name beside `name` that IsTemporaryName recognises.
std::string TemporaryNameFor(std::string base) {
  // Keep the temporary name short enough for NAME_MAX whatever the file's name.
  if (base.size() > 200) base.resize(200);
  // The tag is the hex of a fresh GUID's bytes, of which the first 12 digits are kept; with base
  // capped at 200 the name is at most 218 characters.
  static const char kHex[] = "0123456789abcdef";
  std::string tag;
  for (uint8_t b : NewGUID().Bytes()) {
    tag += kHex[b >> 4];
    tag += kHex[b & 15];
  }
  return "." + base + ".tmp-" + tag.substr(0, 12);
}

}  // namespace

bool IsTemporaryName(std::string_view name) {
  constexpr std::string_view kTag = ".tmp-";
  constexpr size_t kDigits = 12;
  // At least 18 characters: the dot, ".tmp-" and 12 digits. Only the leading dot and the tail are
  // checked, and uppercase hex is refused.
  if (name.size() < 1 + kTag.size() + kDigits || name[0] != '.') return false;
  const std::string_view digits = name.substr(name.size() - kDigits);
  if (name.substr(name.size() - kDigits - kTag.size(), kTag.size()) != kTag) return false;
  for (char c : digits)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

namespace {

// Writes the data to a new file of the folder, named after `name` as
// IsTemporaryName knows it, with the permission bits of `old` (newMode as
// limited by the umask without one), flushed to disk. Returns its name.
std::string WriteTemporaryAt(int dir, const std::string& name, std::string_view data, const struct stat* old,
                             mode_t newMode, const std::string& shown) {
  const std::string temporary = TemporaryNameFor(name);
  // O_EXCL with O_NOFOLLOW never opens an existing file or a link at the temporary name; newMode
  // applies only through the umask.
  int fd = ::openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, newMode);
  if (fd < 0) ThrowError("Cannot save", shown, errno);
  TFileHandle file(fd);
  // errno is passed in before Close runs, and the partial temporary is removed before raising, so
  // no half-written hidden file is left behind.
  auto fail = [&](int error) {
    file.Close();
    ::unlinkat(dir, temporary.c_str(), 0);
    ThrowError("Cannot save", shown, error);
  };
  for (std::string_view rest = data; !rest.empty();) {
    ssize_t put = ::write(file.Get(), rest.data(), rest.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    rest.remove_prefix(static_cast<size_t>(put));
  }
  // Copies all of the old file's permission bits, setuid and sticky included, before the data is
  // synced.
  if (old && ::fchmod(file.Get(), old->st_mode & 07777) != 0) fail(errno);
  if (::fsync(file.Get()) != 0) fail(errno);
  // Release first so the handle does not close again; close is checked because it can report a
  // deferred write error.
  if (::close(file.Release()) != 0) fail(errno);
  return temporary;
}

// Puts the temporary file in the place of `name`, durably.
void MoveIntoPlaceAt(int dir, const std::string& temporary, const std::string& name, const std::string& shown) {
  // A rename inside one folder swaps the name in one step, so readers see either the old file or
  // the new one.
  if (::renameat(dir, temporary.c_str(), dir, name.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(dir, temporary.c_str(), 0);
    ThrowError("Cannot save", shown, error);
  }
  // Make the rename itself durable; a folder that cannot be synced is not an error.
  ::fsync(dir);
}

}  // namespace

void ReplaceFileAtomically(const std::string& path, std::string_view data, mode_t newMode) {
  struct stat old {};
  // stat follows links here, so a link to a regular file counts as the old file and its target's
  // bits are copied.
  const bool hadFile = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  TFileHandle dir = OpenFile(FolderOf(path), O_RDONLY | O_DIRECTORY);
  const size_t slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string temporary = WriteTemporaryAt(dir.Get(), name, data, hadFile ? &old : nullptr, newMode, path);
  MoveIntoPlaceAt(dir.Get(), temporary, name, path);
}

// Starts from a duplicate of root, so the caller's descriptor stays its own. Empty components, as
// in "a//b" or a trailing slash, are skipped.
TFileHandle OpenFolderBelow(int root, std::string_view relative, const std::string& shown) {
  int fd = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) ThrowError("Cannot open the folder", shown, errno);
  TFileHandle folder(fd);
  while (!relative.empty()) {
    const size_t slash = relative.find('/');
    const std::string component(relative.substr(0, slash));
    relative = slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
    if (component.empty()) continue;
    do {
      fd = ::openat(folder.Get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      // ELOOP means the component is a link and ENOTDIR that it is not a folder; both are reported
      // as leaving the share.
      if (errno == ELOOP || errno == ENOTDIR)
        throw EStoreError("Cannot open the folder \"" + shown + "\": it is no longer a folder of the share");
      ThrowError("Cannot open the folder", shown, errno);
    }
    // Assigning closes the previous level's descriptor.
    folder = TFileHandle(fd);
  }
  return folder;
}

TFileHandle OpenRegularFileAt(int dir, const std::string& name, const std::string& shown, size_t* size) {
  int fd;
  // Non-blocking so that a FIFO put in a document's place cannot hang the reader.
  do {
    // O_NOFOLLOW makes a link fail with ELOOP, which is reported as not a regular file.
    fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == ELOOP) throw EStoreError("Cannot read \"" + shown + "\": not a regular file");
  if (fd < 0) ThrowError("Cannot open", shown, errno);
  TFileHandle file(fd);
  struct stat st {};
  if (::fstat(file.Get(), &st) != 0) ThrowError("Cannot read", shown, errno);
  if (!S_ISREG(st.st_mode)) throw EStoreError("Cannot read \"" + shown + "\": not a regular file");
  if (size) *size = static_cast<size_t>(st.st_size);
  return file;
}

std::string ReadRegularFileAt(int dir, const std::string& name, const std::string& shown, size_t maxBytes) {
  return ReadAll(OpenRegularFileAt(dir, name, shown).Get(), shown, maxBytes);
}

// Answers false only when nothing is there; any entry that is not a regular file throws, a link
// included.
bool RegularFileAt(int dir, const std::string& name, const std::string& shown) {
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return false;
    ThrowError("Cannot look at", shown, errno);
  }
  if (!S_ISREG(st.st_mode)) throw EStoreError("\"" + shown + "\" is not a regular file");
  return true;
}

void ReplaceFileAtomicallyAt(int dir, const std::string& name, std::string_view data, const std::string& shown,
                             mode_t newMode) {
  struct stat old {};
  // Because RegularFileAt throws for any other kind of entry, a folder or link at the name is
  // never replaced; the second fstatat supplies the mode bits.
  const bool hadFile = RegularFileAt(dir, name, shown) && ::fstatat(dir, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  const std::string temporary = WriteTemporaryAt(dir, name, data, hadFile ? &old : nullptr, newMode, shown);
  MoveIntoPlaceAt(dir, temporary, name, shown);
}

// Missing parents are made with 0755 and the last folder with lastMode; EEXIST is tolerated, but
// the result must then be a real folder.
void MakeFolders(const std::string& path, mode_t lastMode) {
  if (path.empty()) return;
  if (IsDirectory(path)) return;
  std::string parent = FolderOf(path);
  if (parent != path && parent != "." && parent != "/") MakeFolders(parent, 0755);
  if (::mkdir(path.c_str(), lastMode) != 0 && errno != EEXIST) ThrowError("Cannot create folder", path, errno);
  if (!IsDirectory(path)) ThrowError("Cannot create folder", path, ENOTDIR);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  // lstat, so a link to a folder does not count as a folder.
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  // ("a","b") and ("a/","b") both give "a/b"; ("","b") gives "b".
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace merovix::posix
