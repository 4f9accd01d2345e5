#include "base/regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "base/bounded_child_test_support.h"
#include "base/file_io.h"
#include "base/sandbox_test_support.h"

namespace varmello::base {
namespace {

namespace fs = std::filesystem;

class RegularFileTest : public testing::SandboxedTest {};

TEST_F(RegularFileTest, ReadsAtMostTheLimitFromTheStartOfARegularFile) {
  const fs::path file = root() / "file.txt";
  ASSERT_TRUE(write_file(file, "0123456789"));
  EXPECT_EQ(read_regular_file_prefix(file, 4).value(), "0123");
  EXPECT_EQ(read_regular_file_prefix(file, 100).value(), "0123456789");
  // A link to a file of the system's own that reports 0 bytes is a regular file: read as such.
  fs::create_symlink("/proc/self/comm", root() / "comm");
  EXPECT_FALSE(read_regular_file_prefix(root() / "comm", 100).value().empty());
}

// Nothing but a regular file is opened for reading, and nothing waits: a pipe without writer,
// links to one and to an endless device, a folder.
TEST_F(RegularFileTest, RefusesEverythingElseAtOnce) {
  ASSERT_EQ(::mkfifo((root() / "pipe").c_str(), 0600), 0);
  fs::create_symlink(root() / "pipe", root() / "link-to-pipe");
  fs::create_symlink("/dev/zero", root() / "link-to-zero");
  fs::create_directories(root() / "folder");
  for (const char* name : {"pipe", "link-to-pipe", "link-to-zero", "folder"}) {
    SCOPED_TRACE(name);
    const fs::path path = root() / name;
    auto answer = testing::answer_within(std::chrono::seconds(30), [&] {
      auto read = read_regular_file_prefix(path, 1 << 20);
      return read ? std::string("read") : read.error().message();
    });
    EXPECT_EQ(answer, "Not a regular file: " + path.string());
  }
  auto missing = read_regular_file_prefix(root() / "missing", 10);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), ErrorKind::not_found);
  EXPECT_EQ(missing.error().message(), "read " + (root() / "missing").string());
}

}  // namespace
}  // namespace varmello::base
