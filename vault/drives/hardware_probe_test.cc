/*
 * Checks the drive probe at three levels: the parser on canned `lsblk` JSON, the runner on small
 * shell scripts that play `lsblk`, and the joining of hand-made volume lists with a probe map.
 * Where a fingerprint is checked exactly, the hashed text is written out in the test, so a change
 * in prefix, field order or separator fails here. The removable flag is read from a made-up sysfs
 * tree in a temporary folder. The last test uses the real mount table and `lsblk`, and therefore
 * checks properties and not fixed drives.
 */
#include "vault/drives/hardware_probe.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "base/file_io.h"
#include "base/ids.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "crypto/blake3.h"
#include "vault/catalog/catalog_test_support.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

// A USB disk with two partitions, one mounted under /media, and one unmounted partition; the
// disk carries the vendor, model, serial and transport.
constexpr std::string_view kUsbDisk = R"({
   "blockdevices": [
      {"name":"sdb", "mountpoint":null, "model":"Extreme 55AE ", "vendor":" SanDisk ",
       "serial":"  323130374E334C33  ", "wwn":null, "uuid":null, "size":1000204886016,
       "tran":"usb",
       "children": [
          {"name":"sdb1", "mountpoint":"/media/anna/PHOTOS", "model":null, "vendor":null,
           "serial":null, "wwn":null, "uuid":"6F2A-11C4", "size":999000000000, "tran":null},
          {"name":"sdb2", "mountpoint":null, "model":null, "vendor":null, "serial":null,
           "wwn":null, "uuid":"aaaa", "size":1204886016, "tran":null}
       ]
      }
   ]
})";

// An NVMe disk: no vendor, the serial on the disk, a wwn, size given as text on a partition.
constexpr std::string_view kNvmeDisk = R"({"blockdevices":[
  {"name":"nvme0n1","mountpoint":null,"model":"Samsung SSD 980 PRO 1TB","vendor":null,
   "serial":"S5GXNF0R123456","wwn":"eui.002538b111b22c33","uuid":null,"size":1000204886016,
   "tran":"nvme","children":[
     {"name":"nvme0n1p1","mountpoint":"/boot/efi","uuid":"ABCD-1234","size":536870912,
      "wwn":"eui.002538b111b22c33","serial":null},
     {"name":"nvme0n1p2","mountpoint":"/","uuid":"0f3c-root","size":"999"}
  ]}
]})";

// A loop device of a snap, and a disk whose wwn stands in for a missing serial.
constexpr std::string_view kLoopAndWwn = R"({"blockdevices":[
  {"name":"loop0","mountpoint":"/snap/core/123","model":null,"vendor":null,"serial":null,
   "wwn":null,"uuid":null,"size":58363904,"tran":null},
  {"name":"sda","mountpoint":null,"vendor":"ATA","model":"WDC WD40","serial":"","wwn":"0x5000c500",
   "size":4000787030016,"tran":"sata","children":[
     {"name":"sda1","mountpoint":"/data","uuid":"u-data","size":0},
     {"name":"sda2","mountpoint":"/data2","serial":"OWNSERIAL1","wwn":"0xother"}
  ]}
]})";

