#include "store/FolderPath.h"

#include <filesystem>

namespace merovix {

std::string AbsoluteFolder(const std::string& folder) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
  if (error) return folder;  // no current folder: left for the folder's own check
  std::string path = absolute.lexically_normal().string();
  // "/a/b/" names the same folder as "/a/b", whose last component is its name.
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace merovix
