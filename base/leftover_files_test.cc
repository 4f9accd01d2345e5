/*
 * Tests the sweep against real files and locks in a sandbox folder. One test checks which names
 * count as temporary, one checks that locked, non-matching and non-regular entries survive, and
 * the last runs a cleaner thread against working atomic writers.
 */
#include "base/leftover_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "base/file_io.h"
#include "base/ids.h"
#include "base/sandbox_test_support.h"
#include "base/syscall.h"

namespace varmello::base {
namespace {

namespace fs = std::filesystem;

class LeftoverFilesTest : public base::testing::SandboxedTest {
 protected:
  fs::path put(std::string_view name) {
    fs::path path = root() / std::string(name);
    EXPECT_TRUE(write_file(path, "x"));
    return path;
  }
};

TEST(AtomicWriteTemporaryName, TellsTheWritersTemporaryFilesFromOthers) {
  struct Case {
    std::string_view name;
    bool temporary;
  };
  // Two shapes pass: a dot, 16 lowercase hex digits and .tmp after the file's name, or a name
  // ending in .json.tmp with something before it. The refused names come close: capital digits, 15
  // digits, no dot before the digits, nothing before .json.tmp, or a further suffix.
  const Case cases[] = {
      {"registry.json.0123456789abcdef.tmp", true},
      {"vurad-profile.json.fedcba9876543210.tmp", true},
      {"default.json.tmp", true},
      {"state.json.tmp", true},
      {".json.tmp", false},
      {"registry.json", false},
      {"notes.tmp", false},
      {"registry.json.0123456789ABCDEF.tmp", false},
      {"registry.json.0123456789abcde.tmp", false},
      {"registry.json0123456789abcdef.tmp", false},
      {"x.0123456789abcdef.tmp.bak", false},
  };
  for (const auto& [name, temporary] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(is_atomic_write_temporary_name(name), temporary);
  }
}

TEST_F(LeftoverFilesTest, RemovesOnlyUnlockedMatchingFiles) {
  fs::path left = put("registry.json.0123456789abcdef.tmp");
  fs::path held = put("vurad-profile.json.tmp");
  fs::path other = put("registry.json");
  // The folder's name matches, so only the check for a regular file keeps it.
  fs::create_directory(root() / "folder.json.tmp");
  auto holder = sys::open(held, O_RDONLY);
  ASSERT_TRUE(holder);
  // An flock lock belongs to the open file description, so this one also shuts out the sweep's own
  // descriptor for the same file, although both are in one process.
  ASSERT_TRUE(sys::flock(holder->get(), LOCK_EX));

  EXPECT_EQ(remove_unlocked_files(root(), is_atomic_write_temporary_name), 1u);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::is_directory(root() / "folder.json.tmp"));

  // The writer dies: its lock goes with it.
  ASSERT_TRUE(sys::close(std::move(*holder)));
  EXPECT_EQ(remove_unlocked_files(root(), is_atomic_write_temporary_name), 1u);
  EXPECT_FALSE(fs::exists(held));
  // A folder that does not exist counts as nothing removed, not as a failure.
  EXPECT_EQ(remove_unlocked_files(root() / "missing", is_atomic_write_temporary_name), 0u);
}

// A cleaner running while the atomic writers work never takes their files: every write lands.
TEST_F(LeftoverFilesTest, ACleanerNeverBreaksAWriteInProgress) {
  fs::path unique_target = root() / "registry.json";
  fs::path named_target = root() / "default.json";
  std::atomic<bool> done = false;
  // The cleaner sweeps without a pause and uses locals of the test by reference, so it must be
  // joined before they go.
  std::thread cleaner([&] {
    while (!done.load()) (void)remove_unlocked_files(root(), is_atomic_write_temporary_name);
  });
  std::string body(64 * 1024, 'r');
  int failures = 0;
  for (int round = 0; round < 400; ++round) {
    if (!write_file_atomic(unique_target, body)) ++failures;
    // This writer reuses one fixed temporary name in each round, so the cleaner can open one
    // round's file and find the next round's under the same name, the case names_open_file is
    // there for.
    if (!write_file_atomic_via(named_target, root() / "default.json.tmp", body)) ++failures;
  }
  // Set before the join, or the cleaner would never leave its loop.
  done = true;
  cleaner.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(read_file(unique_target).value(), body);
  EXPECT_EQ(read_file(named_target).value(), body);
}

}  // namespace
}  // namespace varmello::base
