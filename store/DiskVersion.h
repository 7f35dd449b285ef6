#pragma once
// What a document's file was when the store read or wrote it last, so that a
// commit never overwrites what someone changed on disk meanwhile (in another
// editor, by a checkout, by a build step).
//
// The status (size, times, inode) tells most changes at once; when it is the
// same, the content is taken for the same, unless the file was changed so
// shortly before it was read that a later change could leave the times
// unchanged (they tick coarsely): then the content's digest decides.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "core/Md5.h"

namespace merovix {

struct TDiskVersion {
  bool Exists = false;
  struct stat Status {};
  TMD5Digest Digest{};
  // The times cannot tell a change made now from the state read: compare digests.
  bool Racy = true;

  // A short text that names this content ("absent" when there is no file);
  // a peer that was told it may ask to overwrite exactly that content.
  std::string Token() const;
};

// The version of the content read from (or written to) the open file whose
// status was taken before: its digest and status.
TDiskVersion VersionOf(const struct stat& status, const TMD5Digest& digest);

// Whether the file `name` of the open folder is still `known`; when it is
// not, *now (if given) is what the file is now. A file that cannot be read
// is taken as changed.
bool StillOnDisk(int dir, const std::string& name, const TDiskVersion& known, TDiskVersion* now = nullptr);

}  // namespace merovix
