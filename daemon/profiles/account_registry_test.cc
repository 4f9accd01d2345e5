/*
 * Runs the recording on a registry in memory, with made-up times and volumes, so no clock, file or
 * disk is involved. The calls build on one another: each expected row count includes the rows of
 * the earlier calls.
 */
#include "daemon/profiles/account_registry.h"

#include <gtest/gtest.h>

namespace varmello::daemon::profiles {
namespace {

// Numbered labels make the order and the cut at four visible: of v0 to v5, v3 is the last one
// recorded.
std::vector<core::VolumeInfo> volumes(int count) {
  std::vector<core::VolumeInfo> list;
  for (int i = 0; i < count; ++i) {
    list.push_back({.label = "v" + std::to_string(i), .mount_path = "/m" + std::to_string(i)});
  }
  return list;
}

TEST(AccountRegistry, RecordingAddsDriveRowsAtMostEveryTenMinutesPerAccount) {
  profile::ProfileRegistryDto registry;
  auth::QuendrialUserProfile anna{.sub = "anna", .email = "a@example.com"};
  auth::QuendrialUserProfile bela{.sub = "bela", .name = "Béla"};
  int listings = 0;
  auto six = [&] {
    ++listings;
    return volumes(6);
  };
  record_user_in_registry(registry, anna, "box", 1'000'000, six);
  ASSERT_EQ(registry.drive_access_log.size(), 4u);  // the first four volumes, the fourth first
  EXPECT_EQ(registry.drive_access_log[0].drive_label, "v3");
  // Anna has no name or user name, so her address is the label; Béla's name comes first for him.
  EXPECT_EQ(registry.drive_access_log[0].user_label, "a@example.com");
  EXPECT_EQ(registry.active_sub, "anna");
  EXPECT_FALSE(registry.profiles[0].known_contact_note);

  record_user_in_registry(registry, anna, "box", 1'000'000 + 599'999, six);
  EXPECT_EQ(registry.drive_access_log.size(), 4u);
  EXPECT_EQ(listings, 1);  // volumes are listed only when rows are due
  // Exactly 600000 ms after the first rows counts as due; one millisecond less, just above, did
  // not.
  record_user_in_registry(registry, anna, "box", 1'000'000 + 600'000, six);
  EXPECT_EQ(registry.drive_access_log.size(), 8u);

  record_user_in_registry(registry, bela, "box", 1'000'001 + 600'000, six);
  EXPECT_EQ(registry.drive_access_log.size(), 12u);  // another account: at once
  ASSERT_EQ(registry.profiles.size(), 2u);
  EXPECT_EQ(registry.profiles[1].known_contact_note, "Közös eszközön bejelentkezve (box)");
  EXPECT_EQ(registry.drive_access_log[0].user_label, "Béla");
  // Anna's next recording gets the note once, and it is never replaced.
  record_user_in_registry(registry, anna, "other", 1'000'002 + 600'000, six);
  EXPECT_EQ(registry.profiles[0].known_contact_note, "Közös eszközön bejelentkezve (other)");
  // Only 1 ms after the same account's last rows, so none are added, yet the device name is still
  // updated.
  record_user_in_registry(registry, anna, "third", 1'000'003 + 600'000, six);
  EXPECT_EQ(registry.profiles[0].known_contact_note, "Közös eszközön bejelentkezve (other)");
  EXPECT_EQ(registry.profiles[0].device_name, "third");

  // The accounts alternate, so each call is due despite the 1 ms steps: 16 rows plus 40 * 4 would
  // be 176, and the cap leaves 120.
  for (int i = 0; i < 40; ++i) {
    record_user_in_registry(registry, i % 2 ? anna : bela, "box", 2'000'000 + i, six);
  }
  EXPECT_EQ(registry.drive_access_log.size(), 120u);
}

}  // namespace
}  // namespace varmello::daemon::profiles
