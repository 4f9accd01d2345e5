/*
 * Exercises drive listing and folder registration against a real vault database, with made-up
 * drives handed in through a fake probe. The fixture's helpers call the two entry points, and the
 * tests then read the tables with plain SQL, so stored values are checked as well as returned
 * ones. Time comes from the test clock, which stands still unless a test moves it; this is what
 * makes the limits of the sighting interval testable to the millisecond. Some tests change rows or
 * add a trigger by SQL to reach states that listing alone does not produce.
 */
#include "vault/drives/drive_registry.h"

#include <gtest/gtest.h>

#include <future>

#include "vault/catalog/catalog_test_support.h"
#include "vault/drives/drive_details.h"
#include "vault/drives/drive_summaries.h"
#include "vault/drives/drives_test_support.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

// The helpers report a failed call as a test failure but do not stop the test; they return an
// empty list or an empty id, so indexing a result after a failure is up to the test.
class DriveRegistryTest : public testing::DriveTest {
 protected:
  std::vector<DriveSummaryDto> list(VaultManager& vault, std::vector<DetectedHardwareDrive> drives,
                                    std::string_view device = "studio", std::string_view sub = "u1",
                                    std::string_view label = "Anna") {
    auto summaries = list_drives(vault, device, sub, label, probe_of(std::move(drives)));
    EXPECT_TRUE(summaries.has_value()) << summaries.error();
    return summaries.value_or(std::vector<DriveSummaryDto>{});
  }
  std::int64_t sightings(VaultManager& vault) {
    return query_int(vault, "SELECT COUNT(*) FROM drive_sightings");
  }
  std::string register_path(VaultManager& vault, const std::string& path,
                            std::optional<std::string> label,
                            std::vector<DetectedHardwareDrive> drives = {}) {
    auto id = register_or_find_drive_for_path(vault, path, label, "studio", "u1", "Anna",
                                              probe_of(std::move(drives)));
    EXPECT_TRUE(id.has_value()) << id.error();
    return id.value_or("");
  }
};

TEST_F(DriveRegistryTest, FirstListRegistersEveryAttachedDriveWithASighting) {
  fs::create_directories(dir() / "a");
  fs::create_directories(dir() / "b");
  VaultManager vault = open_vault();
  // Both mount folders exist and are empty, yet neither drive is flagged as wiped below, because a
  // newly registered drive has no recorded files.
  const auto drives = list(vault, {attached_drive((dir() / "a").string(), "SERIAL-AAAA"),
                                   attached_drive((dir() / "b").string(), "SERIAL-BBBB")});
  ASSERT_EQ(drives.size(), 2u);
  for (const DriveSummaryDto& drive : drives) {
    SCOPED_TRACE(drive.id);
    EXPECT_TRUE(testing::has_shape(drive.id, "DRV-HHHHHHHHHHHH"));
    EXPECT_EQ(drive.id, drive_id_for_fingerprint(drive.hardware_fingerprint));
    EXPECT_EQ(drive.first_seen_ms, testing::kStartMs);
    EXPECT_EQ(drive.last_seen_ms, testing::kStartMs);
    EXPECT_EQ(drive.file_count, 0u);
    EXPECT_FALSE(drive.cloud_sync_opt_in);
    EXPECT_EQ(drive.share_policy, DriveSharePolicy::make_default());
    EXPECT_TRUE(drive.is_online);
    EXPECT_EQ(drive.last_device_name, "studio");
    EXPECT_EQ(drive.last_user_label, "Anna");
  }
  // Reads the stored text itself, since the summary would look the same if the default were filled
  // in while loading.
  EXPECT_EQ(query_text(vault, "SELECT share_policy_json FROM drives LIMIT 1"),
            base::json::to_json(DriveSharePolicy::make_default()));
  EXPECT_EQ(sightings(vault), 2);
  EXPECT_EQ(query_int(vault,
                      "SELECT COUNT(*) FROM drive_sightings WHERE os = 'linux' AND "
                      "was_wiped_or_reformatted = 0"),
            2);
}

