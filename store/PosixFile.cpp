#include "store/PosixFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/Guid.h"

namespace merovix::posix {

void ThrowError(const std::string& action, const std::string& path, int error) {
  throw EStoreError(action + " \"" + path + "\": " + std::strerror(error));
}

TFileHandle& TFileHandle::operator=(TFileHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.Release();
  }
  return *this;
}

void TFileHandle::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

TFileHandle OpenFile(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowError("Cannot open", path, errno);
  return TFileHandle(fd);
}

std::string ReadAll(int fd, const std::string& path) {
  struct stat st {};
  size_t expected = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) expected = static_cast<size_t>(st.st_size);
  // Read until the end rather than trusting the size: another opener may be appending.
  std::string data(expected + 1, '\0');
  size_t filled = 0;
  for (;;) {
    if (filled == data.size()) data.resize(data.size() + std::max<size_t>(data.size(), 65536));
    ssize_t got = ::pread(fd, data.data() + filled, data.size() - filled, static_cast<off_t>(filled));
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowError("Cannot read", path, errno);
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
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

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string TemporaryNameFor(const std::string& path) {
  size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // Keep the temporary name short enough for NAME_MAX whatever the file's name.
  if (base.size() > 200) base.resize(200);
  static const char kHex[] = "0123456789abcdef";
  std::string tag;
  for (uint8_t b : NewGUID().Bytes()) {
    tag += kHex[b >> 4];
    tag += kHex[b & 15];
  }
  return folder + "." + base + ".tmp-" + tag.substr(0, 12);
}

}  // namespace

bool IsTemporaryName(std::string_view name) {
  constexpr std::string_view kTag = ".tmp-";
  constexpr size_t kDigits = 12;
  if (name.size() < 1 + kTag.size() + kDigits || name[0] != '.') return false;
  const std::string_view digits = name.substr(name.size() - kDigits);
  if (name.substr(name.size() - kDigits - kTag.size(), kTag.size()) != kTag) return false;
  for (char c : digits)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

void ReplaceFileAtomically(const std::string& path, std::string_view data, mode_t newMode) {
  struct stat old {};
  bool hadFile = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  std::string temporary = TemporaryNameFor(path);
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newMode);
  if (fd < 0) ThrowError("Cannot save", path, errno);
  TFileHandle file(fd);
  auto fail = [&](int error) {
    file.Close();
    ::unlink(temporary.c_str());
    ThrowError("Cannot save", path, error);
  };
  for (std::string_view rest = data; !rest.empty();) {
    ssize_t put = ::write(file.Get(), rest.data(), rest.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    rest.remove_prefix(static_cast<size_t>(put));
  }
  if (hadFile && ::fchmod(file.Get(), old.st_mode & 07777) != 0) fail(errno);
  if (::fsync(file.Get()) != 0) fail(errno);
  if (::close(file.Release()) != 0) fail(errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) fail(errno);
  // Make the rename itself durable; a folder that cannot be synced is not an error.
  int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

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
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

}  // namespace merovix::posix
