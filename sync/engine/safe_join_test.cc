#include "sync/engine/safe_join.h"

#include <gtest/gtest.h>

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
