#include "core/dest_volume.h"

#include <gtest/gtest.h>

#include "core/sandbox_test_support.h"

namespace varmello::core {
namespace {

namespace fs = std::filesystem;

class DestVolumeTest : public test_support::SandboxedTest {};

TEST_F(DestVolumeTest, PicksTheLongestWholeComponentMountPoint) {
  fs::path base = fs::canonical(root());
  make_dir("data/inner");
  std::vector<MountedDisk> disks = {
      {.name = "/dev/root", .mount_point = "/", .total_bytes = 100, .available_bytes = 50},
      {.name = "/dev/first", .mount_point = base / "data", .total_bytes = 10, .available_bytes = 1},
      {.name = "  ", .mount_point = base / "data", .total_bytes = 20, .available_bytes = 2},
      {.name = "/dev/other", .mount_point = base / "dat", .total_bytes = 30, .available_bytes = 3},
  };
  VolumeSpace space = dest_volume_vurad(base / "data/inner/not/yet", disks);
  EXPECT_EQ(space.total_bytes, 20u);  // on a tie the later disk wins
  EXPECT_EQ(space.free_bytes, 2u);
  EXPECT_EQ(space.label, (base / "data").string());  // a blank name gives the mount point

  VolumeSpace other = dest_volume_vurad(base / "database", disks);
  EXPECT_EQ(other.label, "/dev/root");  // "dat" is not a whole-component prefix of "database"
  EXPECT_EQ(other.total_bytes, 100u);

  VolumeSpace none = dest_volume_vurad("/media/anna/USB/photos", {});
  EXPECT_EQ(none.total_bytes, 0u);
  EXPECT_EQ(none.free_bytes, 0u);
  EXPECT_EQ(none.label, "/media/anna/USB");
}

TEST_F(DestVolumeTest, FollowsLinksToTheRealFolder) {
  fs::path base = fs::canonical(root());
  make_dir("real");
  fs::create_directory_symlink(base / "real", base / "alias");
  std::vector<MountedDisk> disks = {
      {.name = "/dev/real", .mount_point = base / "real", .total_bytes = 7, .available_bytes = 7}};
  EXPECT_EQ(dest_volume_vurad(base / "alias/new", disks).label, "/dev/real");
}

TEST_F(DestVolumeTest, SystemListHoldsTheTemporaryFolder) {
  EXPECT_FALSE(list_mounted_disks().empty());
  EXPECT_GT(dest_volume_vurad(root()).total_bytes, 0u);
}

TEST(VolumeBucketTest, KeysByVolumePrefix) {
  const std::pair<std::string, std::string> cases[] = {
      {"/media/anna/USB/photos", "/media/anna/USB"},
      {"/media/anna/USB", "/media/anna/USB"},
      {"/media/anna/", "/media/anna/"},
      {"/media/anna", "default-volume"},
      {"/mnt/a/b/c/d", "/mnt/a/b"},
      {"/Volumes/Disk/x", "/Volumes/Disk"},
      {"/Volumes/", "/Volumes/"},
      {"/home/u/x", "default-volume"},
      {"media/anna/USB", "default-volume"},
  };
  for (const auto& [path, bucket] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(volume_bucket(path), bucket);
  }
}

}  // namespace
}  // namespace varmello::core