// The partition's nulls take over the disk's vendor, model, serial and transport, while its UUID
// and size are its own. sdb2 has no mount point and gives no entry, hence the single element.
TEST(LsblkParseTest, UsbDiskWithPartitions) {
  const ProbeMap map = parse_lsblk_output(kUsbDisk);
  ASSERT_EQ(map.size(), 1u);
  const HardwareProbeMeta& part = map.at("/media/anna/PHOTOS");
  EXPECT_EQ(part, (HardwareProbeMeta{"SanDisk", "Extreme 55AE", "323130374E334C33", "6F2A-11C4",
                                     "USB", 999000000000}));

  // The volume's total of 998000000000 differs from the 999000000000 of lsblk, so the checks below
  // show which one goes where: the first into total_bytes, the second into the hash. The kernel
  // flag is false, so the drive is removable through its mount folder and transport.
  const std::vector<MountedVolume> volumes = {
      {"/dev/sdb1", "exfat", "/media/anna/PHOTOS", 998000000000, 500, false}};
  const auto drives = detect_hardware_drives(volumes, map);
  ASSERT_EQ(drives.size(), 1u);
  const DetectedHardwareDrive& drive = drives[0];
  EXPECT_EQ(drive.manufacturer, "SanDisk");
  EXPECT_EQ(drive.model, "Extreme 55AE");
  // The shown tail keeps the serial's own case; only the hashed text is lower-cased.
  EXPECT_EQ(drive.serial_masked, "\u2022\u2022\u2022\u20224C33");
  EXPECT_EQ(drive.bus_type, "USB");
  EXPECT_TRUE(drive.is_removable);
  EXPECT_EQ(drive.volume_uuid, "6F2A-11C4");
  EXPECT_EQ(drive.label, "/dev/sdb1");
  EXPECT_EQ(drive.fs_type, "exfat");
  EXPECT_EQ(drive.total_bytes, 998000000000u);
  EXPECT_EQ(drive.available_bytes, 500u);
  EXPECT_EQ(drive.fingerprint_confidence, "hardware_serial");
  EXPECT_FALSE(drive.generic_bridge_warning);
  EXPECT_EQ(drive.hardware_fingerprint,
            crypto::to_hex(crypto::blake3(
                std::string_view("qv-hw-v1|sandisk|extreme 55ae|323130374e334c33|999000000000"))));
}

TEST(LsblkParseTest, NvmeDiskPassesItsSerialDownAndIgnoresASizeGivenAsText) {
  const ProbeMap map = parse_lsblk_output(kNvmeDisk);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("/").serial, "S5GXNF0R123456");
  EXPECT_EQ(map.at("/").tran, "NVME");
  EXPECT_EQ(map.at("/").size, 1000204886016u);  // "999" as text leaves the disk's size
  EXPECT_EQ(map.at("/boot/efi").uuid, "ABCD-1234");

  // The root volume has no device name here, which is what makes its label the system disk text; a
  // named device would be its own label.
  const std::vector<MountedVolume> volumes = {{"", "ext4", "/", 900, 100, false},
                                              {"/dev/nvme0n1p1", "vfat", "/boot/efi", 1, 1, false}};
  const auto drives = detect_hardware_drives(volumes, map);
  ASSERT_EQ(drives.size(), 1u);  // /boot/efi is left out
  EXPECT_EQ(drives[0].label, "Rendszerlemez (/)");
  EXPECT_EQ(drives[0].manufacturer, "Ismeretlen gyártó");
  EXPECT_EQ(drives[0].model, "Samsung SSD 980 PRO 1TB");
  EXPECT_EQ(drives[0].bus_type, "NVME");
  EXPECT_FALSE(drives[0].is_removable);
}

TEST(LsblkParseTest, LoopDevicesAndWorldWideNames) {
  const ProbeMap map = parse_lsblk_output(kLoopAndWwn);
  EXPECT_EQ(map.at("/data").serial, "0x5000c500");   // the disk's wwn stands in
  EXPECT_EQ(map.at("/data").size, 4000787030016u);   // size 0 keeps the disk's
  EXPECT_EQ(map.at("/data2").serial, "OWNSERIAL1");  // its own serial wins
  // /data2 is in the map but not among the volumes, and the map alone never creates a drive. The
  // loop device drops out through its "/snap/" path: the squashfs type is filtered in
  // list_mounted_volumes, which this test does not call.
  const std::vector<MountedVolume> volumes = {
      {"/dev/loop0", "squashfs", "/snap/core/123", 1, 0, false},
      {"/dev/sda1", "ext4", "/data", 7, 3, false}};
  const auto drives = detect_hardware_drives(volumes, map);
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0].mount_path, "/data");
  EXPECT_EQ(drives[0].bus_type, "SATA");

  // A child of a disk with a serial keeps the disk's serial even when it reports a wwn.
  const ProbeMap inherited = parse_lsblk_output(
      R"({"blockdevices":[{"serial":"DISKSERIAL","children":[{"mountpoint":"/x","wwn":"w"}]}]})");
  EXPECT_EQ(inherited.at("/x").serial, "DISKSERIAL");
}

