/*
 * Checks list_volumes by feeding it hand-built VolumeSources and comparing the ids, labels, kinds
 * and sizes that come back. The fixture tests keep home and media folders inside a sandbox
 * directory, while disks are plain records that need not exist. The last test calls the overload
 * without arguments and so depends on the machine it runs on.
 */
#include "vfs/volumes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "base/json.h"
#include "vfs/sandbox_test_support.h"

namespace varmello::vfs {
namespace {

namespace fs = std::filesystem;
using test_support::SandboxedTest;

// The sizes are fixed at 1000 and 400 so that a test can tell them from the zeros that home and
// media entries report.
DiskRecord disk(std::string device, std::string mount, bool removable = false) {
  return {.device_name = std::move(device),
          .fs_type = "ext4",
          .mount_point = std::move(mount),
          .total_bytes = 1000,
          .available_bytes = 400,
          .removable = removable};
}

// Joins id and path into one string, so a single vector comparison checks order, numbering and
// which entries were dropped.
std::vector<std::string> ids(const std::vector<core::VolumeInfo>& volumes) {
  std::vector<std::string> out;
  for (const auto& v : volumes) out.push_back(v.id + "=" + v.mount_path);
  return out;
}

class VolumesTest : public SandboxedTest {
 protected:
  // Replaces the default "/media" and "/run/media" roots, so folders mounted on the real machine
  // can't enter the results. Home, user and disks stay unset until a test fills them.
  VolumeSources sources() {
    VolumeSources s;
    s.media_roots = {root() / "media", root() / "run-media"};
    return s;
  }
};

TEST_F(VolumesTest, HomeFromHomeOrUserprofile) {
  fs::path home = make_dir("home");
  struct Case {
    std::string label;
    std::optional<std::string> home;
    std::optional<std::string> userprofile;
    bool listed;
  };
  // USERPROFILE counts only when HOME is unset. A HOME that is empty or names a missing folder
  // still hides a valid USERPROFILE, and no home volume is listed.
  const std::vector<Case> cases = {
      {"HOME", home.string(), std::nullopt, true},
      {"USERPROFILE when HOME unset", std::nullopt, home.string(), true},
      {"HOME missing", (root() / "missing").string(), home.string(), false},
      {"HOME empty", "", home.string(), false},
      {"neither", std::nullopt, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    VolumeSources s = sources();
    s.home = c.home;
    s.userprofile = c.userprofile;
    // One disk is present in each case, so the expected size is 2 with a home volume and 1
    // without.
    s.disks = {disk("/dev/sda1", "/data")};
    auto volumes = list_volumes(s);
    ASSERT_EQ(volumes.size(), c.listed ? 2u : 1u);
    if (c.listed) {
      // Compares the whole JSON text, field order included. The path is pasted in unescaped, so
      // the sandbox path must hold no character that JSON escapes.
      EXPECT_EQ(base::json::to_json(volumes[0]),
                R"({"id":"home","label":"Saját mappa","mount_path":")" + home.string() +
                    R"(","uri":"local://)" + home.string() +
                    R"(","kind":"local_disk","fs_type":"home","total_bytes":0,)"
                    R"("available_bytes":0,"is_online":true,"is_removable":false})");
    }
  }
}

TEST_F(VolumesTest, DisksLabelsSkipsNumbersAndRemovable) {
  fs::path home = make_dir("home");
  VolumeSources s = sources();
  s.home = home.string();
  // A disk's id number is its index in this vector, and skipped entries use up numbers too: with 0
  // and 1 skipped, "/" becomes disk-2. "/bootstrap" is dropped because it begins with "/boot",
  // while "/srv/boot" stays.
  s.disks = {
      disk("/dev/x", "/boot/efi"),           // 0: skipped
      disk("/dev/y", "/snap/core/123"),      // 1: skipped
      disk("/dev/nvme0n1p2", "/"),           // 2
      disk("", "/"),                         // 3: same mount point again
      disk("", "/srv/boot"),                 // 4: label is the path
      disk("  sdb1 ", "/media/u/USB"),       // 5: removable by its path
      disk("", "/run/media/u/Stick"),        // 6
      disk("/dev/z", "/var/snap/x"),         // 7: skipped
      disk("/dev/w", "/run/credentials/a"),  // 8: skipped
      disk("/dev/home", home.string()),      // 9: the home folder again
      disk("/dev/sdc", "/mnt/stick", true),  // 10: the system says removable
      disk("/dev/q", "/bootstrap"),          // 11: a plain prefix
  };
  auto volumes = list_volumes(s);
  EXPECT_EQ(ids(volumes),
            (std::vector<std::string>{"home=" + home.string(), "disk-2=/", "disk-4=/srv/boot",
                                      "disk-5=/media/u/USB", "disk-6=/run/media/u/Stick",
                                      "disk-10=/mnt/stick"}));
  EXPECT_EQ(volumes[1].label, "/dev/nvme0n1p2");
  EXPECT_EQ(volumes[1].kind, core::VolumeKind::local_disk);
  EXPECT_EQ(volumes[1].total_bytes, 1000u);
  EXPECT_EQ(volumes[1].available_bytes, 400u);
  EXPECT_EQ(volumes[1].fs_type, "ext4");
  EXPECT_EQ(volumes[2].label, "/srv/boot");
  EXPECT_EQ(volumes[3].label, "sdb1");
  // Entries 3 and 4 are removable through their mount paths, as their flag is false; entry 5 has
  // an ordinary path and relies on the flag.
  for (std::size_t i : {3u, 4u, 5u}) {
    SCOPED_TRACE(volumes[i].id);
    EXPECT_TRUE(volumes[i].is_removable);
    EXPECT_EQ(volumes[i].kind, core::VolumeKind::removable_usb);
  }

  // Needs its own list, since above the unnamed "/" record loses to the named one before it.
  VolumeSources root_only = sources();
  root_only.disks = {disk("", "/")};
  EXPECT_EQ(list_volumes(root_only)[0].label, "Rendszerlemez (/)");
}

TEST_F(VolumesTest, MediaFoldersNumberedPerFolder) {
  make_dir("media/u/Share");
  write("media/u/readme", "a file takes a number");
  make_dir("run-media/u/Stick");
  make_dir("media/u/Listed");
  VolumeSources s = sources();
  s.user = "u";
  // Disks are listed before media entries, so the folder "Listed" appears as disk-0 and not a
  // second time as media.
  s.disks = {disk("/dev/sdb1", (root() / "media/u/Listed").string())};
  auto volumes = list_volumes(s);
  ASSERT_EQ(volumes.size(), 3u);
  EXPECT_EQ(volumes[0].id, "disk-0");
  std::set<std::string> media_ids;
  for (std::size_t i = 1; i < volumes.size(); ++i) {
    const core::VolumeInfo& media = volumes[i];
    media_ids.insert(media.id);
    EXPECT_TRUE(media.id.starts_with("linux-ext-"));
    EXPECT_EQ(media.fs_type, "external");
    EXPECT_EQ(media.kind, core::VolumeKind::removable_usb);
    EXPECT_TRUE(media.is_removable);
    EXPECT_EQ(media.total_bytes, 0u);
  }
  EXPECT_EQ(volumes[1].label, "Share");
  EXPECT_EQ(volumes[2].label, "Stick");
  // The only entry of the second folder is number 0 there.
  EXPECT_EQ(volumes[2].id, "linux-ext-0");

  // Without a user name there is no per-user folder to read, even though "media/u" exists. A name
  // that isn't valid UTF-8 likewise gives an empty list.
  VolumeSources no_user = sources();
  EXPECT_TRUE(list_volumes(no_user).empty());
  VolumeSources bad_user = sources();
  bad_user.user = "\xff";
  EXPECT_TRUE(list_volumes(bad_user).empty());
}

TEST(VolumesOnThisMachine, HomeDisksAndMediaWithKindsAndSpace) {
  auto volumes = list_volumes();
  for (const auto& volume : volumes) std::cout << base::json::to_json(volume) << "\n";
  std::set<std::string> seen;
  for (const auto& volume : volumes) {
    SCOPED_TRACE(volume.id);
    EXPECT_TRUE(seen.insert(volume.mount_path).second) << "listed twice";
    EXPECT_TRUE(volume.is_online);
    EXPECT_EQ(volume.uri, "local://" + volume.mount_path);
    if (volume.id.starts_with("disk-")) {
      EXPECT_GE(volume.total_bytes, volume.available_bytes);
      EXPECT_FALSE(volume.mount_path.starts_with("/proc"));
      EXPECT_FALSE(volume.mount_path.starts_with("/sys"));
    }
  }
  const char* home = std::getenv("HOME");
  // A HOME that doesn't exist produces no home volume, so the first position is checked only when
  // the folder is there.
  if (home != nullptr && fs::exists(home)) {
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(volumes[0].id, "home");
  }
  bool has_disk = std::any_of(volumes.begin(), volumes.end(),
                              [](const auto& v) { return v.id.starts_with("disk-"); });
  EXPECT_TRUE(has_disk);
}

}  // namespace
}  // namespace varmello::vfs
