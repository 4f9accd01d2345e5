// The LAN bridge's file wall on its own: the locations a session may read, judged with every
// link on the way resolved, and the service's own files refused under any path that leads there.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/file_io.h"
#include "base/mount_namespace_test_support.h"
#include "base/sandbox_test_support.h"
#include "base/walled_folders.h"
#include "core/vfs_uri.h"
#include "daemon/lan_bridge/lan_bridge_config.h"
#include "daemon/lan_bridge/lan_bridge_file_wall.h"
#include "vfs/volumes.h"

namespace varmello::daemon {
namespace {

namespace fs = std::filesystem;
using base::testing::exit_code_with_mounts;
using varmello::base::testing::TempDir;

// The same folder can be mounted a second time elsewhere (a bind mount, an ostree system's
// "/sysroot", a btrfs volume mounted whole): the service's files are reached there under another
// canonical path, and the wall still knows them for the service's own.
TEST(LanBridgeFileWallTest, TheServicesFilesStayWalledUnderASecondMountOfTheirFolder) {
  TempDir dir;
  const fs::path home = dir.path() / "home";
  const fs::path config = home / ".config" / "quendrial";
  const fs::path alias = dir.path() / "alias";
  fs::create_directories(config / "vault");
  fs::create_directories(alias);
  ASSERT_TRUE(base::write_file(config / "vault" / kLanBridgeFileName, R"({"pin":"123456"})"));
  ASSERT_TRUE(base::write_file(home / "mine.txt", "mine"));
  const BridgeFileWall wall{.locations = {{"Alias", fs::canonical(alias)}},
                            .service_folders = base::WalledFolders({fs::canonical(config)})};

  // 0 as expected; 2: the user's own file was refused; 3: a file of the service passed.
  auto code = exit_code_with_mounts({{home, alias}}, [&] {
    if (!vet_bridge_location(wall, core::VfsUri::local(alias / "mine.txt").canonical())) return 2;
    for (const fs::path& own : {alias / ".config" / "quendrial" / "vault" / kLanBridgeFileName,
                                alias / ".config" / "quendrial" / "vault",
                                alias / ".config" / "quendrial" / "vault" / "new.db"}) {
      auto verdict = vet_bridge_location(wall, core::VfsUri::local(own).canonical());
      if (verdict || verdict.error().message() != kServiceFilesRefusedText) return 3;
    }
    return 0;
  });
  if (!code) GTEST_SKIP() << "no user and mount namespace here";
  EXPECT_EQ(*code, 0);
}

// A ".." behind a folder that does not exist steps back onto names that were never resolved: a
// link there that leads out of the location must still be followed before the path is judged,
// since the kernel follows it when the route opens the judged path.
TEST(LanBridgeFileWallTest, ALinkReachedThroughAMissingFolderIsFollowedBeforeTheJudgement) {
  TempDir dir;
  const fs::path home = dir.path() / "home";
  const fs::path config = home / ".config" / "quendrial";
  const fs::path outside = dir.path() / "outside";
  fs::create_directories(config / "vault");
  fs::create_directories(home / "Documents" / "Music");
  fs::create_directories(outside);
  ASSERT_TRUE(base::write_file(config / "vault" / "catalog.db", "db"));
  ASSERT_TRUE(base::write_file(home / "Documents" / "hello.txt", "hello"));
  ASSERT_TRUE(base::write_file(outside / "note.txt", "outside"));
  fs::create_directory_symlink(outside, home / "out");
  fs::create_directory_symlink("/", home / "system");
  fs::create_directory_symlink(config, home / "service-config");
  fs::create_directory_symlink(home / "Documents" / "Music", home / "music");
  const fs::path canonical_home = fs::canonical(home);
  const BridgeFileWall wall{.locations = {{"Home", canonical_home}},
                            .service_folders = base::WalledFolders({fs::canonical(config)})};

  struct Case {
    fs::path path;
    std::string_view error;  // "" for a location that passes
    fs::path handed_on;      // what the route then receives
  };
  const fs::path missing = home / "missing" / "..";
  const Case cases[] = {
      {missing / "out" / "note.txt", kOutsideLocationsText, {}},
      {missing / "system" / "etc" / "hostname", kOutsideLocationsText, {}},
      {missing / "missing" / ".." / "out" / "note.txt", kOutsideLocationsText, {}},
      {missing / "service-config" / "vault" / "catalog.db", kServiceFilesRefusedText, {}},
      {home / "out" / "note.txt", kOutsideLocationsText, {}},
      // Without a link on the way, or with one that stays in the location, the path passes as
      // the file it names.
      {missing / "Documents" / "hello.txt", "", canonical_home / "Documents" / "hello.txt"},
      {missing / "music" / "song.mp3", "", canonical_home / "Documents" / "Music" / "song.mp3"},
      {home / "Documents" / "new.txt", "", canonical_home / "Documents" / "new.txt"},
  };
  for (const auto& [path, error, handed_on] : cases) {
    SCOPED_TRACE(path.string());
    auto verdict = vet_bridge_location(wall, core::VfsUri::local(path).canonical());
    if (error.empty()) {
      ASSERT_TRUE(verdict) << verdict.error().message();
      EXPECT_EQ(verdict->uri, core::VfsUri::local(handed_on).canonical());
    } else {
      EXPECT_FALSE(verdict) << verdict->uri;
      if (!verdict) {
        EXPECT_EQ(verdict.error().message(), error);
      }
    }
  }
  auto archive = vet_bridge_location(
      wall, core::VfsUri::archive(missing / "out" / "note.txt", "inner.txt").canonical());
  EXPECT_FALSE(archive) << archive->uri;
}

// The system disk's "/" is no location under another path either: mounted again elsewhere
// (recursively, as a whole), it would open every file of the system to the LAN.
TEST(LanBridgeFileWallTest, ASecondMountOfTheSystemRootIsNoLocation) {
  TempDir dir;
  const fs::path alias = dir.path() / "root-again";
  const fs::path data = dir.path() / "data";
  fs::create_directories(alias);
  fs::create_directories(data);
  // 0 as expected; 4: the root under its second path was offered; 5: the data folder was not.
  auto code = exit_code_with_mounts({{"/", alias, true}}, [&] {
    if (!fs::exists(alias / "proc")) return 77;
    const std::vector<BridgeLocation> locations =
        bridge_locations({core::VolumeInfo{.label = "Again", .mount_path = alias.string()},
                          core::VolumeInfo{.label = "Data", .mount_path = data.string()}});
    for (const BridgeLocation& location : locations) {
      if (location.label == "Again") return 4;
    }
    return locations.size() == 1 && locations[0].label == "Data" ? 0 : 5;
  });
  if (!code) GTEST_SKIP() << "no user and mount namespace here";
  EXPECT_EQ(*code, 0);
}

}  // namespace
}  // namespace varmello::daemon