TEST_F(DriveRegistryTest, SightingsOnlyForAnotherPlaceAccountOrAfterAnHour) {
  fs::create_directories(dir() / "a");
  VaultManager vault = open_vault();
  const auto drive = attached_drive((dir() / "a").string(), "SERIAL-AAAA");
  list(vault, {drive});
  ASSERT_EQ(sightings(vault), 1);

  // Half an hour later the row's last_seen_ms moves on, but no sighting is added: the two are
  // updated independently.
  clock().advance(std::chrono::minutes(30));
  const auto again = list(vault, {drive});
  EXPECT_EQ(sightings(vault), 1);
  EXPECT_EQ(again[0].last_seen_ms, testing::kStartMs + 30 * 60'000);

  // Measured from the start and not from the listing at 30 minutes, which wrote no sighting. If
  // each listing renewed the interval, a drive listed often would never get a second sighting.
  clock().set_ms(testing::kStartMs + 3'600'000);
  list(vault, {drive});
  EXPECT_EQ(sightings(vault), 1);  // exactly one hour: still fresh
  clock().set_ms(testing::kStartMs + 3'600'001);
  list(vault, {drive});
  EXPECT_EQ(sightings(vault), 2);

  // The clock now stands still, so each further sighting can only come from the one value changed:
  // the account, then the device, then the mount path.
  list(vault, {drive}, "studio", "u2");
  EXPECT_EQ(sightings(vault), 3);
  list(vault, {drive}, "laptop", "u2");
  EXPECT_EQ(sightings(vault), 4);
  auto moved = drive;
  // This folder is never created. Listing it fails, which counts as not empty, and the sighting is
  // still written.
  moved.mount_path = (dir() / "elsewhere").string();
  list(vault, {moved}, "laptop", "u2");
  EXPECT_EQ(sightings(vault), 5);
  // With nothing attached there is nothing to register, and drives already known get no sighting
  // for being absent.
  list(vault, {});
  EXPECT_EQ(sightings(vault), 5);
}

TEST_F(DriveRegistryTest, BlankMachineContextGetsTheDefaults) {
  VaultManager vault = open_vault();
  // Covers both kinds of blank, spaces and an empty string. The label comes out as "local" because
  // it falls back to the subject after that has received its default.
  list(vault, {attached_drive(dir().string(), "SERIAL-AAAA")}, " ", "", "  ");
  EXPECT_EQ(query_text(vault,
                       "SELECT last_device_name || '/' || last_user_sub || '/' || "
                       "last_user_label FROM drives"),
            "local-node/local/local");
  EXPECT_EQ(query_text(vault,
                       "SELECT device_name || '/' || user_sub || '/' || user_label FROM "
                       "drive_sightings"),
            "local-node/local/local");
}

TEST_F(DriveRegistryTest, ScannedDriveWithANewUuidOrAnEmptyRootIsFlaggedWiped) {
  // The file keeps this root from being empty, so only the changed UUID can flag the drive. The
  // other drive keeps its UUID throughout and can be flagged only for its empty root.
  put_file(dir() / "full/file.txt", "x");
  fs::create_directories(dir() / "empty");
  VaultManager vault = open_vault();
  const auto full = attached_drive((dir() / "full").string(), "SERIAL-FULL", "UUID-A");
  const auto empty = attached_drive((dir() / "empty").string(), "SERIAL-EMPTY", "UUID-B");
  list(vault, {full, empty});
  // Unscanned drives are never judged wiped, whatever the probe says.
  auto reformatted = full;
  reformatted.volume_uuid = "UUID-NEW";
  // The new device name forces a sighting for each drive, so the zero below means that sightings
  // were written without the flag, not that none were written.
  list(vault, {reformatted, empty}, "laptop");
  EXPECT_EQ(query_int(vault,
                      "SELECT COUNT(*) FROM drive_sightings WHERE "
                      "was_wiped_or_reformatted = 1"),
            0);

  // The listing just before stored UUID-NEW, so the old UUID has to be put back along with the
  // file count; otherwise the next listing would see no change.
  exec(vault,
       "UPDATE drives SET file_count = 5, volume_uuid = 'UUID-A' WHERE "
       "hardware_fingerprint = '" +
           full.hardware_fingerprint + "'");
  // A file count above 0 is all this drive needs, because its root has been empty from the start.
  exec(vault, "UPDATE drives SET file_count = 3 WHERE hardware_fingerprint = '" +
                  empty.hardware_fingerprint + "'");
  list(vault, {reformatted, empty}, "laptop");  // within the hour, same place: still written
  EXPECT_EQ(query_int(vault,
                      "SELECT COUNT(*) FROM drive_sightings WHERE "
                      "was_wiped_or_reformatted = 1"),
            2);
  // Both drives are flagged once more here: UUID-A now differs from the stored UUID-NEW, and the
  // other root is still empty with 3 files on record. The check is therefore for at least one
  // alert, not an exact number.
  const auto summaries = list(vault, {full, empty}, "laptop");
  for (const auto& summary : summaries) EXPECT_GE(summary.wiped_alert_count, 1u);
}

TEST_F(DriveRegistryTest, ProbeWithoutDetailsKeepsTheStoredOnes) {
  VaultManager vault = open_vault();
  auto drive = attached_drive(dir().string(), "SERIAL-AAAA", "UUID-KEEP");
  list(vault, {drive});
  // These three are the values that stand for an unknown detail, and the stored ones must survive
  // them. The free space and the label that follow are ordinary values and must replace the old
  // ones.
  drive.volume_uuid = "";
  drive.serial_masked = "\u2014";
  drive.total_bytes = 0;
  drive.available_bytes = 7;
  drive.label = "Relabelled";
  list(vault, {drive});
  EXPECT_EQ(query_text(vault,
                       "SELECT volume_uuid || '/' || serial_masked || '/' || total_bytes "
                       "|| '/' || available_bytes || '/' || label FROM drives"),
            "UUID-KEEP/\u2022\u2022\u2022\u2022AAAA/1000/7/Relabelled");
}

TEST_F(DriveRegistryTest, FailedListWritesNothing) {
  VaultManager vault = open_vault();
  // The sighting is inserted after the drive row, so the trigger makes the call fail when that row
  // has already been written inside the transaction. Finding no drives afterwards shows that it
  // was rolled back.
  exec(vault,
       "CREATE TRIGGER refuse BEFORE INSERT ON drive_sightings BEGIN "
       "SELECT RAISE(ABORT, 'refused by test'); END");
  auto failed =
      list_drives(vault, "h", "u", "l", probe_of({attached_drive(dir().string(), "SERIAL-AAAA")}));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM drives"), 0);
}

TEST_F(DriveRegistryTest, RegistersAMountPointAsItsDriveAndAFolderAsItself) {
  fs::create_directories(dir() / "usb/photos");
  VaultManager vault = open_vault();
  const auto usb = attached_drive((dir() / "usb").string(), "SERIAL-USB1");
  // The root mount contains every path used here, so it competes with the USB mount and must lose
  // to the longer match.
  const auto root = attached_drive("/", "SERIAL-ROOT");

  // The trailing slash must not keep the path from being recognised as the mount point. The label
  // given replaces the probe's, while the bus type still comes from the probed drive.
  const std::string drive_id =
      register_path(vault, (dir() / "usb").string() + "/", "Mine", {root, usb});
  EXPECT_EQ(drive_id, drive_id_for_fingerprint(usb.hardware_fingerprint));
  EXPECT_EQ(query_text(vault,
                       "SELECT label || '/' || bus_type FROM drives WHERE id = '" + drive_id + "'"),
            "Mine/USB");

  const std::string folder = (dir() / "usb/photos").string();
  // The USB drive contains this folder but is not mounted exactly there, so a separate row is
  // expected, named after the last path component and holding the full path as its volume UUID.
  const std::string folder_id = register_path(vault, folder, std::nullopt, {root, usb});
  EXPECT_NE(folder_id, drive_id);
  EXPECT_EQ(
      query_text(vault,
                 "SELECT manufacturer || '/' || model || '/' || bus_type || '/' || "
                 "serial_masked || '/' || fs_type || '/' || volume_uuid || '/' || "
                 "fingerprint_confidence || '/' || last_mount_path FROM drives "
                 "WHERE id = '" +
                     folder_id + "'"),
      "Lokális mappa/photos/Folder/\u2014/local/" + folder + "/volume_uuid_fallback/" + folder);
  EXPECT_EQ(
      query_int(vault, "SELECT generic_bridge_warning FROM drives WHERE id = '" + folder_id + "'"),
      1);
  // The same folder again: the same id, nothing changed, even with another label.
  EXPECT_EQ(register_path(vault, folder, "Other", {usb}), folder_id);
  EXPECT_EQ(query_text(vault, "SELECT label FROM drives WHERE id = '" + folder_id + "'"), "photos");
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM drive_sightings"), 0);
}

TEST_F(DriveRegistryTest, FolderLabelsAndMissingPaths) {
  VaultManager vault = open_vault();
  // The path does not exist, so it cannot be canonicalised and is stored as given. The label of
  // three spaces counts as blank and gives way to the folder name.
  const std::string missing = (dir() / "not-there").string();
  const std::string id = register_path(vault, missing, "   ");
  EXPECT_EQ(query_text(vault, "SELECT label || '|' || last_mount_path FROM drives WHERE id = '" +
                                  id + "'"),
            "not-there|" + missing);
  // No drive is passed in, so "/" is treated as a folder; it has no last component, which leaves
  // the fallback label.
  const std::string root_id = register_path(vault, "/", std::nullopt);
  EXPECT_EQ(query_text(vault, "SELECT label FROM drives WHERE id = '" + root_id + "'"),
            "Kiválasztott tároló");
  // Only blank labels are replaced; the spaces around a real one are kept.
  const std::string spaced = register_path(vault, dir().string(), "  Spaced  ");
  EXPECT_EQ(query_text(vault, "SELECT label FROM drives WHERE id = '" + spaced + "'"),
            "  Spaced  ");
}

// The probe starts an outside program that may hang; no caller may hold the database lock
// while it runs. The probe here checks from another thread whether the lock is free.
TEST_F(DriveRegistryTest, ProbeRunsWithoutTheDatabaseLock) {
  VaultManager vault = open_vault();
  int probes = 0;
  int probes_with_lock_free = 0;
  const HardwareProbe probe = [&] {
    ++probes;
    // The attempt runs on a thread of its own so that it stands for another user of the database.
    // Only whether the lock was obtained is returned, and the lock itself is let go at once.
    auto attempt = std::async(std::launch::async, [&vault] {
      return vault.lock_database(DatabaseUser::storage_module).has_value();
    });
    // get() is called only when the thread has finished within five seconds, so a slow attempt is
    // not counted as a free lock.
    if (attempt.wait_for(std::chrono::seconds(5)) == std::future_status::ready && attempt.get()) {
      ++probes_with_lock_free;
    }
    return std::vector<DetectedHardwareDrive>{attached_drive(dir().string(), "SERIAL-AAAA")};
  };
  // The three calls cover listing, registering a path and loading details. Each must run the probe
  // exactly once, so equal totals of 3 show that the lock was free every time.
  ASSERT_TRUE(list_drives(vault, "h", "u", "l", probe).has_value());
  auto id =
      register_or_find_drive_for_path(vault, dir().string(), std::nullopt, "h", "u", "l", probe);
  ASSERT_TRUE(id.has_value()) << id.error();
  ASSERT_TRUE(get_drive_details_for_host(vault, *id, "h", probe).has_value());
  EXPECT_EQ(probes, 3);
  EXPECT_EQ(probes_with_lock_free, 3);
}

}  // namespace
}  // namespace varmello::vault
