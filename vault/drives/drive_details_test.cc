#include "vault/drives/drive_details.h"

#include <gtest/gtest.h>

#include "vault/drives/drives_test_support.h"

namespace varmello::vault {
namespace {

class DriveDetailsTest : public testing::DriveTest {
 protected:
  DriveDetailDto details(VaultManager& vault, std::string_view id,
                         std::vector<DetectedHardwareDrive> attached = {}) {
    auto detail = get_drive_details_for_host(vault, id, "", probe_of(std::move(attached)));
    EXPECT_TRUE(detail.has_value()) << detail.error();
    return detail.value_or(DriveDetailDto{});
  }
};

TEST(CategorizeExtensionTest, SevenFixedCategories) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"JPEG", "Képek / Fotók"}, {"cr3", "Képek / Fotók"},    {"mov", "Videók"},
      {"FLAC", "Hang / Zene"},   {"numbers", "Dokumentumok"}, {"tar", "Archívumok & Telepítők"},
      {"c", "Kód & Adat"},       {"yml", "Kód & Adat"},       {"", "Egyéb"},
      {"jpeg2", "Egyéb"},        {".jpg", "Egyéb"},
  };
  for (const auto& [extension, label] : cases) {
    SCOPED_TRACE(extension);
    EXPECT_EQ(categorize_extension(extension), label);
  }
}

TEST_F(DriveDetailsTest, FoldersAndTypesTalliedByBytes) {
  VaultManager vault = open_vault();
  add_drive_row(vault, "D");
  add_entry(vault, "D", "a.jpg", 10, "ha");
  add_entry(vault, "D", "Photos", 0, std::nullopt, true);
  add_entry(vault, "D", "Photos/x.JPG", 20, std::nullopt);
  exec(vault, "UPDATE entries SET extension = 'JPG' WHERE rel_path = 'Photos/x.JPG'");
  add_entry(vault, "D", "Photos/2021/y.mov", 40, "hy");
  const DriveDetailDto detail = details(vault, "D");
  ASSERT_EQ(detail.largest_folders.size(), 2u);
  EXPECT_EQ(detail.largest_folders[0].folder_path, "Photos");
  EXPECT_EQ(detail.largest_folders[0].file_count, 2u);
  EXPECT_EQ(detail.largest_folders[0].total_bytes, 60u);
  EXPECT_EQ(detail.largest_folders[1].folder_path, "/");
  ASSERT_EQ(detail.type_breakdown.size(), 2u);
  EXPECT_EQ(detail.type_breakdown[0].category, "Videók");
  EXPECT_EQ(detail.type_breakdown[1].category, "Képek / Fotók");
  EXPECT_EQ(detail.type_breakdown[1].file_count, 2u);
  EXPECT_EQ(detail.type_breakdown[1].total_bytes, 30u);
  ASSERT_EQ(detail.largest_files.size(), 3u);  // folders never appear
  EXPECT_EQ(detail.largest_files[0].rel_path, "Photos/2021/y.mov");
  EXPECT_FALSE(detail.largest_files[1].blake3.has_value());
}

