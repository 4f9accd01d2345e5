#pragma once
// A directory of its own under the system's temporary directory, removed with its contents.

#include <filesystem>

namespace varmello::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace varmello::testing
