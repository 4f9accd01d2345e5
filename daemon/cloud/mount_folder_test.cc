#include "daemon/cloud/mount_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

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
  // A name longer than a file name may be is cut, and a "-" at the cut goes too.
  EXPECT_EQ(cloud_mount_folder_name(std::string(10'000, 'x')),
            std::string(kCloudMountFolderNameMax, 'x'));
  EXPECT_EQ(cloud_mount_folder_name(std::string(kCloudMountFolderNameMax - 1, 'y') + " z"),
            std::string(kCloudMountFolderNameMax - 1, 'y'));
}

// The marker lies in an ordinary folder of the user's: a name and password written into the
// connection's host stay in the store and are not copied into it.
TEST(CloudMountFolder, TheMarkerCarriesTheHostWithoutItsLogin) {
  struct Case {
    const char* host;
    const char* marked;
  };
  for (const auto& [host, marked] : {
           Case{"https://bob:pa55@dav.example.org/remote.php/dav",
                "https://dav.example.org/remote.php/dav"},
           Case{"bob:pa55@ftp.example.org", "ftp.example.org"},
           Case{"http://b@b:p@55@dav.example.org:8080?x=1", "http://dav.example.org:8080?x=1"},
           // an "@" after the authority is not a login
           Case{"https://dav.example.org/users/bob@example.org",
                "https://dav.example.org/users/bob@example.org"},
           Case{"https://dav.example.org?me=bob@example.org",
                "https://dav.example.org?me=bob@example.org"},
           Case{"sftp.example.org", "sftp.example.org"},
           Case{"", ""},
       }) {
    SCOPED_TRACE(host);
    const vault::CloudConnectionDto connection{.id = "cld_1", .name = "Dav", .host = host};
    const auto marker = nlohmann::json::parse(cloud_mount_marker(connection, 1));
    EXPECT_EQ(marker["host"], marked);
  }
}

TEST(CloudMountFolder, FallsBackToTheIdAndHonoursAnOwnFolder) {
  vault::CloudConnectionDto connection{.id = "cld_1", .name = "ÉÜ"};
  EXPECT_EQ(cloud_mount_folder(connection, "/home/u"), "/home/u/QuendrialCloud/cld_1");
  connection.mount_local_dir = " file:///mnt/own ";
  EXPECT_EQ(cloud_mount_folder(connection, "/home/u"), "/mnt/own");
}

// A caller chooses a connection's id freely: one that is not a single plain name gives its
// folder-name form, so the folder stays one level inside "QuendrialCloud".
TEST(CloudMountFolder, AnIdThatIsNoPlainNameStaysInsideTheMountBase) {
  struct Case {
    const char* id;
    const char* folder;
  };
  for (const auto& [id, folder] :
       {Case{"cld_1", "cld_1"}, Case{"Team Share", "Team Share"}, Case{"../../.ssh", "ssh"},
        Case{"a/b", "a-b"}, Case{"/etc", "etc"}, Case{"..", "connection"}, Case{".", "connection"},
        Case{"", "connection"}, Case{"//", "connection"}}) {
    SCOPED_TRACE(id);
    vault::CloudConnectionDto connection{.id = id, .name = "!!!"};
    EXPECT_EQ(cloud_mount_folder(connection, "/home/u"),
              std::filesystem::path("/home/u/QuendrialCloud") / folder);
  }
  vault::CloudConnectionDto nul{.id = std::string("x\0y", 3), .name = ""};
  EXPECT_EQ(cloud_mount_folder(nul, "/home/u"), "/home/u/QuendrialCloud/x-y");
}

class CloudMountMarkerTest : public base::testing::SandboxedTest {
 protected:
  vault::CloudConnectionDto connection{.id = "cld_1", .name = "Work"};
  std::filesystem::path folder() const { return root() / "mount"; }
  std::filesystem::path marker() const { return folder() / std::string(kCloudMountMarkerName); }
};

// The mount folder may be filled by a cloud client: a link at the marker's name, to a file or to
// nowhere, is replaced by the marker, and what it points to is left as it was.
TEST_F(CloudMountMarkerTest, ALinkAtTheMarkerNameIsReplacedNotWrittenThrough) {
  const std::filesystem::path victim = root() / "thesis.txt";
  ASSERT_TRUE(base::write_file(victim, "keep me"));
  for (const std::filesystem::path& pointed : {victim, root() / "missing.txt"}) {
    SCOPED_TRACE(pointed.string());
    std::filesystem::create_directories(folder());
    std::filesystem::create_symlink(pointed, marker());
    auto prepared = prepare_cloud_mount_folder(folder(), connection, 42);
    ASSERT_TRUE(prepared) << prepared.error();
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(marker())));
    EXPECT_EQ(base::read_file(marker()).value(), cloud_mount_marker(connection, 42));
    std::filesystem::remove(marker());
  }
  EXPECT_EQ(base::read_file(victim).value(), "keep me");
  EXPECT_FALSE(std::filesystem::exists(root() / "missing.txt"));
}

// A FIFO at the marker's name is replaced like a link, without the mount waiting for a reader;
// a folder there fails the mount. An existing, longer marker is replaced whole.
TEST_F(CloudMountMarkerTest, OnlyARegularFileIsWrittenAtTheMarkerName) {
  std::filesystem::create_directories(folder());
  ASSERT_EQ(::mkfifo(marker().c_str(), 0600), 0);
  ASSERT_TRUE(prepare_cloud_mount_folder(folder(), connection, 1));
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(marker())));
  EXPECT_EQ(base::read_file(marker()).value(), cloud_mount_marker(connection, 1));
  std::filesystem::remove(marker());

  std::filesystem::create_directory(marker());
  EXPECT_FALSE(prepare_cloud_mount_folder(folder(), connection, 2));
  std::filesystem::remove(marker());

  ASSERT_TRUE(base::write_file(marker(), std::string(4096, 'x')));
  ASSERT_TRUE(prepare_cloud_mount_folder(folder(), connection, 3));
  EXPECT_EQ(base::read_file(marker()).value(), cloud_mount_marker(connection, 3));
}

}  // namespace
}  // namespace varmello::daemon
