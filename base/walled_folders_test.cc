#include "base/walled_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/mount_namespace_test_support.h"
#include "base/path_within.h"
#include "base/sandbox_test_support.h"

namespace varmello::base {
namespace {

namespace fs = std::filesystem;
using testing::exit_code_with_mounts;
using testing::TempDir;

// A home folder holding the service's configuration folder and an API token file of its own.
struct Home {
  TempDir dir;
  fs::path home = fs::canonical(dir.path()) / "home";
  fs::path config = home / ".config" / "quendrial";
  fs::path token = home / "scripts" / "api-token";
  Home() {
    fs::create_directories(config / "vault");
    fs::create_directories(home / "Documents");
    fs::create_directories(token.parent_path());
    std::ofstream(config / "vault" / "catalog.db") << "catalog";
    std::ofstream(token) << "token";
    std::ofstream(home / "scripts" / "api-token2") << "the user's";
    std::ofstream(home / "mine.txt") << "mine";
  }
  WalledFolders wall() const { return WalledFolders({config, token}); }
};

TEST(WalledFoldersTest, JudgesByPathWhatIsInsideAndWhatHoldsTheFolders) {
  const Home fixture;
  const WalledFolders wall = fixture.wall();
  const fs::path& home = fixture.home;
  const struct {
    fs::path path;
    bool holds, touches;
  } cases[] = {
      {fixture.config, true, true},
      {fixture.config / "vault" / "catalog.db", true, true},
      {fixture.config / "not-yet" / "new.db", true, true},
      {fixture.token, true, true},
      {home / ".config", false, true},
      {home, false, true},
      {"/", false, true},
      {home / ".config" / "quendrial2", false, false},
      {home / "scripts" / "api-token2", false, false},
      {home / "Documents", false, false},
      {home / "mine.txt", false, false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.path);
    EXPECT_EQ(wall.holds(test.path), test.holds);
    EXPECT_EQ(wall.touches(test.path), test.touches);
    // Asked again, with the clean folders remembered, the answer stays.
    EXPECT_EQ(wall.holds(test.path), test.holds);
  }
  EXPECT_FALSE(WalledFolders().holds(fixture.config));
  EXPECT_FALSE(WalledFolders().touches("/"));
}

// The wall as every caller uses it: a folder given in any written form, and a path judged by its
// canonical form, whatever road it takes to the service's files.
TEST(WalledFoldersTest, JudgesTheCanonicalFormOfEveryRoadToTheFolders) {
  const Home fixture;
  const fs::path& home = fixture.home;
  fs::create_symlink(fixture.config, home / "Documents" / "settings-link");
  fs::create_symlink(fixture.config / "new.json", home / "Documents" / "dangling");
  fs::create_directories(home / ".config" / "Quendrial");
  const WalledFolders wall({home / "." / ".config//quendrial/vault/../", fixture.token});
  const struct {
    fs::path path;
    bool holds;
  } cases[] = {
      {home / "Documents/../.config/quendrial/vault/catalog.db", true},
      {home / ".config//quendrial/./vault/", true},
      {fs::path("/proc/self/root") / home.relative_path() / ".config/quendrial", true},
      {home / "Documents/settings-link/vault/catalog.db", true},
      {home / "Documents/missing/../settings-link/x", true},
      {home / "Documents/dangling", true},
      {home / "scripts/./api-token", true},
      {home / ".config/Quendrial", false},
      {home / ".config/quendrial2", false},
      {home / "Documents/missing/../x", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.path);
    EXPECT_EQ(wall.holds(canonical_or_normal(test.path)), test.holds);
  }
}

// A second name of the token file (a hard link) is the same file on the disk.
TEST(WalledFoldersTest, KnowsAFileOfTheWallUnderAnotherNameByItsIdentity) {
  const Home fixture;
  const fs::path other = fixture.home / "Documents" / "copy-of-token";
  fs::create_hard_link(fixture.token, other);
  const WalledFolders wall = fixture.wall();
  EXPECT_TRUE(wall.holds(other));
  struct stat info {};
  ASSERT_EQ(::stat(other.c_str(), &info), 0);
  EXPECT_TRUE(wall.is_walled(info));
  ASSERT_EQ(::stat((fixture.home / "mine.txt").c_str(), &info), 0);
  EXPECT_FALSE(wall.is_walled(info));
}

// A hard link made outside the folders to a file inside them is that file under another name;
// a file of the user's with several names of its own, or with one, is not.
TEST(WalledFoldersTest, KnowsAHardLinkToAFileInsideTheFolders) {
  const Home fixture;
  const fs::path documents = fixture.home / "Documents";
  fs::create_hard_link(fixture.config / "vault" / "catalog.db", documents / "notes.bin");
  fs::create_hard_link(fixture.token, documents / "token-again");
  std::ofstream(documents / "mine.txt") << "mine";
  fs::create_hard_link(documents / "mine.txt", documents / "mine-again.txt");
  const WalledFolders wall = fixture.wall();
  const struct {
    fs::path path;
    bool walled;
  } cases[] = {
      {documents / "notes.bin", true},    {documents / "token-again", true},
      {documents / "mine.txt", false},    {documents / "mine-again.txt", false},
      {fixture.home / "mine.txt", false},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.path);
    struct stat info {};
    ASSERT_EQ(::stat(test.path.c_str(), &info), 0);
    EXPECT_EQ(wall.is_another_name_of_walled_file(info), test.walled);
  }
  // A folder is never one (it has no second name), and without folders nothing is walled.
  struct stat folder {};
  ASSERT_EQ(::stat(documents.c_str(), &folder), 0);
  EXPECT_FALSE(wall.is_another_name_of_walled_file(folder));
  struct stat linked {};
  ASSERT_EQ(::stat((documents / "notes.bin").c_str(), &linked), 0);
  EXPECT_FALSE(WalledFolders().is_another_name_of_walled_file(linked));
}

// The home folder mounted a second time (a bind mount, an ostree system's "/sysroot", a btrfs
// volume mounted whole) shows the service's files under a canonical path no folder path
// matches; "/" mounted again holds everything.
TEST(WalledFoldersTest, KnowsTheFoldersUnderASecondMountOfTheFolderThatHoldsThem) {
  const Home fixture;
  const fs::path alias = fs::canonical(fixture.dir.path()) / "alias";
  const fs::path root_again = fs::canonical(fixture.dir.path()) / "root-again";
  fs::create_directories(alias);
  fs::create_directories(root_again);
  const WalledFolders wall = fixture.wall();
  // 0 as expected; 2: a file or folder of the service passed; 3: a folder that holds them was
  // not known for one; 4: a file of the user's was refused.
  auto code = exit_code_with_mounts({{fixture.home, alias}, {"/", root_again, true}}, [&] {
    const fs::path config = alias / ".config" / "quendrial";
    for (const fs::path& own : {config, config / "vault", config / "vault" / "catalog.db",
                                config / "vault" / "new.db", alias / "scripts" / "api-token"}) {
      if (!wall.holds(own) || !wall.touches(own)) return 2;
    }
    struct stat info {};
    if (::stat(config.c_str(), &info) != 0 || !wall.is_walled(info)) return 2;
    // The second mount of the home folder holds them; "/" again holds everything.
    for (const fs::path& holder : {alias, alias / ".config", root_again}) {
      if (wall.holds(holder) || !wall.touches(holder)) return 3;
    }
    for (const fs::path& mine : {alias / "mine.txt", alias / "Documents",
                                 alias / "scripts" / "api-token2", alias / ".config" / "other"}) {
      if (wall.holds(mine) || wall.touches(mine)) return 4;
    }
    return 0;
  });
  if (!code) GTEST_SKIP() << "no user and mount namespace here";
  EXPECT_EQ(*code, 0);
}

}  // namespace
}  // namespace varmello::base
