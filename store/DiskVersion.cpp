/*
 * Records what a file was on disk and checks later whether it is still that. VersionOf pairs a
 * stat result with an MD5 digest and marks it racy when the file's times are too recent to trust.
 * StillOnDisk reopens the file and compares status first. It reads the content into a digest only
 * when the known version is racy, the status differs, or the caller wants the file's current
 * version. Token turns a version into text: the hex digest and the size.
 */
#include "store/DiskVersion.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "store/PosixFile.h"

namespace merovix {

namespace {

// Device, inode, size, mtime and ctime are compared to the nanosecond. A file replaced by a rename
// gets a new inode and counts as changed. A chmod changes ctime only, so the digest then decides.
bool SameStatus(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The digest of the open file's content; false when it cannot be read.
bool DigestOf(int fd, TMD5Digest& digest) {
  TMD5Context context;
  MD5Start(context);
  // The file is read 1 MiB at a time with pread at an explicit offset, so the descriptor's
  // position is never moved. EINTR is retried, and a read of 0 bytes ends the loop at end of file.
  std::vector<char> buffer(1 << 20);
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    MD5Feed(context, buffer.data(), static_cast<size_t>(got));
    at += got;
  }
  digest = MD5Finish(context);
  return true;
}

}  // namespace

std::string TDiskVersion::Token() const {
  if (!Exists) return "absent";
  static const char kHex[] = "0123456789abcdef";
  std::string token;
  // Each digest byte becomes two lowercase hex digits, high nibble first (0xA3 gives "a3"). The
  // size follows after '-', so a 1234-byte file ends in "-1234".
  for (uint8_t byte : Digest) {
    token += kHex[byte >> 4];
    token += kHex[byte & 15];
  }
  return token + "-" + std::to_string(static_cast<long long>(Status.st_size));
}

TDiskVersion VersionOf(const struct stat& status, const TMD5Digest& digest) {
  TDiskVersion version;
  version.Exists = true;
  version.Status = status;
  version.Digest = digest;
  // Timestamps tick coarsely: a change within about a second of the last
  // one may leave them as they were.
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Only whole seconds are compared, against the newer of mtime and ctime. With newest 100, a
  // clock at 102 gives racy and one at 103 does not. A time ahead of the clock is always racy.
  const time_t newest = std::max(status.st_mtim.tv_sec, status.st_ctim.tv_sec);
  version.Racy = newest + 2 >= now.tv_sec;
  return version;
}

bool StillOnDisk(int dir, const std::string& name, const TDiskVersion& known, TDiskVersion* now) {
  int fd;
  do {
    // O_NOFOLLOW refuses a symbolic link as the last component, and O_NONBLOCK keeps a FIFO from
    // blocking the open; S_ISREG below then rejects it.
    fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (now) *now = TDiskVersion{};
    // A failed open counts as unchanged only when the file was known to be absent and is still
    // missing with ENOENT. Any other error means changed.
    return !known.Exists && errno == ENOENT;
  }
  posix::TFileHandle file(fd);
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    if (now) *now = TDiskVersion{};
    return false;
  }
  // A file now stands where none was known, which is a change. If the digest cannot be read here,
  // *now keeps a zero digest.
  if (!known.Exists) {
    if (now) {
      TMD5Digest digest{};
      DigestOf(fd, digest);
      *now = VersionOf(status, digest);
    }
    return false;
  }
  if (!known.Racy && SameStatus(status, known.Status)) return true;
  // A size change already proves a difference, so the content is read only when the caller asked
  // for the current version.
  if (status.st_size != known.Status.st_size && !now) return false;
  TMD5Digest digest{};
  if (!DigestOf(fd, digest)) {
    if (now) *now = TDiskVersion{};
    return false;
  }
  if (now) *now = VersionOf(status, digest);
  // A racy version with an identical status still comes here and is decided by size and digest.
  return status.st_size == known.Status.st_size && digest == known.Digest;
}

}  // namespace merovix
