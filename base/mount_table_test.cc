/*
 * Checks the parser on fixed text, then the live readers against facts that hold on an ordinary
 * Linux machine.
 */
#include "base/mount_table.h"

#include <gtest/gtest.h>

namespace varmello::base {
namespace {

TEST(MountTable, ParsesAndDecodesFields) {
  // The doubled backslashes put the escapes themselves into the text. The line with a single field
  // yields no entry, so five lines give four entries, and the last is read without a closing line
  // feed.
  auto entries = parse_mount_table(
      "/dev/sda1 / ext4 rw,relatime 0 0\n"
      "/dev/sdb1 /media/u/My\\040Disk vfat rw 0 0\n"
      "server:/x /mnt/back\\134slash nfs4 rw 0 0\n"
      "broken-line\n"
      "proc /proc proc rw 0 0");
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].device, "/dev/sda1");
  EXPECT_EQ(entries[0].mount_point, "/");
  EXPECT_EQ(entries[0].fs_type, "ext4");
  EXPECT_EQ(entries[1].mount_point, "/media/u/My Disk");
  EXPECT_EQ(entries[2].mount_point, "/mnt/back\\slash");
  EXPECT_EQ(entries[3].fs_type, "proc");
}

TEST(MountTable, ThisMachineHasARootAndItsSpace) {
  bool has_root = false;
  for (const MountEntry& entry : read_mount_table()) has_root |= entry.mount_point == "/";
  EXPECT_TRUE(has_root);
  auto space = volume_space("/");
  ASSERT_TRUE(space);
  EXPECT_GT(space->total_bytes, 0u);
  EXPECT_LE(space->available_bytes, space->total_bytes);
  EXPECT_FALSE(volume_space("/no/such/place/at/all"));
}

}  // namespace
}  // namespace varmello::base
