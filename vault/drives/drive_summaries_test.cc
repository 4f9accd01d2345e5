/*
 * Writes drive, snapshot and sighting rows into a vault database and checks the summaries that
 * load_all_drive_summaries builds from them. The tests open a vault, insert rows, then reload the
 * whole registry through the fixture, so an assertion sees the database as it stands at that
 * moment. Online state also depends on the real file system, so those tests record folders that do
 * or do not exist. One test needs no vault: it pins the JSON form of a summary, including key
 * order and the errors for malformed input.
 */
#include "vault/drives/drive_summaries.h"

#include <gtest/gtest.h>

#include "vault/drives/drives_test_support.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

class DriveSummariesTest : public testing::DriveTest {
 protected:
  // A failed load is recorded as a non-fatal failure and yields an empty list, so the test runs
  // on. Tests that expect the load to fail must call load_all_drive_summaries directly.
  std::vector<DriveSummaryDto> load(VaultManager& vault, std::string_view host = "",
                                    const std::set<std::string>& online = {}) {
    auto summaries = load_all_drive_summaries(vault, host, online);
    // The streamed error() is evaluated only when the expectation fails, so it is not read from a
    // successful result.
    EXPECT_TRUE(summaries.has_value()) << summaries.error();
    return summaries.value_or(std::vector<DriveSummaryDto>{});
  }
  // Searches the full list instead of calling find_drive_summary. An unknown id fails the test and
  // returns a default summary, so later expectations on it may fail as well; the "no summary"
  // message is the one to read first.
  DriveSummaryDto one(VaultManager& vault, std::string_view id, std::string_view host = "",
                      const std::set<std::string>& online = {}) {
    for (DriveSummaryDto& summary : load(vault, host, online)) {
      if (summary.id == id) return summary;
    }
    ADD_FAILURE() << "no summary " << id;
    return {};
  }
};

TEST_F(DriveSummariesTest, EmptyRegistryAndNewestFirst) {
  VaultManager vault = open_vault();
  EXPECT_TRUE(load(vault).empty());
  add_drive_row(vault, "DRV-OLD", "", "", "{}", 10);
  add_drive_row(vault, "DRV-NEW", "", "", "{}", 20);
  const auto summaries = load(vault);
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0].id, "DRV-NEW");
  EXPECT_EQ(summaries[1].id, "DRV-OLD");
  // With no snapshot rows, MAX and the LIMIT 1 subquery both give NULL, which COALESCE turns into
  // 0.
  EXPECT_EQ(summaries[0].last_scan_ms, 0u);
  EXPECT_EQ(summaries[0].last_bitrot_count, 0u);
  EXPECT_EQ(summaries[0].wiped_alert_count, 0u);
}

TEST_F(DriveSummariesTest, LatestScanBitrotAndWipedAlerts) {
  VaultManager vault = open_vault();
  add_drive_row(vault, "D");
  // The scans are inserted out of time order: s2 at 300 is the newest, while s3 is written last
  // and has the highest count. Taking the last row or the largest count would give 9 instead of 2.
  // Of the three sightings, a and c carry the wiped flag, hence 2 alerts.
  exec(vault,
       "INSERT INTO drive_snapshots (id, drive_id, device_name, user_sub, scanned_at_ms, "
       "bitrot_count) VALUES ('s1', 'D', 'h', 'u', 100, 7), ('s2', 'D', 'h', 'u', 300, 2), "
       "('s3', 'D', 'h', 'u', 200, 9);"
       "INSERT INTO drive_sightings (id, drive_id, device_name, os, user_sub, user_label, "
       "mount_path, seen_at_ms, was_wiped_or_reformatted) VALUES ('a', 'D', 'h', 'linux', 'u', "
       "'u', '/m', 1, 1), ('b', 'D', 'h', 'linux', 'u', 'u', '/m', 2, 0), ('c', 'D', 'h', "
       "'linux', 'u', 'u', '/m', 3, 1)");
  const DriveSummaryDto summary = one(vault, "D");
  EXPECT_EQ(summary.last_scan_ms, 300u);
  EXPECT_EQ(summary.last_bitrot_count, 2u);
  EXPECT_EQ(summary.wiped_alert_count, 2u);
}

