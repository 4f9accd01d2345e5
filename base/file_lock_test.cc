#include "base/file_lock.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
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
