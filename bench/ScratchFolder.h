#pragma once
// A temporary folder for one benchmark run, removed with everything in it.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace merovix::bench {

struct TScratch {
  TScratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "merovix-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TScratch() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  TScratch(const TScratch&) = delete;
  TScratch& operator=(const TScratch&) = delete;
  std::string path;
};

}  // namespace merovix::bench