TEST_F(DriveSummariesTest, PolicyTextAndOptInFlags) {
  VaultManager vault = open_vault();
  add_drive_row(vault, "EMPTY_OBJECT", "", "", "{}");
  add_drive_row(vault, "NOT_JSON", "", "", "nope");
  add_drive_row(vault, "BLANK", "", "", "");
  // The last argument sets the opt-in column. Here the column is 0 and the policy says true, the
  // next row is the reverse, and read_summary ORs the two, so either one is enough.
  add_drive_row(vault, "POLICY_OPT_IN", "", "", R"({"cloud_sync_opt_in":true})", 0, 0);
  add_drive_row(vault, "COLUMN_OPT_IN", "", "", R"({"cloud_sync_opt_in":false})", 0, 1);
  add_drive_row(vault, "NEITHER", "", "", R"({"cloud_sync_mode":"backup"})", 0, 0);
  for (const char* id : {"EMPTY_OBJECT", "NOT_JSON", "BLANK"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(one(vault, id).share_policy, DriveSharePolicy::make_default());
  }
  EXPECT_TRUE(one(vault, "POLICY_OPT_IN").cloud_sync_opt_in);
  EXPECT_TRUE(one(vault, "COLUMN_OPT_IN").cloud_sync_opt_in);
  EXPECT_FALSE(one(vault, "NEITHER").cloud_sync_opt_in);
  EXPECT_EQ(one(vault, "NEITHER").share_policy.cloud_sync_mode, "backup");
}

TEST_F(DriveSummariesTest, OnlineStateFromIdsMachineAndPath) {
  VaultManager vault = open_vault();
  const std::string here = dir().string();
  const std::string gone = (dir() / "unplugged").string();
  add_drive_row(vault, "HERE_NO_HOST", here, "");
  add_drive_row(vault, "HERE_THIS_HOST", here, "Studio-PC");
  add_drive_row(vault, "HERE_OTHER_HOST", here, "laptop");
  add_drive_row(vault, "GONE_THIS_HOST", gone, "studio-pc");
  add_drive_row(vault, "NO_PATH", "", "");
  add_drive_row(vault, "ACCENTED", here, "ÉVA-PC");
  struct Case {
    std::string id;
    std::string host;
    std::set<std::string> online;
    bool expected;
  };
  // The rules apply in order: an id in the online set wins, then a different recorded machine
  // means offline, then the path decides. With an empty host, "Studio-PC" matches nothing and
  // counts as another machine, so HERE_THIS_HOST is offline although its folder exists.
  const std::vector<Case> cases = {
      {"HERE_NO_HOST", "", {}, true},
      {"HERE_THIS_HOST", "  studio-pc ", {}, true},  // blanks and ASCII case do not matter
      {"HERE_THIS_HOST", "", {}, false},             // a recorded machine needs a host
      {"HERE_OTHER_HOST", "studio-pc", {}, false},
      {"HERE_OTHER_HOST", "studio-pc", {"HERE_OTHER_HOST"}, true},
      {"GONE_THIS_HOST", "Studio-PC", {}, false},
      {"NO_PATH", "", {}, false},
      {"NO_PATH", "", {"NO_PATH"}, true},
      {"ACCENTED", "éva-pc", {}, false},  // non-ASCII letters must match exactly
      {"ACCENTED", "ÉVA-pc", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + " on '" + c.host + "'");
    EXPECT_EQ(one(vault, c.id, c.host, c.online).is_online, c.expected);
  }
}

// A drive swapped for another at the same mount point: the path exists, but the drive found
// there now is the other one, so the first is not online (its backup and restore would read
// and write the other drive's files).
TEST_F(DriveSummariesTest, DriveWhoseMountPathAnAttachedDriveHoldsIsOffline) {
  VaultManager vault = open_vault();
  const std::string mount = dir().string();
  add_drive_row(vault, "UNPLUGGED", mount, "studio-pc");
  // The added "/" makes the two recorded paths differ as text; mount_key strips it, so both give
  // the same key and UNPLUGGED is still recognised as displaced.
  add_drive_row(vault, "PLUGGED", mount + "/", "studio-pc");
  // The parent folder exists but has a different key, so an attached drive displaces only drives
  // recorded at exactly its own mount path, not those at a folder around it.
  add_drive_row(vault, "ELSEWHERE", (dir() / "..").lexically_normal().string(), "studio-pc");
  const std::vector<DriveSummaryDto> attached = load(vault, "studio-pc", {"PLUGGED"});
  for (const DriveSummaryDto& drive : attached) {
    SCOPED_TRACE(drive.id);
    EXPECT_EQ(drive.is_online, drive.id != "UNPLUGGED");
  }
  // Without a probe (the edit operations) the path alone still says.
  EXPECT_TRUE(one(vault, "UNPLUGGED", "studio-pc").is_online);
}

// The columns refuse NULL; a value of another type is what a foreign writer can leave.
TEST_F(DriveSummariesTest, UnreadableUserColumnsReadAsEmptyButBaseColumnsFail) {
  VaultManager vault = open_vault();
  add_drive_row(vault, "D");
  // The blob in color falls under kLenientFields and reads as empty, while owner_name in the same
  // row keeps its value: damage stays within its field.
  exec(vault, "UPDATE drives SET color = X'00', owner_name = 'Anna' WHERE id = 'D'");
  const DriveSummaryDto summary = one(vault, "D");
  EXPECT_EQ(summary.color, "");
  EXPECT_EQ(summary.owner_name, "Anna");

  // label is not a lenient field, so this one bad value fails the read of its row, and with it the
  // load of the entire list.
  exec(vault, "UPDATE drives SET label = X'FF' WHERE id = 'D'");
  EXPECT_FALSE(load_all_drive_summaries(vault, "", {}).has_value());
}

TEST_F(DriveSummariesTest, JsonFormHasAll36KeysAndReadsBack) {
  DriveSummaryDto summary;
  summary.id = "DRV-1";
  summary.owner_name = "Anna";
  const std::string text = base::json::to_json(summary);
  // The three text checks pin key order at the start, middle and end; the cut below relies on the
  // user keys coming last.
  EXPECT_TRUE(text.starts_with(R"({"id":"DRV-1","hardware_fingerprint":"",)"));
  EXPECT_NE(text.find(R"("is_online":false,"cloud_sync_opt_in":false,"share_policy":{)"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with(R"("group_name":"","owner_contact_id":"","owner_name":"Anna"})"));
  auto back = base::json::read_json<DriveSummaryDto>(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, summary);

  // Without the seven user keys, the rest is required.
  std::string without_user = text.substr(0, text.find(R"(,"custom_name")")) + "}";
  auto defaults = base::json::read_json<DriveSummaryDto>(without_user);
  ASSERT_TRUE(defaults.has_value()) << defaults.error().message();
  EXPECT_EQ(defaults->owner_name, "");
  std::string without_online = text;
  // 18 is the length of "is_online":false, with its quotes and trailing comma, so the remaining
  // text is still valid JSON.
  without_online.erase(without_online.find(R"("is_online":false,)"), 18);
  auto missing = base::json::read_json<DriveSummaryDto>(without_online);
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().message().find("missing field `is_online`"), std::string::npos);
  // Most fields are missing here too, yet the repeated key is what must be reported.
  auto twice = base::json::read_json<DriveSummaryDto>(R"({"id":"a","id":"b"})");
  ASSERT_FALSE(twice.has_value());
  EXPECT_NE(twice.error().message().find("duplicate field `id`"), std::string::npos);
  auto short_array = base::json::read_json<DriveSummaryDto>(R"(["a"])");
  ASSERT_FALSE(short_array.has_value());
  EXPECT_NE(short_array.error().message().find("expected struct DriveSummaryDto with 36 elements"),
            std::string::npos);
}

// Drives seen at one millisecond list newest registered first, and of two scans of one
// millisecond the one written last gives the drive's bit-rot count.
TEST_F(DriveSummariesTest, RowsOfOneMillisecondKeepTheOrderTheyWereWrittenIn) {
  VaultManager vault = open_vault();
  std::vector<std::string> drives;
  for (int i = 0; i < 300; ++i) {
    drives.push_back("DRV-" + std::to_string(i));
    // Integer division gives three drives in a row the same time: DRV-0 to DRV-2 get 10, DRV-3 to
    // DRV-5 get 11, up to 109. Within such a group only the rowid tie-break fixes the order.
    add_drive_row(vault, drives.back(), "", "", "{}", 10 + i / 3);
  }
  // Both scans have time 100, so scanned_at_ms cannot choose between them; the higher rowid picks
  // s2 and its count of 2.
  exec(vault,
       "INSERT INTO drive_snapshots (id, drive_id, device_name, user_sub, scanned_at_ms, "
       "bitrot_count) VALUES ('s1', 'DRV-0', 'h', 'u', 100, 7), ('s2', 'DRV-0', 'h', 'u', 100, 2)");
  EXPECT_EQ(testing::ids_of(load(vault)), testing::newest_made_first(drives));
  EXPECT_EQ(one(vault, "DRV-0").last_bitrot_count, 2u);
}

}  // namespace
}  // namespace varmello::vault
