/*
 * TTempDir makes a unique directory with mkdtemp and removes it, with everything in it, when
 * destroyed. The free functions write, read and stat files by path, all in binary mode.
 */
#pragma once
// A scratch folder per test, removed afterwards, with small helpers to build
// and inspect files in it.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace merovix::testing_support {

class TTempDir {
 public:
  TTempDir() {
    // mkdtemp replaces the trailing XXXXXX with a unique suffix in place, so the pattern must sit
    // in a writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "merovix-store-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (!made) throw std::runtime_error("mkdtemp failed");
    path_ = made;
  }
  ~TTempDir() {
    std::error_code ignored;
    // The scratch root's own permissions are reset before removal. Errors go to ignored, so the
    // destructor never throws.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  const std::string& Path() const { return path_; }
  // Joins with a single slash and no normalization, so "a//b" stays doubled.
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  // Binary mode with trunc writes the bytes exactly and replaces any old content. A file that
  // fails to open is left unwritten without any error.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline unsigned ModeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  // Keeps only the permission and set-id bits and drops the file type. A failed stat leaves st
  // zeroed, giving 0.
  return st.st_mode & 07777;
}

}  // namespace merovix::testing_support
