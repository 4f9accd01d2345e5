#include "base/file_lock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/ids.h"
#include "base/sandbox_test_support.h"

namespace varmello::base {
namespace {

namespace fs = std::filesystem;

class FileLockTest : public base::testing::SandboxedTest {};

TEST_F(FileLockTest, SecondHolderIsRefusedUntilTheFirstReleases) {
  const fs::path path = root() / "service.lock";
  std::optional<FileLock> first;
  {
    auto taken = FileLock::try_lock(path);
    ASSERT_TRUE(taken) << taken.error();
    first.emplace(std::move(*taken));
  }
  EXPECT_TRUE(fs::exists(path));

  auto refused = FileLock::try_lock(path);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::conflict);
  EXPECT_EQ(refused.error().message(), "lock " + path.string() + ": held by another process");

  first.reset();
  auto again = FileLock::try_lock(path);
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(fs::exists(path));  // the file stays for the next holder
}

TEST_F(FileLockTest, BlockingLockWaitsForTheHolder) {
  const fs::path path = root() / "service.lock";
  auto held = FileLock::try_lock(path);
  ASSERT_TRUE(held) << held.error();
  std::optional<FileLock> holder(std::move(*held));

  std::atomic<bool> acquired = false;
  std::thread waiter([&] {
    auto taken = FileLock::lock(path);
    acquired = taken.has_value();
  });
  // The waiter cannot get it while the lock is held; releasing lets it through.
  EXPECT_FALSE(acquired.load());
  holder.reset();
  waiter.join();
  EXPECT_TRUE(acquired.load());
}

// The recorded id is read back only as a whole line of digits: a file still being written, a
// file of other text or one that is missing names no process.
TEST_F(FileLockTest, TheRecordedHolderIsReadBackOnlyWhenWhole) {
  const fs::path path = root() / "service.lock";
  auto held = FileLock::try_lock(path);
  ASSERT_TRUE(held) << held.error();
  EXPECT_EQ(FileLock::recorded_holder(path), std::nullopt);
  ASSERT_TRUE(held->record_holder());
  EXPECT_EQ(FileLock::recorded_holder(path), ::getpid());

  // A longer id left by an earlier holder is replaced, not overwritten in part.
  std::ofstream(path, std::ios::trunc) << "123456789012\n";
  ASSERT_TRUE(held->record_holder());
  EXPECT_EQ(FileLock::recorded_holder(path), ::getpid());

  const std::vector<std::string> no_id = {"",        "12",   "\n",  "abc\n",
                                          "12 34\n", "-5\n", "0\n", "99999999999999999999\n"};
  for (const std::string& text : no_id) {
    SCOPED_TRACE(text);
    std::ofstream(path, std::ios::trunc) << text;
    EXPECT_EQ(FileLock::recorded_holder(path), std::nullopt);
  }
  EXPECT_EQ(FileLock::recorded_holder(root() / "missing.lock"), std::nullopt);
}

TEST_F(FileLockTest, UnopenablePathIsAnError) {
  auto failed = FileLock::try_lock(root() / "missing-dir" / "service.lock");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ErrorKind::not_found);
}

// A lock file's name that leads elsewhere (a symbolic link, a hard link) or is no regular file is
// refused with a text naming it, and the file it leads to keeps its text: no holder's id is written
// over it.
TEST_F(FileLockTest, OnlyTheLockFileItselfIsOpenedAndWritten) {
  const fs::path victim = root() / "notes.txt";
  std::ofstream(victim) << "keep me\n";
  fs::create_symlink(victim, root() / "linked.lock");
  fs::create_symlink(root() / "nowhere.txt", root() / "dangling.lock");
  fs::create_hard_link(victim, root() / "twin.lock");
  fs::create_directory(root() / "folder.lock");
  ASSERT_EQ(::mkfifo((root() / "pipe.lock").c_str(), 0600), 0);
  const std::pair<std::string, std::string> cases[] = {
      {"linked.lock", "A zárolófájl helyén szimbolikus link áll, nem követjük: "},
      {"dangling.lock", "A zárolófájl helyén szimbolikus link áll, nem követjük: "},
      {"twin.lock", "A zárolófájlnak más neve is van (hard link), nem írható felül: "},
      {"pipe.lock", "A zárolófájl nem közönséges fájl: "},
  };
  auto refusal = [](std::optional<pid_t>) { return std::string("held"); };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    const fs::path path = root() / name;
    auto refused = FileLock::try_lock(path);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::invalid_input);
    EXPECT_TRUE(refused.error().message().starts_with(text + path.string()))
        << refused.error().message();
    EXPECT_FALSE(FileLock::lock(path));
    auto named = FileLock::take_naming_holder(path, refusal, "cannot take it");
    ASSERT_FALSE(named);
    EXPECT_EQ(named.error().message(), "cannot take it");
    ASSERT_NE(named.error().cause(), nullptr);
    EXPECT_TRUE(named.error().cause()->message().starts_with(text)) << named.error();
    EXPECT_EQ(FileLock::recorded_holder(path), std::nullopt);
  }
  EXPECT_FALSE(FileLock::try_lock(root() / "folder.lock"));
  EXPECT_FALSE(fs::exists(root() / "nowhere.txt"));
  std::ifstream in(victim);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me\n");
}

// The taker records its id; a second taker's refusal is made from that id, and a lock that
// cannot be taken at all keeps the system's error as its cause.
TEST_F(FileLockTest, TakingNamingTheHolderRecordsItAndNamesItInTheRefusal) {
  const fs::path path = root() / "named.lock";
  auto refusal = [](std::optional<pid_t> holder) {
    return "held by " + (holder ? std::to_string(*holder) : std::string("nobody named"));
  };
  auto taken = FileLock::take_naming_holder(path, refusal, "cannot take it");
  ASSERT_TRUE(taken) << taken.error();
  EXPECT_EQ(FileLock::recorded_holder(path), ::getpid());

  auto refused = FileLock::take_naming_holder(path, refusal, "cannot take it");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::conflict);
  EXPECT_EQ(refused.error().to_string(), "held by " + std::to_string(::getpid()));

  auto failed = FileLock::take_naming_holder(root() / "missing-dir" / "named.lock", refusal,
                                             "cannot take it");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ErrorKind::not_found);
  EXPECT_EQ(failed.error().message(), "cannot take it");
}

}  // namespace
}  // namespace varmello::base