TEST_F(DriveDetailsTest, ListsAreCutNewestFirst) {
  VaultManager vault = open_vault();
  add_drive_row(vault, "D");
  for (int i = 0; i < 60; ++i)
    add_entry(vault, "D", "f" + std::to_string(i), 100 + i, std::nullopt);
  for (int i = 0; i < 30; ++i) {
    add_entry(vault, "D", "dir" + std::to_string(i) + "/x", 1000 * (i + 1), std::nullopt);
  }
  std::string sql;
  for (int i = 0; i < 60; ++i) {
    const std::string n = std::to_string(i);
    sql +=
        "INSERT INTO drive_sightings (id, drive_id, device_name, os, user_sub, user_label, "
        "mount_path, seen_at_ms, was_wiped_or_reformatted) VALUES ('s" +
        n + "', 'D', 'h', 'linux', 'u', 'u', '/m', " + n + ", " + (i == 59 ? "2" : "0") + ");";
    sql +=
        "INSERT INTO drive_snapshots (id, drive_id, device_name, user_sub, scanned_at_ms) "
        "VALUES ('n" +
        n + "', 'D', 'h', 'u', " + n + ");";
  }
  for (int i = 0; i < 210; ++i) {
    const std::string n = std::to_string(i);
    sql +=
        "INSERT INTO drive_change_events (id, snapshot_id, drive_id, event_type, rel_path, "
        "detected_at_ms) VALUES ('e" +
        n + "', 'n0', 'D', 'added', 'p', " + n + ");";
  }
  exec(vault, sql);
  const DriveDetailDto detail = details(vault, "D");
  EXPECT_EQ(detail.largest_files.size(), 50u);
  EXPECT_EQ(detail.largest_files[0].size, 30'000u);
  EXPECT_EQ(detail.largest_folders.size(), 25u);
  EXPECT_EQ(detail.largest_folders.back().folder_path, "dir6");  // "/" (7,770 bytes) is 24th
  ASSERT_EQ(detail.sightings.size(), 50u);
  EXPECT_EQ(detail.sightings[0].seen_at_ms, 59u);
  EXPECT_TRUE(detail.sightings[0].was_wiped_or_reformatted);
  EXPECT_EQ(detail.snapshots.size(), 30u);
  EXPECT_EQ(detail.snapshots[0].scanned_at_ms, 59u);
  ASSERT_EQ(detail.change_events.size(), 200u);
  EXPECT_EQ(detail.change_events[0].detected_at_ms, 209u);
  EXPECT_EQ(detail.change_events[0].old_blake3, "");
}

TEST_F(DriveDetailsTest, AttachedByFingerprintOrByMountPathAndUnknownIds) {
  VaultManager vault = open_vault();
  add_drive_row(vault, "BY_FP", "/old/place", "other-host");
  add_drive_row(vault, "BY_PATH", "/media/usb", "other-host");
  add_drive_row(vault, "AWAY", "/media/away", "other-host");
  DetectedHardwareDrive moved;
  moved.hardware_fingerprint = "fp-BY_FP";
  moved.mount_path = "/somewhere/new";
  DetectedHardwareDrive other;
  other.hardware_fingerprint = "new-fingerprint";
  other.mount_path = "/media/usb";
  EXPECT_TRUE(details(vault, "BY_FP", {moved, other}).summary.is_online);
  EXPECT_TRUE(details(vault, "BY_PATH", {moved, other}).summary.is_online);
  EXPECT_FALSE(details(vault, "AWAY", {moved, other}).summary.is_online);
  EXPECT_TRUE(details(vault, "AWAY").largest_files.empty());

  add_volume(vault, "VL-VOL-CATALOGUED", "L", "/x");
  add_entry(vault, "VL-VOL-CATALOGUED", "a", 1, std::nullopt);
  for (const char* id : {"VL-VOL-CATALOGUED", " BY_FP", "by_fp"}) {
    SCOPED_TRACE(id);
    auto missing = get_drive_details_for_host(vault, id, "", probe_of({}));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), "Drive not found");
  }
}

// Rows written three to a millisecond, as a scan writes them, keep the order they were written in
// within their millisecond: the newest written first in the cut lists of sightings, snapshots
// and changes, and files of one size in the order they were scanned.
TEST_F(DriveDetailsTest, RowsOfOneMillisecondKeepTheOrderTheyWereWrittenIn) {
  VaultManager vault = open_vault();
  add_drive_row(vault, "D");
  std::vector<std::string> files;
  for (int i = 0; i < 60; ++i) {
    files.push_back("same-size-" + std::to_string(i));
    add_entry(vault, "D", files.back(), 500, std::nullopt);
  }
  std::string sql;
  for (int i = 0; i < 210; ++i) {
    const std::string n = std::to_string(i);
    const std::string at = std::to_string(i / 3);
    if (i < 60) {
      sql +=
          "INSERT INTO drive_sightings (id, drive_id, device_name, os, user_sub, user_label, "
          "mount_path, seen_at_ms) VALUES ('s" +
          n + "', 'D', 'h', 'linux', 'u', 'u', '/m', " + at + ");";
      sql +=
          "INSERT INTO drive_snapshots (id, drive_id, device_name, user_sub, scanned_at_ms) "
          "VALUES ('n" +
          n + "', 'D', 'h', 'u', " + at + ");";
    }
    sql +=
        "INSERT INTO drive_change_events (id, snapshot_id, drive_id, event_type, rel_path, "
        "detected_at_ms) VALUES ('e" +
        n + "', 'n0', 'D', 'added', 'p', " + at + ");";
  }
  exec(vault, sql);
  // The ids "<prefix>59" down to "<prefix><59 - count + 1>" (or from 209 for the changes).
  const auto newest = [](std::string_view prefix, int last, std::size_t count) {
    std::vector<std::string> ids;
    for (int i = last; ids.size() < count; --i)
      ids.push_back(std::string(prefix) + std::to_string(i));
    return ids;
  };
  const DriveDetailDto detail = details(vault, "D");
  EXPECT_EQ(testing::ids_of(detail.sightings), newest("s", 59, 50));
  EXPECT_EQ(testing::ids_of(detail.snapshots), newest("n", 59, 30));
  EXPECT_EQ(testing::ids_of(detail.change_events), newest("e", 209, 200));
  std::vector<std::string> largest;
  for (const auto& file : detail.largest_files) largest.push_back(file.rel_path);
  EXPECT_EQ(largest, std::vector<std::string>(files.begin(), files.begin() + 50));
}

}  // namespace
}  // namespace varmello::vault
