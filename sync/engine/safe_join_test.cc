#include "sync/engine/safe_join.h"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>

#include "sync/engine/engine_test_support.h"

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;

class FolderJoinerTest : public test_support::EngineSandboxTest {
 protected:
  fs::path folder() const { return root() / "folder"; }
  void SetUp() override {
    EngineSandboxTest::SetUp();
    fs::create_directories(folder());
  }
};

// Every path gets the answer safe_join gives it, refusals and their texts included, whether the
// folders on the way are looked at once or listed.
TEST_F(FolderJoinerTest, AnswersAsSafeJoinDoes) {
  fs::create_directories(folder() / "real" / "deep");
  fs::create_directories(folder() / "fresh");
  write(folder() / "real" / "there.txt", "t");
  write(folder() / "fresh" / "there.txt", "t");
  fs::create_directory_symlink("/etc", folder() / "out");
  fs::create_symlink("/etc/passwd", folder() / "real" / "pw");
  fs::create_symlink("/etc/passwd", folder() / "fresh" / "pw");
  fs::create_directory_symlink("/etc", folder() / "fresh" / "out");
  write(folder() / "plain", "a file where a folder is asked for");
  const char* paths[] = {"real/there.txt",
                         "real/missing.txt",
                         "real/deep/missing/x",
                         "real/pw",
                         "out",
                         "out/passwd",
                         "out/new/file",
                         "fresh/there.txt",
                         "fresh/new.txt",
                         "fresh/pw",
                         "fresh/out/passwd",
                         "plain",
                         "plain/below",
                         "new/a/b",
                         "a/../b",
                         "/etc/passwd",
                         "./a",
                         "",
                         ".varmello-trash/x",
                         "a//real/./x"};
  for (bool listed : {false, true}) {
    FolderJoiner joiner(folder());
    if (listed) joiner.mark_fresh("fresh");
    for (int pass = 0; pass < 2; ++pass) {  // the second pass answers from what it remembers
      for (const char* path : paths) {
        SCOPED_TRACE(std::string(path) + (listed ? " listed" : "") + " pass " +
                     std::to_string(pass));
        auto expected = safe_join(folder(), path);
        auto joined = joiner.join(path);
        ASSERT_EQ(joined.has_value(), expected.has_value());
        if (!expected) {
          EXPECT_EQ(joined.error().message(), expected.error().message());
          continue;
        }
        EXPECT_EQ(joined->path, *expected);
        EXPECT_EQ(joined->status.has_value(), fs::exists(fs::symlink_status(*expected)));
      }
    }
  }
}

// A peer's record may name any path. One deeper than the system opens was walked folder by folder,
// each folder's look remembering every folder above it: 100,000 components (200 KB) took
// gigabytes and ran the stack out. Such a path is refused before any folder is looked at, in a
// child process whose memory is bounded so that the walk would end it.
TEST_F(FolderJoinerTest, RefusesAPathLongerThanTheSystemOpens) {
  std::string deep;
  for (int i = 0; i < 100'000; ++i) deep += "a/";
  deep += "f";
  const auto join_in_bounded_memory = [&] {
#ifndef __SANITIZE_ADDRESS__
    const rlimit memory{std::size_t{2} << 30, std::size_t{2} << 30};
    ::setrlimit(RLIMIT_AS, &memory);
#endif
    FolderJoiner joiner(folder());
    auto joined = joiner.join(deep);
    auto safe = safe_join(folder(), deep);
    ::_exit(!joined && !safe && joined.error().message() == safe.error().message() ? 0 : 1);
  };
  EXPECT_EXIT(join_in_bounded_memory(), ::testing::ExitedWithCode(0), "");

  // The longest path the system takes still joins; one byte more is refused, with its length.
  const std::string longest = std::string(PATH_MAX - 2, 'b') + "/c";
  ASSERT_EQ(longest.size(), std::size_t{PATH_MAX});
  const std::string fits = longest.substr(1);
  FolderJoiner joiner(folder());
  auto joined = joiner.join(fits);
  ASSERT_TRUE(joined.has_value()) << joined.error();
  EXPECT_EQ(joined->path, folder() / fits);
  EXPECT_TRUE(safe_join(folder(), fits).has_value());
  auto refused = joiner.join(longest);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "Relative path too long (4096 bytes, at most 4095)");
  EXPECT_FALSE(safe_join(folder(), longest).has_value());
}

// The status is the file's own: what the pull phase compares with its record.
TEST_F(FolderJoinerTest, GivesTheStatusOfWhatIsThere) {
  write(folder() / "fresh" / "five.txt", "12345");
  fs::create_directories(folder() / "fresh" / "sub");
  FolderJoiner joiner(folder());
  joiner.mark_fresh("fresh");
  auto file = joiner.join("fresh/five.txt");
  ASSERT_TRUE(file) << file.error();
  ASSERT_TRUE(file->status);
  EXPECT_TRUE(S_ISREG(file->status->st_mode));
  EXPECT_EQ(file->status->st_size, 5);
  auto sub = joiner.join("fresh/sub");
  ASSERT_TRUE(sub && sub->status);
  EXPECT_TRUE(S_ISDIR(sub->status->st_mode));
}

}  // namespace
}  // namespace varmello::sync