// The texts fail at different stages: no JSON at all, JSON that is no object, "blockdevices" of
// the wrong type or absent, and a sound document with text after it. The last would yield "/a" if
// the parser stopped at the closing brace.
TEST(LsblkParseTest, GarbledOutputGivesAnEmptyMap) {
  for (std::string_view text :
       {std::string_view(""), std::string_view("lsblk: unknown column"), std::string_view("[]"),
        std::string_view(R"({"blockdevices":{}})"), std::string_view(R"({"devices":[]})"),
        std::string_view(R"({"blockdevices":[{"mountpoint":"/a"}]} trailing)")}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(parse_lsblk_output(text).empty());
  }
  // Members of the wrong type count as empty.
  const ProbeMap odd = parse_lsblk_output(
      R"({"blockdevices":[{"mountpoint":"/m","vendor":5,"serial":["x"],"size":-4,"tran":true}]})");
  EXPECT_EQ(odd.at("/m"), HardwareProbeMeta{});
}

// Gives each test a folder of its own, under a random name so that runs at the same time do not
// meet, and fills it with shell scripts to run in place of `lsblk`.
class LsblkRunTest : public ::testing::Test {
 protected:
  LsblkRunTest() : dir_(fs::temp_directory_path() / ("lsblk-test-" + base::random_hex(12))) {
    fs::create_directories(dir_);
  }
  ~LsblkRunTest() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string script(std::string_view name, std::string_view body) {
    const fs::path path = dir_ / name;
    EXPECT_TRUE(base::write_file(path, "#!/bin/sh\n" + std::string(body) + "\n").has_value());
    // Without the execute right the script could not be started, and the cases that expect an
    // empty map would pass for the wrong reason.
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }
  fs::path dir_;
};

TEST_F(LsblkRunTest, MissingFailingGarbledOrHungLsblkGivesAnEmptyMap) {
  // "fails" prints a good document and then exits with 1, so only the exit status can empty the
  // map. In "hangs", exec puts sleep in the shell's place, so no child of a killed shell stays
  // behind for the rest of its 30 s.
  const std::vector<LsblkOptions> cases = {
      {(dir_ / "no-such-lsblk").string()},
      {script("fails", "echo '{\"blockdevices\":[{\"mountpoint\":\"/a\"}]}'; exit 1")},
      {script("garbled", "echo 'lsblk: failed to access sysfs directory'")},
      {script("hangs", "exec sleep 30"), std::chrono::milliseconds(200)},
  };
  for (const LsblkOptions& options : cases) {
    SCOPED_TRACE(options.program);
    EXPECT_TRUE(probe_linux_drives_map(options).empty());
  }
  // The control: the same route with a good script gives an entry, so the empty maps above do not
  // come from scripts that cannot run. The quoted 'EOF' keeps the shell from expanding anything in
  // the JSON.
  const LsblkOptions canned{script("canned", "cat <<'EOF'\n" + std::string(kUsbDisk) + "\nEOF")};
  EXPECT_EQ(probe_linux_drives_map(canned).size(), 1u);
}

