#include "daemon/cloud/mount_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"

namespace varmello::daemon {
namespace {

TEST(CloudMountFolder, NamesFollowTheConnectionName) {
  struct Case {
    const char* name;
    const char* folder;
  };
  for (const auto& [name, folder] :
       {Case{"My Drive (Work)", "my-drive--work"}, Case{"  S3 backup 2024 ", "s3-backup-2024"},
        Case{"Árvíztűrő", "rv-zt-r"}, Case{"éü!?", ""}, Case{"日本", ""}, Case{"a--b", "a--b"}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(cloud_mount_folder_name(name), folder);
  }
}

TEST(CloudMountFolder, FallsBackToTheIdAndHonoursAnOwnFolder) {
  vault::CloudConnectionDto connection{.id = "cld_1", .name = "ÉÜ"};
  EXPECT_EQ(cloud_mount_folder(connection, "/home/u"), "/home/u/QuendrialCloud/cld_1");
  connection.mount_local_dir = " file:///mnt/own ";
  EXPECT_EQ(cloud_mount_folder(connection, "/home/u"), "/mnt/own");
}

// A link at the marker's name (a folder synced in from elsewhere, say) is replaced by the
// marker: the file it names keeps its content.
TEST(CloudMountFolder, TheMarkerReplacesALinkAtItsNameInsteadOfWritingThroughIt) {
  base::testing::TempDir dir;
  const std::filesystem::path folder = dir.path() / "mount";
  const std::filesystem::path user_file = dir.path() / "notes.txt";
  ASSERT_TRUE(base::write_file(user_file, "the user's notes"));
  std::filesystem::create_directories(folder);
  std::filesystem::create_symlink(user_file, folder / kCloudMountMarkerName);

  vault::CloudConnectionDto connection{.id = "cld_1", .name = "Work"};
  ASSERT_TRUE(prepare_cloud_mount_folder(folder, connection, 1000));
  EXPECT_EQ(base::read_file(user_file).value(), "the user's notes");
  EXPECT_FALSE(std::filesystem::is_symlink(folder / kCloudMountMarkerName));
  EXPECT_EQ(base::read_file(folder / kCloudMountMarkerName).value(),
            cloud_mount_marker(connection, 1000));
}

}  // namespace
}  // namespace varmello::daemon
