#include "base/file_lock.h"

#include <gtest/gtest.h>

#include "base/ids.h"

namespace varmello::base {
namespace {

namespace fs = std::filesystem;

class FileLockTest : public ::testing::Test {
 protected:
  FileLockTest() : dir_(fs::temp_directory_path() / ("file-lock-test-" + random_hex(16))) {
    fs::create_directories(dir_);
  }
  ~FileLockTest() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  fs::path dir_;
};

TEST_F(FileLockTest, SecondHolderOfOnePathIsRefusedUntilTheFirstReleases) {
  const fs::path path = dir_ / "x.lock";
  std::optional<FileLock> first(FileLock::try_lock(path).value());
  auto second = FileLock::try_lock(path);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().kind(), ErrorKind::conflict);
  first.reset();
  EXPECT_TRUE(FileLock::try_lock(path).has_value());
  EXPECT_TRUE(FileLock::lock(path).has_value());
  EXPECT_TRUE(fs::exists(path));
}

TEST_F(FileLockTest, MissingFolderIsAnError) {
  EXPECT_FALSE(FileLock::lock(dir_ / "missing" / "x.lock").has_value());
}

}  // namespace
}  // namespace varmello::base