// Without device names and without a map the last folder of the mount path becomes the label, and
// the label becomes the model and the identity in the fingerprint.
TEST(HardwareProbeTest, WithoutLsblkEveryVolumeGetsAVolumeFingerprintFromItsLabel) {
  const std::vector<MountedVolume> volumes = {{"", "ext4", "/mnt/backup", 4096, 1024, false},
                                              {"", "ext4", "/run/media/u/KEY", 8, 1, false}};
  const auto drives = detect_hardware_drives(volumes, {});
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].label, "backup");
  EXPECT_EQ(drives[0].model, "backup");
  EXPECT_EQ(drives[0].manufacturer, "Ismeretlen gyártó");
  EXPECT_EQ(drives[0].serial_masked, "\u2014");
  EXPECT_EQ(drives[0].bus_type, "Internal");
  EXPECT_FALSE(drives[0].is_removable);
  EXPECT_EQ(drives[0].fingerprint_confidence, "volume_uuid_fallback");
  EXPECT_TRUE(drives[0].generic_bridge_warning);
  EXPECT_EQ(drives[0].hardware_fingerprint,
            crypto::to_hex(crypto::blake3(std::string_view("qv-vol-v1|backup|4096"))));
  // No transport is known here: "/run/media/" alone makes the drive removable, and removable makes
  // the bus "USB".
  EXPECT_TRUE(drives[1].is_removable);
  EXPECT_EQ(drives[1].bus_type, "USB");
}

// The removable flag is read in a sysfs tree of the test's own: a disk and its partition, a fixed
// disk, and a folder outside the tree holding a flag of "1". A mount table entry names any device
// its mounter chooses (a FUSE mount of another user too); only names that lead into the tree are
// read.
TEST(HardwareProbeTest, RemovableFlagIsReadOnlyInsideTheBlockClassTree) {
  base::testing::TempDir temp;
  const fs::path sys = temp.path() / "sys";
  const fs::path block_class = sys / "class" / "block";
  const fs::path disks = sys / "devices" / "pci0000:00" / "block";
  const auto put = [](const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    ASSERT_TRUE(base::write_file(path, text).has_value()) << path;
  };
  put(disks / "sdb" / "removable", "1\n");
  // sdb1 has no "removable" file, so its answer of true below has to come from the disk's folder
  // one level up.
  put(disks / "sdb" / "sdb1" / "partition", "1\n");
  put(disks / "sda" / "removable", "0\n");
  put(temp.path() / "home" / "eve" / "x" / "removable", "1\n");
  fs::create_directories(block_class);
  fs::create_symlink("../../devices/pci0000:00/block/sdb", block_class / "sdb");
  fs::create_symlink("../../devices/pci0000:00/block/sdb/sdb1", block_class / "sdb1");
  fs::create_symlink("../../devices/pci0000:00/block/sda", block_class / "sda");
  // The name "planted" has no ".." in it, so the check of the name lets it through; it is refused
  // because its target, which does hold a "1", lies outside the tree.
  fs::create_symlink(temp.path() / "home" / "eve" / "x", block_class / "planted");

  // Three steps up from sys/class/block is the temporary folder, so "/dev/../../../home/eve/x"
  // names a folder that exists with a flag of "1" and would come out true if it were followed.
  // "sdb" without "/dev/" is refused although the class has such an entry.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/dev/sdb1", true},
      {"/dev/sdb", true},
      {"/dev/sda", false},
      {"/dev/missing", false},
      {"sdb", false},
      {"/dev/../../../home/eve/x", false},
      {"/dev/sdb/../../../../home/eve/x", false},
      {"/dev/planted", false},
  };
  for (const auto& [device, removable] : cases) {
    EXPECT_EQ(kernel_says_removable(device, block_class), removable) << device;
  }
}

TEST(HardwareProbeTest, VolumeFilterSkipsSystemMountsAndRepeats) {
  std::vector<MountedVolume> volumes;
  for (const char* mount : {"/snap/x", "/var/snap/y", "/sys/fs", "/proc", "/boot", "/boot/efi",
                            "/run/credentials/a", "/home", "/home", ""}) {
    // With no device name the identity comes from the mounted folder, or from its path when that
    // cannot be read. Either way the two "/home" entries agree and give one drive.
    volumes.push_back({"", "ext4", mount, 1, 1, false});
  }
  const auto drives = detect_hardware_drives(volumes, {});
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0].mount_path, "/home");
}

