#include "base/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "base/file_size_limit_test_support.h"
#include "base/ids.h"
#include "base/sandbox_test_support.h"
#include "base/syscall.h"

namespace varmello::base {
namespace {

namespace fs = std::filesystem;

class FileIoTest : public base::testing::SandboxedTest {
 protected:
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  mode_t permissions(const fs::path& path) const { return sys::stat(path).value().st_mode & 0777; }
};

TEST_F(FileIoTest, AtomicWriteCreatesAndReplacesLeavingNoTemporary) {
  fs::path target = root() / "state.json";
  ASSERT_TRUE(write_file_atomic(target, "first"));
  EXPECT_EQ(read_file(target).value(), "first");
  ASSERT_TRUE(write_file_atomic(target, std::string(100'000, 'x')));
  EXPECT_EQ(read_file(target).value(), std::string(100'000, 'x'));
  ASSERT_TRUE(write_file_atomic(target, ""));
  EXPECT_EQ(read_file(target).value(), "");
  EXPECT_EQ(entries(), std::vector<std::string>{"state.json"});
}

// A name may have 255 bytes, and the temporary sibling adds 21 to it: a long name (80 CJK
// characters are 240 bytes) is still written, made and replaced, with no sibling left beside it.
TEST_F(FileIoTest, AtomicWriteOfANameNearTheLongestAFolderTakes) {
  const std::string cjk = "\xE6\x96\x87";  // one character of three bytes
  std::string three_byte_names;
  for (int i = 0; i < 83; ++i) three_byte_names += cjk;  // 249 bytes
  const std::vector<std::string> names = {std::string(234, 'a'), std::string(235, 'b'),
                                          std::string(251, 'c') + ".txt", three_byte_names + ".md"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    fs::path target = root() / name;
    auto created = write_file_atomic(target, "first");
    ASSERT_TRUE(created) << created.error();
    auto replaced = write_file_atomic(target, "second");
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(read_file(target).value(), "second");
    EXPECT_EQ(entries(), std::vector<std::string>{name});
    fs::remove(target);
  }
}

TEST_F(FileIoTest, PrivateModeIsOwnerOnlyEvenOverAnOpenFile) {
  fs::path target = root() / "device.key";
  ASSERT_TRUE(write_file_atomic(target, "secret", FileMode::private_0600));
  EXPECT_EQ(permissions(target), 0600u);

  // A fixed temporary name that already exists with a wide mode is narrowed before writing.
  fs::path temporary = fs::path(target).replace_extension("key.tmp");
  ASSERT_TRUE(write_file(temporary, "stale"));
  fs::permissions(temporary, fs::perms::all);
  ASSERT_TRUE(write_file_atomic_via(target, temporary, "new secret", FileMode::private_0600));
  EXPECT_EQ(permissions(target), 0600u);
  EXPECT_EQ(read_file(target).value(), "new secret");
  EXPECT_FALSE(fs::exists(temporary));
}

TEST_F(FileIoTest, ALinkAtTheTemporaryNameIsReplacedNotWrittenThrough) {
  fs::path victim = root() / "victim.txt";
  ASSERT_TRUE(write_file(victim, "keep me"));
  const mode_t victim_mode = permissions(victim);
  fs::path target = root() / "prefs.json";
  fs::path temporary = root() / "prefs.json.tmp";
  for (const fs::path& pointed : {victim, root() / "missing.txt"}) {
    SCOPED_TRACE(pointed.string());
    fs::create_symlink(pointed, temporary);
    ASSERT_TRUE(write_file_atomic_via(target, temporary, "{}", FileMode::private_0600));
    EXPECT_EQ(read_file(target).value(), "{}");
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
  }
  EXPECT_EQ(read_file(victim).value(), "keep me");
  EXPECT_EQ(permissions(victim), victim_mode);
  EXPECT_FALSE(fs::exists(root() / "missing.txt"));
}

// In a shared folder anyone may make the fixed temporary name first: a pipe (whose open would
// block for ever) or a file of another user (who would read what is written and own the target
// it is renamed to). Either is removed, and the target is a file of the writer's own.
TEST_F(FileIoTest, AnotherUsersFileOrAPipeAtTheTemporaryNameIsReplacedNotWrittenInto) {
  const fs::path target = root() / "report.txt";
  const fs::path temporary = root() / "report.qvopen.tmp";
  enum class Planted { pipe, other_users_file };
  for (Planted planted : {Planted::other_users_file, Planted::pipe}) {
    SCOPED_TRACE(planted == Planted::pipe ? "pipe" : "another user's file");
    UniqueFd kept;
    if (planted == Planted::pipe) {
      ASSERT_EQ(::mkfifo(temporary.c_str(), 0666), 0);
    } else {
      ASSERT_TRUE(write_file(temporary, ""));
      fs::permissions(temporary, fs::perms::all);
      if (::chown(temporary.c_str(), 65534, 65534) != 0) {
        fs::remove(temporary);  // giving a file to another user needs root
        continue;
      }
      kept = sys::open(temporary, O_RDONLY).value();
    }
    ASSERT_TRUE(write_file_atomic_via(target, temporary, "decrypted text"));
    EXPECT_EQ(read_file(target).value(), "decrypted text");
    const struct stat written = sys::lstat(target).value();
    EXPECT_TRUE(S_ISREG(written.st_mode));
    EXPECT_EQ(written.st_uid, ::geteuid());
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));
    if (kept) {
      EXPECT_EQ(sys::fstat(kept.get()).value().st_size, 0);
    }
  }
}

// Writers that share one fixed temporary name (a marker refreshed by a background loop and by a
// request at once, say) each replace the target whole: one writer never empties or cuts the
// temporary file another is about to rename.
TEST_F(FileIoTest, WritersSharingATemporaryNameEachLandWhole) {
  const fs::path target = root() / "node.json";
  const fs::path temporary = root() / "node.json.tmp";
  const std::vector<std::string> bodies = {std::string(200'000, 'a'), std::string(3, 'b'),
                                           std::string(70'000, 'c'), std::string(1, 'd')};
  std::vector<int> failures(bodies.size(), 0);
  std::vector<std::thread> writers;
  for (std::size_t w = 0; w < bodies.size(); ++w) {
    writers.emplace_back([&, w] {
      for (int round = 0; round < 150; ++round) {
        if (!write_file_atomic_via(target, temporary, bodies[w])) ++failures[w];
      }
    });
  }
  std::vector<std::string> seen_broken;
  std::atomic<bool> done = false;
  std::thread reader([&] {
    while (!done.load()) {
      auto text = read_file(target);
      if (!text) continue;
      if (std::find(bodies.begin(), bodies.end(), *text) == bodies.end() &&
          seen_broken.size() < 3) {
        seen_broken.push_back(text->substr(0, 8) + "... (" + std::to_string(text->size()) + ")");
      }
    }
  });
  for (auto& writer : writers) writer.join();
  done = true;
  reader.join();
  for (int count : failures) EXPECT_EQ(count, 0);
  EXPECT_EQ(seen_broken, std::vector<std::string>{});
  const std::string last = read_file(target).value();
  EXPECT_NE(std::find(bodies.begin(), bodies.end(), last), bodies.end()) << last.size();
}

TEST_F(FileIoTest, FailedRenameRemovesTheTemporaryAndNamesTheTarget) {
  // A directory in the way makes the rename fail after the temporary file was written.
  fs::path target = root() / "settings.json";
  fs::create_directory(target);
  fs::create_directory(target / "child");
  auto written = write_file_atomic(target, "{}");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "write " + target.string());
  ASSERT_NE(written.error().cause(), nullptr);
  EXPECT_NE(written.error().to_string().find("(os error"), std::string::npos) << written.error();
  EXPECT_EQ(entries(), std::vector<std::string>{"settings.json"});
}

TEST_F(FileIoTest, WriteIntoMissingDirectoryIsNotFound) {
  fs::path target = root() / "missing" / "a.json";
  auto written = write_file_atomic(target, "{}");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind(), ErrorKind::not_found);
  EXPECT_EQ(written.error().message(), "write " + target.string());
}

TEST_F(FileIoTest, ReadErrorsNameThePathWithTheSystemText) {
  fs::path missing = root() / "nope.txt";
  auto read = read_file(missing);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind(), ErrorKind::not_found);
  EXPECT_EQ(read.error().to_string(),
            "read " + missing.string() + ": No such file or directory (os error 2)");

  auto directory_read = read_file(root());
  ASSERT_FALSE(directory_read);
  EXPECT_EQ(directory_read.error().to_string(),
            "read " + root().string() + ": Is a directory (os error 21)");
}

TEST_F(FileIoTest, ReadLimitedRefusesLongerFiles) {
  fs::path path = root() / "data.bin";
  ASSERT_TRUE(write_file(path, std::string(1000, 'a')));
  EXPECT_EQ(read_file_limited(path, 1000).value().size(), 1000u);
  auto too_long = read_file_limited(path, 999);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().kind(), ErrorKind::invalid_input);
  EXPECT_EQ(too_long.error().message(),
            "file too large: " + path.string() + " (more than 999 bytes)");
}

// A replacement keeps the permissions the file had: one the user narrowed (a settings file with
// a password made owner-only) must not come back readable by everyone after the next save, nor
// take the mode of a stale temporary file found at a fixed name. It gains none a new file would
// not have. Key files stay owner-only.
TEST_F(FileIoTest, ReplacementKeepsTheTargetsMode) {
  const mode_t umask_now = ::umask(022);
  ::umask(umask_now);
  ASSERT_EQ(umask_now & 0644, 0u) << "the cases assume a umask that leaves 0644";
  struct Case {
    mode_t before;
    FileMode mode;
    bool fixed_temporary;
    mode_t after;
  } cases[] = {
      {0600, FileMode::normal, false, 0600},
      {0640, FileMode::normal, false, 0640},
      {0600, FileMode::normal, true, 0600},
      {0644, FileMode::private_0600, false, 0600},
      {0644, FileMode::private_0600, true, 0600},
      {0666 & ~umask_now, FileMode::normal, false, 0666 & ~umask_now},
      {0777, FileMode::normal, false, 0777 & ~umask_now & 0666},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + (c.fixed_temporary ? " via" : ""));
    const fs::path target = root() / "settings.json";
    const fs::path temporary = root() / "settings.json.tmp";
    ASSERT_TRUE(write_file(target, "old"));
    ASSERT_EQ(::chmod(target.c_str(), c.before), 0);
    if (c.fixed_temporary) {
      ASSERT_TRUE(write_file(temporary, "stale"));
      ASSERT_EQ(::chmod(temporary.c_str(), 0666), 0);
      ASSERT_TRUE(write_file_atomic_via(target, temporary, "new", c.mode));
    } else {
      ASSERT_TRUE(write_file_atomic(target, "new", c.mode));
    }
    EXPECT_EQ(read_file(target).value(), "new");
    EXPECT_EQ(permissions(target), c.after);
    EXPECT_EQ(entries(), std::vector<std::string>{"settings.json"});
  }
}

// A full disk (here a file-size limit, which fails the write the same way) part-way through the
// new content leaves the old file whole and no temporary file behind.
TEST_F(FileIoTest, AWriteCutShortLeavesTheOldFileWhole) {
  const fs::path target = root() / "state.json";
  ASSERT_TRUE(write_file(target, "old content"));
  const std::optional<bool> refused = base::testing::outcome_under_file_size_limit(4096, [&] {
    auto written = write_file_atomic(target, std::string(1 << 20, 'x'));
    return !written && written.error().message() == "write " + target.string();
  });
  EXPECT_EQ(refused, true);
  EXPECT_EQ(read_file(target).value(), "old content");
  EXPECT_EQ(entries(), std::vector<std::string>{"state.json"});
}

TEST_F(FileIoTest, ReadKeepsBinaryBytes) {
  fs::path path = root() / "binary";
  std::string bytes("\0\xff\n\r\0", 5);
  ASSERT_TRUE(write_file(path, bytes));
  EXPECT_EQ(read_file(path).value(), bytes);
}

}  // namespace
}  // namespace varmello::base
