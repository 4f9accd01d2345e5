/*
 * Checks the 3-2-1 report, its score and filter helpers, and the copy summary of one content
 * against small catalogs whose figures can be worked out by hand. Fixture tests open a vault, fill
 * it with volumes, drives and entries, and then compute; rows changed between two reports show up
 * in the second. Volumes and drives are separate tables joined by id, so several tests pin down
 * how the report merges them. The score arithmetic is also checked from plain counts, without a
 * vault.
 */
#include "vault/catalog/redundancy.h"

#include <gtest/gtest.h>

#include "vault/catalog/catalog_test_support.h"

namespace varmello::vault {
namespace {

using core::RedundancyLevel;

class SafetyReportTest : public testing::CatalogTest {
 protected:
  // Leaving the filter out lists every class, while passing std::nullopt reaches the report as an
  // absent filter, which reads as red. A failure is recorded with EXPECT because ASSERT needs a
  // function returning void; the caller then goes on with a default report, zeros and no items to
  // index.
  AssetSafetyReportDto report(VaultManager& vault, std::optional<std::string> filter = "all",
                              std::uint64_t limit = 250) {
    auto result = asset_safety_report(vault, filter, limit);
    EXPECT_TRUE(result.has_value()) << result.error();
    return result.value_or(AssetSafetyReportDto{});
  }

  // `host` lands in last_device_name, which the report gives back as host_name, and `opt_in` is
  // what makes the drive count as cloud. A failed ASSERT in here leaves only this helper, not the
  // calling test.
  static void add_drive(VaultManager& vault, std::string_view id, std::string_view host,
                        bool removable, bool opt_in, std::string_view label = "Drive") {
    auto lock = vault.lock_database(DatabaseUser::vault_core);
    ASSERT_TRUE(lock.has_value());
    // ?1 is bound once and used twice, so the id also serves as the fingerprint and drives with
    // different ids differ in both.
    auto done = lock->connection().execute(
        "INSERT INTO drives (id, hardware_fingerprint, fingerprint_confidence, label, "
        "last_mount_path, last_device_name, is_removable, cloud_sync_opt_in) VALUES (?1, ?1, "
        "'hardware_serial', ?2, '/media/drive', ?3, ?4, ?5)",
        id, label, host, std::int64_t{removable ? 1 : 0}, std::int64_t{opt_in ? 1 : 0});
    ASSERT_TRUE(done.has_value()) << done.error();
  }