// A disk mounted twice (here the root file system bind-mounted under /run/netns, as on this
// machine; a link to the same node; two folders of one file system) is one drive, with what
// lsblk says about the mount it knows.
TEST(HardwareProbeTest, OneDiskMountedTwiceIsOneDrive) {
  // The case of two folders needs real ones: their shared device number from stat is what joins
  // them, as "overlay" is no device node.
  base::testing::TempDir dir;
  const auto first = dir.path() / "a";
  const auto second = dir.path() / "b";
  std::filesystem::create_directories(first);
  std::filesystem::create_directories(second);
  const ProbeMap probe = {{"/", HardwareProbeMeta{.vendor = "0x1af4", .size = 274877906944}}};
  struct Case {
    std::string name;
    std::vector<MountedVolume> volumes;
    std::vector<std::string> mounts;
  };
  // In the first two cases "/" wins from either position because the map knows it. "/dev/null"
  // exists, so "/dev/./null" resolves to the same node; "/dev/vda" need not exist, as an
  // unresolvable node is compared by its text. For the two folders the map knows neither mount,
  // and the first one stands. The last case guards against joining too much.
  const Case cases[] = {
      {"bind mount listed after",
       {{"/dev/vda", "ext4", "/", 100, 50, false},
        {"/dev/vda", "ext4", "/run/netns", 99, 50, false}},
       {"/"}},
      {"bind mount listed first",
       {{"/dev/vda", "ext4", "/run/netns", 99, 50, false},
        {"/dev/vda", "ext4", "/", 100, 50, false}},
       {"/"}},
      {"another spelling of the same node",
       {{"/dev/null", "ext4", "/", 1, 1, false}, {"/dev/./null", "ext4", "/srv", 1, 1, false}},
       {"/"}},
      {"two folders of one file system",
       {{"overlay", "overlay", first, 1, 1, false}, {"overlay", "overlay", second, 1, 1, false}},
       {first.string()}},
      {"two disks",
       {{"/dev/vda", "ext4", "/", 1, 1, false}, {"/dev/vdb", "ext4", "/data", 1, 1, false}},
       {"/", "/data"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> mounts;
    for (const auto& drive : detect_hardware_drives(c.volumes, probe))
      mounts.push_back(drive.mount_path);
    EXPECT_EQ(mounts, c.mounts);
  }
  // Checks the facts as well as the path: the vendor is found only under "/", although the other
  // mount comes first in the list.
  const auto drives = detect_hardware_drives({{"/dev/vda", "ext4", "/run/netns", 99, 50, false},
                                              {"/dev/vda", "ext4", "/", 100, 50, false}},
                                             probe);
  ASSERT_EQ(drives.size(), 1u);
  EXPECT_EQ(drives[0].manufacturer, "0x1af4");
}

// The serials fall to different rules: filler characters only, a known placeholder in various
// cases, fewer than 4 characters, or nothing left after trimming. All give the same hash, made of
// the prefix, the lower-cased UUID and the size; vendor, model and label "L" leave no trace in it.
TEST(HardwareFingerprintTest, PlaceholderSerialsFallBackToTheVolume) {
  for (const char* serial :
       {"0000000000", "FFFFFFFF", "ffff", "0000-0000", "01010101", "None", "GENERIC", "Unknown",
        "1234567890", "Default_String", "To Be Filled By O.E.M.", "abc", "  ", ""}) {
    SCOPED_TRACE(serial);
    const HardwareFingerprint fp =
        compute_hardware_fingerprint("v", "m", serial, "UUID-1", 10, "L");
    EXPECT_EQ(fp.confidence, "volume_uuid_fallback");
    EXPECT_TRUE(fp.generic_bridge_warning);
    EXPECT_EQ(fp.fingerprint,
              crypto::to_hex(crypto::blake3(std::string_view("qv-vol-v1|uuid-1|10"))));
  }
  // Close to filler, but the "a" makes a third distinct character. UUID and label are empty, so
  // the serial has to carry the result alone.
  const HardwareFingerprint usable = compute_hardware_fingerprint("v", "m", "000A0001", "", 1, "");
  EXPECT_EQ(usable.confidence, "hardware_serial");
  EXPECT_FALSE(usable.generic_bridge_warning);
  // Case and surrounding blanks make no difference.
  EXPECT_EQ(
      compute_hardware_fingerprint(" SanDisk ", "EXTREME", " AbC123 ", "x", 5, "y").fingerprint,
      compute_hardware_fingerprint("sandisk", "extreme", "abc123", "z", 5, "w").fingerprint);
  EXPECT_EQ(compute_hardware_fingerprint("", "", "", "", 7, " My Label ").fingerprint,
            crypto::to_hex(crypto::blake3(std::string_view("qv-vol-v1|my label|7"))));
  EXPECT_TRUE(testing::has_shape(usable.fingerprint, std::string(64, 'h')));
}

TEST(MaskSerialTest, ShowsOnlyTheLastFourCharacters) {
  // Four characters show nothing, since the tail would be the whole serial. In the accented case
  // four bytes from the end would be only "óú"; four characters are "éíóú".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  ABCDEFGH1234  ", "\u2022\u2022\u2022\u20221234"},
      {"ABCD", "\u2022\u2022\u2022\u2022"},
      {"A", "\u2022\u2022\u2022\u2022"},
      {"", "\u2014"},
      {"   ", "\u2014"},
      {"XXáéíóú", "\u2022\u2022\u2022\u2022éíóú"},  // characters, not bytes
  };
  for (const auto& [serial, expected] : cases) {
    SCOPED_TRACE(serial);
    EXPECT_EQ(mask_serial(serial), expected);
  }
}

// The real thing on this machine: the mount table and a real lsblk run.
TEST(HardwareProbeTest, RealProbeOfThisMachine) {
  const std::vector<MountedVolume> volumes = list_mounted_volumes();
  ASSERT_FALSE(volumes.empty());
  for (const MountedVolume& volume : volumes) {
    EXPECT_TRUE(volume.mount_point.is_absolute()) << volume.mount_point;
    EXPECT_NE(volume.fs_type, "proc");
  }
  const ProbeMap map = probe_linux_drives_map();
  if (base::find_program("lsblk")) {
    // Asks `lsblk` directly whether it reports "/" at all. In a container it may not, and then
    // nothing is expected of the map.
    auto direct = base::run_process({.program = "lsblk", .args = {"-J", "-o", "MOUNTPOINT"}});
    ASSERT_TRUE(direct.has_value());
    if (direct->success() && direct->stdout_text.find("\"/\"") != std::string::npos) {
      EXPECT_TRUE(map.contains("/"));
    }
  }
  // A drive is named by its device node: one node, one drive (this machine has its root disk
  // bind-mounted a second time).
  std::set<std::string> fingerprints, nodes;
  for (const DetectedHardwareDrive& drive : detect_hardware_drives()) {
    SCOPED_TRACE(drive.mount_path);
    EXPECT_TRUE(fingerprints.insert(drive.hardware_fingerprint).second) << "listed twice";
    // Only device nodes are compared: a name such as "overlay" can belong to several separate file
    // systems.
    if (drive.label.starts_with("/dev/")) {
      EXPECT_TRUE(nodes.insert(drive.label).second) << drive.label << " listed twice";
    }
    EXPECT_TRUE(testing::has_shape(drive.hardware_fingerprint, std::string(64, 'h')));
    EXPECT_FALSE(drive.label.empty());
    EXPECT_FALSE(drive.mount_path.starts_with("/proc"));
  }
}

}  // namespace
}  // namespace varmello::vault
