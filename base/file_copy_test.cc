#include "base/file_copy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "base/file_io.h"
#include "base/file_size_limit_test_support.h"
#include "base/sandbox_test_support.h"

namespace varmello::base {
namespace {

namespace fs = std::filesystem;

class FileCopyTest : public testing::SandboxedTest {};

TEST_F(FileCopyTest, CopiesContentAndModeOverTheTarget) {
  const fs::path source = root() / "program";
  const fs::path target = root() / "copy";
  ASSERT_TRUE(write_file(source, "new"));
  ASSERT_EQ(::chmod(source.c_str(), 0750), 0);
  ASSERT_TRUE(write_file(target, "old"));
  for (CopyDurability durability : {CopyDurability::as_written, CopyDurability::flushed}) {
    ASSERT_TRUE(copy_file_atomic_via(source, target, root() / "copy.tmp", durability));
    EXPECT_EQ(read_file(target).value(), "new");
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0750));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "copy.tmp")));
  }
}

// A copy never runs with its owner's or group's rights: set-user-id and set-group-id stay
// behind, the permission and sticky bits come along. A replaced file narrows the copy only when
// the caller asks.
TEST_F(FileCopyTest, SetIdBitsStayBehindAndAReplacedFileNarrowsOnlyWhenAsked) {
  const fs::path source = root() / "program";
  const fs::path target = root() / "copy";
  ASSERT_TRUE(write_file(source, "new"));
  for (const auto& [mode, copied] :
       {std::pair<mode_t, mode_t>{04750, 0750}, {02755, 0755}, {06777, 0777}, {01755, 01755}}) {
    ASSERT_EQ(::chmod(source.c_str(), mode), 0);
    ASSERT_TRUE(
        copy_file_atomic_via(source, target, root() / "copy.tmp", CopyDurability::as_written));
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, copied) << std::oct << mode;
  }
  ASSERT_EQ(::chmod(source.c_str(), 0644), 0);
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  ASSERT_TRUE(copy_file_atomic_via(source, target, root() / "copy.tmp", CopyDurability::as_written,
                                   ReplacedFileMode::narrows_the_copy));
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0600));
  ASSERT_TRUE(
      copy_file_atomic_via(source, target, root() / "copy.tmp", CopyDurability::as_written));
  EXPECT_EQ(fs::status(target).permissions(), fs::perms(0644));
}

// Something planted at the temporary name is replaced, never written through: a link there would
// otherwise have the copy overwrite (or create) the file it points to.
TEST_F(FileCopyTest, ALinkAtTheTemporaryNameIsReplacedNotWrittenThrough) {
  const fs::path source = root() / "program";
  const fs::path target = root() / "copy";
  const fs::path temporary = root() / "copy.tmp";
  const fs::path victim = root() / "victim";
  ASSERT_TRUE(write_file(source, "new"));
  ASSERT_TRUE(write_file(victim, "keep me"));
  for (const fs::path& pointed : {victim, root() / "missing"}) {
    SCOPED_TRACE(pointed.string());
    fs::create_symlink(pointed, temporary);
    ASSERT_TRUE(copy_file_atomic_via(source, target, temporary, CopyDurability::as_written));
    EXPECT_EQ(read_file(target).value(), "new");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
  }
  EXPECT_EQ(read_file(victim).value(), "keep me");
  EXPECT_FALSE(fs::exists(root() / "missing"));
}

TEST_F(FileCopyTest, AFailedCopyLeavesTheTargetAndNamesBoth) {
  const fs::path target = root() / "copy";
  ASSERT_TRUE(write_file(target, "old"));
  auto copied =
      copy_file_atomic_via(root() / "absent", target, root() / "copy.tmp", CopyDurability::flushed);
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error().message(),
            "copy " + (root() / "absent").string() + " to " + target.string());
  EXPECT_EQ(read_file(target).value(), "old");
  EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "copy.tmp")));
}

// A copy cut short by a full disk (here a file-size limit, which fails the write the same way)
// leaves the target as it was and no temporary file behind.
TEST_F(FileCopyTest, ACopyCutShortLeavesTheTargetWhole) {
  const fs::path source = root() / "program";
  const fs::path target = root() / "copy";
  ASSERT_TRUE(write_file(source, std::string(1 << 20, 'x')));
  ASSERT_TRUE(write_file(target, "old"));
  const std::optional<bool> refused = testing::outcome_under_file_size_limit(4096, [&] {
    return !copy_file_atomic_via(source, target, root() / "copy.tmp", CopyDurability::flushed);
  });
  EXPECT_EQ(refused, true);
  EXPECT_EQ(read_file(target).value(), "old");
  EXPECT_FALSE(fs::exists(fs::symlink_status(root() / "copy.tmp")));
}

}  // namespace
}  // namespace varmello::base