  // Keeps the report's order, so comparing the result checks the sorting as well as the selection.
  static std::vector<std::string> item_names(const AssetSafetyReportDto& report) {
    std::vector<std::string> out;
    for (const auto& item : report.items) out.push_back(item.name);
    return out;
  }
};

// Three volumes; one content on one volume, one on two, one on three.
TEST_F(SafetyReportTest, ThreeVolumesWithOneTwoAndThreeCopies) {
  VaultManager vault = open_vault();
  add_volume(vault, "V1", "Laptop", "/home/u");
  add_volume(vault, "V2", "USB", "/media/usb");
  add_volume(vault, "V3", "NAS", "/mnt/nas");
  add_entry(vault, "V1", "one.raw", 100, "1111111111111111aaaa");
  add_entry(vault, "V1", "two.jpg", 20, "2222222222222222bbbb");
  add_entry(vault, "V2", "copy/two.jpg", 20, "2222222222222222bbbb");
  for (const char* volume : {"V1", "V2", "V3"}) {
    add_entry(vault, volume, "three.txt", 3, "3333333333333333cccc");
  }
  // Without a hash the file counts in total_files and unhashed_files only: it belongs to no class
  // and is not listed as an item.
  add_entry(vault, "V3", "unhashed.bin", 9, std::nullopt);

  const AssetSafetyReportDto all = report(vault);
  EXPECT_EQ(all.total_files, 7u);
  EXPECT_EQ(all.total_hashed_files, 6u);
  EXPECT_EQ(all.unhashed_files, 1u);
  EXPECT_EQ(all.unique_content_hashes, 3u);
  EXPECT_EQ(all.red_files, 1u);
  EXPECT_EQ(all.yellow_files, 1u);
  EXPECT_EQ(all.green_files, 1u);
  // Bytes count once per content, not per copy: two.jpg adds 20 rather than 40, and three.txt adds
  // 3 rather than 9.
  EXPECT_EQ(all.red_bytes, 100u);
  EXPECT_EQ(all.yellow_bytes, 20u);
  EXPECT_EQ(all.green_bytes, 3u);
  EXPECT_EQ(all.total_volumes, 3u);
  EXPECT_EQ(all.distinct_media_count, 3u);
  EXPECT_EQ(all.offsite_or_cloud_volumes, 0u);
  EXPECT_EQ(all.distinct_hosts, 0u);
  EXPECT_DOUBLE_EQ(all.rule_3_copies_pct, 33.3);
  EXPECT_TRUE(all.rule_2_media_ok);
  EXPECT_FALSE(all.rule_1_offsite_ok);
  EXPECT_EQ(all.overall_score, 50);  // (0.5 + 1) / 3 × 60 + 20
  EXPECT_EQ(all.filter, "all");
  ASSERT_EQ(item_names(all), (std::vector<std::string>{"one.raw", "two.jpg", "three.txt"}));
  EXPECT_EQ(all.items[0].redundancy, "red_1_copy");
  EXPECT_EQ(all.items[1].redundancy, "yellow_2_copies");
  EXPECT_EQ(all.items[2].redundancy, "green_3_plus");
  // The short form is the first 16 characters, so the trailing "aaaa" of the stored hash is
  // dropped.
  EXPECT_EQ(all.items[0].blake3_short, "1111111111111111");
  EXPECT_EQ(all.items[2].copy_count, 3u);
  ASSERT_EQ(all.items[1].locations.size(), 2u);
  EXPECT_EQ(all.items[1].locations[1].volume_label, "USB");
  EXPECT_EQ(all.items[1].locations[1].mount_path, "/media/usb");

  // Marking one volume cloud satisfies rule 1: +20.
  exec(vault, "UPDATE volumes SET is_cloud = 1 WHERE id = 'V3'");
  // The 50 from before becomes 70. Only three.txt has a copy on V3, so it alone gains has_offsite;
  // two.jpg lives on V1 and V2.
  const AssetSafetyReportDto with_cloud = report(vault);
  EXPECT_TRUE(with_cloud.rule_1_offsite_ok);
  EXPECT_EQ(with_cloud.overall_score, 70);
  EXPECT_TRUE(with_cloud.items[2].has_offsite);
  EXPECT_FALSE(with_cloud.items[1].has_offsite);
}

// Ten contents, 5 green, 3 yellow and 2 red: (3 × 0.5 + 5) ÷ 10 × 60 = 39, plus 20 for the media
// rule and 20 for the cloud volume A.
TEST_F(SafetyReportTest, FiftyPercentGreenWithTwoMediaAndACloudScores79) {
  VaultManager vault = open_vault();
  add_volume(vault, "A", "A", "/a", true);
  add_volume(vault, "B", "B", "/b");
  add_volume(vault, "C", "C", "/c");
  int next = 0;
  // Gives each call a fresh hash (h0, h1, ...), so one call makes one content with a copy on each
  // named volume.
  const auto content = [&](std::vector<const char*> volumes) {
    const std::string hash = "h" + std::to_string(next++);
    for (const char* volume : volumes) add_entry(vault, volume, hash + ".bin", 1, hash);
  };
  for (int i = 0; i < 5; ++i) content({"A", "B", "C"});
  for (int i = 0; i < 3; ++i) content({"A", "B"});
  for (int i = 0; i < 2; ++i) content({"C"});
  const AssetSafetyReportDto result = report(vault);
  EXPECT_DOUBLE_EQ(result.rule_3_copies_pct, 50.0);
  EXPECT_EQ(result.overall_score, 79);
}

TEST_F(SafetyReportTest, EmptyCatalogScoresZeroButStillJudgesTheKnownDrives) {
  VaultManager vault = open_vault();
  add_volume(vault, "V", "Only", "/only");
  // One volume is not enough for the two-media rule.
  AssetSafetyReportDto single = report(vault);
  EXPECT_EQ(single.total_files, 0u);
  EXPECT_EQ(single.unique_content_hashes, 0u);
  EXPECT_DOUBLE_EQ(single.rule_3_copies_pct, 0.0);
  EXPECT_EQ(single.overall_score, 0);
  EXPECT_FALSE(single.rule_2_media_ok);
  EXPECT_TRUE(single.items.empty());

  add_drive(vault, "DRV-1", "laptop", true, false);
  add_drive(vault, "DRV-2", "desktop", false, false);
  // Neither drive opts in to cloud sync, yet rule 1 holds. The volume V and the two drives make
  // three media, but the score stays 0 because there is no content to rate, whatever the rules
  // say.
  const AssetSafetyReportDto drives = report(vault);
  EXPECT_TRUE(drives.rule_1_offsite_ok);
  EXPECT_EQ(drives.distinct_hosts, 2u);
  EXPECT_EQ(drives.total_volumes, 3u);
  EXPECT_EQ(drives.distinct_media_count, 3u);
  EXPECT_EQ(drives.overall_score, 0);
}

// The volume row has an empty label and path, so the values expected below can only come from the
// drives row with the same id.
TEST_F(SafetyReportTest, DriveFillsInItsCatalogVolumeAndIsCountedOnce) {
  VaultManager vault = open_vault();
  add_volume(vault, "DRV-X", "", "");
  add_drive(vault, "DRV-X", "studio", true, true, "Drive X");
  add_entry(vault, "DRV-X", "a.bin", 1, "ha");
  add_entry(vault, "GHOST", "b.bin", 2, "hb");  // a volume nothing is known about
  const AssetSafetyReportDto result = report(vault);
  EXPECT_EQ(result.total_volumes, 2u);  // DRV-X and GHOST hold files; one known entry
  EXPECT_EQ(result.offsite_or_cloud_volumes, 1u);
  ASSERT_EQ(result.items.size(), 2u);
  // Items run from the largest size down, so the 1-byte a.bin comes second, after the 2-byte
  // b.bin.
  const AssetCopyLocationDto& drive = result.items[1].locations[0];
  EXPECT_EQ(drive.volume_label, "Drive X");
  EXPECT_EQ(drive.mount_path, "/media/drive");
  EXPECT_EQ(drive.host_name, "studio");
  EXPECT_TRUE(drive.is_cloud);
  EXPECT_TRUE(drive.is_removable);
  const AssetCopyLocationDto& ghost = result.items[0].locations[0];
  // With neither a volume nor a drive row, the label falls back to the volume id and the path
  // stays empty.
  EXPECT_EQ(ghost.volume_label, "GHOST");
  EXPECT_EQ(ghost.mount_path, "");
}

// Two entries on A and one on B share a hash: copies count distinct volumes, giving 2 rather than
// 3.
TEST_F(SafetyReportTest, ContentIsOneItemWithItsLargestSizeAndFirstName) {
  VaultManager vault = open_vault();
  add_volume(vault, "A", "A", "/a");
  add_volume(vault, "B", "B", "/b");
  add_entry(vault, "A", "first.bin", 10, "same");
  add_entry(vault, "A", "again.bin", 10, "same");
  add_entry(vault, "B", "bigger.bin", 12, "same");
  add_entry(vault, "A", "solo.bin", 10, "solo");
  const AssetSafetyReportDto result = report(vault);
  EXPECT_EQ(result.unique_content_hashes, 2u);
  EXPECT_EQ(result.yellow_bytes, 12u);
  ASSERT_EQ(result.items.size(), 2u);
  // The yellow content comes before the red solo.bin, since 12 bytes beat 10: size orders the
  // list, not class.
  EXPECT_EQ(result.items[0].name, "first.bin");
  EXPECT_EQ(result.items[0].size, 12u);
  EXPECT_EQ(result.items[0].copy_count, 2u);
}

TEST_F(SafetyReportTest, FilterPicksTheClassAndLimitIsBounded) {
  VaultManager vault = open_vault();
  add_volume(vault, "A", "A", "/a");
  add_volume(vault, "B", "B", "/b");
  add_volume(vault, "C", "C", "/c");
  add_entry(vault, "A", "red-b.bin", 5, "r1");
  add_entry(vault, "A", "red-a.bin", 5, "r2");
  add_entry(vault, "A", "red-big.bin", 9, "r3");
  for (const char* v : {"A", "B"}) add_entry(vault, v, "yellow.bin", 1, "y");
  for (const char* v : {"A", "B", "C"}) add_entry(vault, v, "green.bin", 1, "g");

  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "red"}, {" ALL ", "all"}, {"2", "yellow"}, {"Yellow", "yellow"},
      {"safe", "green"},     {"3", "green"},   {"", "red"},     {"anything", "red"},
  };
  for (const auto& [filter, expected] : cases) {
    SCOPED_TRACE(filter.value_or("<none>"));
    EXPECT_EQ(normalize_safety_filter(filter), expected);
    EXPECT_EQ(report(vault, filter).filter, expected);
  }
  // The two 5-byte files tie on size and are then ordered by name; red-b.bin was added first and
  // has the lower hash, yet comes second.
  EXPECT_EQ(item_names(report(vault, std::nullopt)),
            (std::vector<std::string>{"red-big.bin", "red-a.bin", "red-b.bin"}));
  EXPECT_EQ(item_names(report(vault, "2")), std::vector<std::string>{"yellow.bin"});
  EXPECT_EQ(item_names(report(vault, "green")), std::vector<std::string>{"green.bin"});
  // A limit of 0 is raised to 1, so one of the five contents is listed instead of none.
  EXPECT_EQ(report(vault, "all", 0).items.size(), 1u);
  EXPECT_EQ(report(vault, "all").red_files, 3u);  // the counts ignore the filter
}

