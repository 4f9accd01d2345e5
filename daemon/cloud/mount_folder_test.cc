#include "daemon/cloud/mount_folder.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace varmello::daemon
