#include "sync/config/engine_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/sandbox_test_support.h"
#include "sync/config/settings_dir.h"

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;

class SettingsFolderLockTest : public base::testing::SandboxedTest {};

TEST_F(SettingsFolderLockTest, AMissingFolderIsMadeOwnerOnlyAndTheLockNamesThisProcess) {
  const fs::path folder = root() / "home" / ".config" / "varmello";
  auto lock = lock_engine_settings_dir(folder);
  ASSERT_TRUE(lock) << lock.error().to_string();
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(base::FileLock::recorded_holder(folder / kEngineLockFileName), ::getpid());
}

// A second taker is refused with the holder's process when it recorded one, without it when it
// did not; the refusal takes nothing from the holder, and the folder is free once it lets go.
TEST_F(SettingsFolderLockTest, ASecondTakerIsRefusedInTheSystemsOwnWords) {
  const fs::path folder = root() / "settings";
  const std::string tail =
      " futtatja a mappaszinkronizálást ezen a beállítási mappán: " + folder.string();
  struct Case {
    bool recorded;
    std::string message;
  };
  for (const Case& c :
       {Case{true, "Egy másik program (folyamat " + std::to_string(::getpid()) + ")" + tail},
        Case{false, "Egy másik program" + tail}}) {
    SCOPED_TRACE(c.message);
    std::optional<base::FileLock> holder;
    if (c.recorded) {
      auto taken = lock_engine_settings_dir(folder);
      ASSERT_TRUE(taken) << taken.error().to_string();
      holder.emplace(std::move(*taken));
    } else {
      // A holder that records no id (it is just writing it, or an older program).
      std::ofstream(folder / kEngineLockFileName, std::ios::trunc).close();
      auto taken = base::FileLock::try_lock(folder / kEngineLockFileName);
      ASSERT_TRUE(taken) << taken.error().to_string();
      holder.emplace(std::move(*taken));
    }
    auto refused = lock_engine_settings_dir(folder);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), base::ErrorKind::conflict);
    EXPECT_EQ(refused.error().to_string(), c.message);
    holder.reset();
    auto free = lock_engine_settings_dir(folder);
    EXPECT_TRUE(free) << free.error().to_string();
  }
}

// A folder any user may fill (world-writable, no sticky bit) is not the user's settings: another
// user could plant a lock there and hold sync back, or settings of their own.
TEST_F(SettingsFolderLockTest, AFolderAnyUserMayFillIsRefused) {
  const fs::path folder = root() / "open";
  fs::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
  auto refused = lock_engine_settings_dir(folder);
  ASSERT_FALSE(refused);
  EXPECT_FALSE(fs::exists(folder / kEngineLockFileName));
}

}  // namespace
}  // namespace varmello::sync