// The first case shows that both rules earn nothing without contents. For 3 contents with 2 green
// and no rule met, 2 ÷ 3 × 60 = 40.
TEST(SafetyScoreTest, ScoresAndPercentages) {
  struct Case {
    std::uint64_t unique, yellow, green;
    bool rule_2, rule_1;
    double pct;
    int score;
  };
  const std::vector<Case> cases = {
      {0, 0, 0, true, true, 0.0, 0},     {10, 3, 5, true, true, 50.0, 79},
      {3, 1, 1, true, false, 33.3, 50},  {3, 0, 2, false, false, 66.7, 40},
      {1, 0, 1, true, true, 100.0, 100}, {8, 1, 0, false, false, 0.0, 4},  // 3.75 → 4
      {1, 0, 0, false, false, 0.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.unique << "/" << c.yellow << "/" << c.green);
    const SafetyScore score = safety_score(c.unique, c.yellow, c.green, c.rule_2, c.rule_1);
    // The comparison allows only a few units in the last place, so 33.3 passes only if the share
    // is really rounded to one decimal.
    EXPECT_DOUBLE_EQ(score.rule_3_copies_pct, c.pct);
    EXPECT_EQ(score.overall_score, c.score);
  }
  EXPECT_EQ(safety_class_for_copy_count(0), "red_1_copy");
  EXPECT_EQ(safety_class_for_copy_count(7), "green_3_plus");
}

