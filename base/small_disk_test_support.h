#pragma once
// A real full disk for tests: a small tmpfs mounted over a folder of the test's own, so that a
// write past its size fails with ENOSPC as on a full drive. Mounting needs root (CI may run
// without it): where the system refuses, there is no disk and the test skips.

#include <cstddef>
#include <filesystem>
#include <memory>

namespace varmello::base::testing {

// A tmpfs of `size_bytes` mounted at `folder` (made when missing) until it goes out of scope.
class SmallDisk {
 public:
  // None when this process may not mount one.
  static std::unique_ptr<SmallDisk> mount(const std::filesystem::path& folder,
                                          std::size_t size_bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  const std::filesystem::path& folder() const { return folder_; }

  // Takes every free block, so that the next write that needs one fails.
  void fill() const;

 private:
  explicit SmallDisk(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
};

}  // namespace varmello::base::testing