// The level here is stricter than the report's class: three copies without a cloud volume are
// yellow, whereas the report calls them green. A single copy in the cloud is yellow too.
TEST_F(SafetyReportTest, CopySummaryOfOneContent) {
  VaultManager vault = open_vault();
  // The volumes share one mount path and still count as three copies, because volumes are told
  // apart by id.
  for (const char* v : {"A", "B", "C"}) add_volume(vault, v, v, "/x");
  add_volume(vault, "CLOUD", "Cloud", "/cloud", true);
  for (const char* v : {"A", "B", "C"}) add_entry(vault, v, "three.bin", 1, "three");
  add_entry(vault, "CLOUD", "solo.bin", 1, "solo-cloud");
  for (const char* v : {"A", "B", "CLOUD"}) add_entry(vault, v, "three-cloud.bin", 1, "tc");
  add_entry(vault, "A", "one.bin", 1, "one");

  // An unknown hash gives level unknown, not red. " one " finds nothing although "one" exists,
  // since the hash is looked up untrimmed.
  const std::vector<std::pair<std::string, CatalogCopySummary>> cases = {
      {"three", {3, RedundancyLevel::yellow_two_copies, false}},
      {"tc", {3, RedundancyLevel::green_three_plus, true}},
      {"solo-cloud", {1, RedundancyLevel::yellow_two_copies, true}},
      {"one", {1, RedundancyLevel::red_one_copy, false}},
      {"missing", {0, RedundancyLevel::unknown, false}},
      {"   ", {0, RedundancyLevel::unknown, false}},
      {" one ", {0, RedundancyLevel::unknown, false}},
  };
  for (const auto& [hash, expected] : cases) {
    SCOPED_TRACE(hash);
    auto summary = catalog_copy_summary(vault, hash);
    ASSERT_TRUE(summary.has_value()) << summary.error();
    EXPECT_EQ(*summary, expected);
  }
}

}  // namespace
}  // namespace varmello::vault
