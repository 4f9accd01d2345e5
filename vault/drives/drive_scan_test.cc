/*
 * Runs whole scans on real files in a temporary folder and checks three things: the returned
 * result, the progress reports and the rows left in the database. The fixture supplies a fixed
 * environment, so neither the machine's disks nor its home folder affect a test. Most tests go
 * through try_scan(), which keeps the reports of the latest scan in reports_; scan() is the short
 * way for a scan by path that must succeed. Several tests scan twice, since reuse of hashes,
 * deletions and renames show only against an earlier catalog.
 */
#include "vault/drives/drive_scan.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "crypto/blake3.h"
#include "vault/catalog/local_scan.h"
#include "vault/drives/drive_registry.h"
#include "vault/drives/drives_test_support.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

// The expected hash in the form the catalog stores, so a test can compare it with the blake3
// column directly.
std::string hash_of(std::string_view text) { return crypto::to_hex(crypto::blake3(text)); }

class DriveScanTest : public testing::DriveTest {
 protected:
  fs::path drive_root() const { return dir() / "drive"; }

  // No attached disks and a home folder inside the test's own directory; without these the scan
  // would probe the real hardware and read HOME.
  DriveScanOptions options() const {
    DriveScanOptions options;
    options.probe = probe_of({});
    options.home = dir() / "home";
    return options;
  }

  base::Result<DriveScanResultDto> try_scan(VaultManager& vault, DriveScanRequest request,
                                            DriveScanOptions scan_options) {
    // Cleared first, so reports_ holds only the latest scan and checks on its size or its front
    // stay exact. Reports of an earlier scan must be checked before the next one starts.
    reports_.clear();
    // push_back copies the record, as it must: the scan goes on changing the same object after the
    // callback returns.
    return scan_drive_with_progress(
        vault, request, [this](const DriveScanProgressDto& p) { reports_.push_back(p); },
        scan_options);
  }

  // Scans drive_root() by path and fails the test when the scan does. The default result returned
  // then lets the test run on to its other checks without reading a missing value.
  DriveScanResultDto scan(VaultManager& vault, bool force_rehash = false) {
    DriveScanRequest request;
    request.mount_path = drive_root().string();
    request.force_rehash = force_rehash;
    request.device_name = "studio";
    request.user_sub = "u1";
    clock().advance(std::chrono::seconds(1));  // each scan at its own time
    auto result = try_scan(vault, request, options());
    EXPECT_TRUE(result.has_value()) << result.error();
    return result.value_or(DriveScanResultDto{});
  }

  // Gives each event as one text, such as "added a.txt" or "renamed new/a <- old/a". Sorted,
  // because the order in which events are stored is not what the tests check.
  std::vector<std::string> events_of(VaultManager& vault, const std::string& snapshot_id) {
    std::vector<std::string> events = query_texts(
        vault,
        "SELECT event_type || ' ' || rel_path || CASE WHEN old_rel_path = '' THEN '' "
        "ELSE ' <- ' || old_rel_path END FROM drive_change_events WHERE snapshot_id = '" +
            snapshot_id + "'");
    std::sort(events.begin(), events.end());
    return events;
  }

  std::vector<DriveScanProgressDto> reports_;
};

TEST_F(DriveScanTest, RequestNeedsADriveOrAPath) {
  VaultManager vault = open_vault();
  // An absent id and one of blanks only must end the same way; neither request has a path to fall
  // back on.
  for (const std::optional<std::string>& id :
       {std::optional<std::string>(), std::optional<std::string>("  ")}) {
    DriveScanRequest request;
    request.drive_id = id;
    auto result = try_scan(vault, request, options());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message(), "drive_id or mount_path is required");
    EXPECT_TRUE(reports_.empty());
  }
  DriveScanRequest unknown;
  // This id is not blank, so it passes the first step and fails when the drive's row is read,
  // still before the first report.
  unknown.drive_id = "DRV-NOPE";
  auto result = try_scan(vault, unknown, options());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "Drive not found in catalog");
  EXPECT_TRUE(reports_.empty());
}

TEST_F(DriveScanTest, FirstScanRegistersTheFolderAndReportsEveryStage) {
  put_file(drive_root() / "photos/a.jpg", "aaaa");
  put_file(drive_root() / "notes.txt", "n");
  VaultManager vault = open_vault();
  const DriveScanResultDto result = scan(vault);

  const std::string id = result.summary.id;
  EXPECT_TRUE(id.starts_with("DRV-"));
  EXPECT_EQ(result.hashed_files, 2u);
  EXPECT_EQ(result.snapshot.file_count, 2u);
  // Only "photos" counts; the root itself is not an entry.
  EXPECT_EQ(result.snapshot.folder_count, 1u);
  // Four bytes of a.jpg and one of notes.txt.
  EXPECT_EQ(result.snapshot.total_bytes, 5u);
  // Two, not three: a new folder raises no event and does not enter the count, though it gets a
  // catalog row.
  EXPECT_EQ(result.snapshot.added_count, 2u);
  EXPECT_EQ(result.snapshot.device_name, "studio");
  EXPECT_EQ(result.summary.file_count, 2u);
  EXPECT_EQ(result.summary.used_bytes, 5u);
  // scan() moves the clock on by one second before it starts.
  EXPECT_EQ(result.summary.last_scan_ms, testing::kStartMs + 1000);
  EXPECT_TRUE(result.summary.is_online);
  EXPECT_EQ(
      query_text(vault, "SELECT fs_type || '|' || mount_path FROM volumes WHERE id = '" + id + "'"),
      "drive|" + fs::canonical(drive_root()).string());
  // The folder's hash is NULL in the table and shows as "-", while both files carry the hash of
  // their content.
  EXPECT_EQ(query_texts(vault,
                        "SELECT rel_path || '=' || COALESCE(blake3, '-') FROM entries "
                        "WHERE volume_id = '" +
                            id + "' ORDER BY rel_path"),
            (std::vector<std::string>{"notes.txt=" + hash_of("n"), "photos=-",
                                      "photos/a.jpg=" + hash_of("aaaa")}));
  EXPECT_EQ(events_of(vault, result.snapshot.id),
            (std::vector<std::string>{"added notes.txt", "added photos/a.jpg"}));

  // The fixed reports are the start, the end of the hardware stage, the end of the walk and the
  // end of the scan. Those in between depend on counts and time, so only a minimum is checked.
  ASSERT_GE(reports_.size(), 4u);
  const DriveScanProgressDto& first = reports_.front();
  EXPECT_EQ(first.status, "running");
  EXPECT_EQ(first.stage_hardware.status, "running");
  EXPECT_EQ(first.stage_hardware.detail, "Kötet ellenőrzése: " + drive_root().string());
  EXPECT_EQ(first.stage_tree.detail, "Várakozik a fájlfa beolvasására…");
  EXPECT_EQ(first.stage_hash.detail, "Várakozik a BLAKE3 katalógus-indexelésre…");
  // The second report closes the hardware stage and opens the tree stage in one step. The earlier
  // catalog is loaded before it, hence the count of 0 in its text.
  EXPECT_EQ(reports_[1].stage_hardware.status, "completed");
  EXPECT_EQ(reports_[1].stage_hardware.detail,
            "Elérhető kötet (" + fs::canonical(drive_root()).string() + ") · 0 előző fájl");
  EXPECT_EQ(reports_[1].stage_tree.status, "running");
  const DriveScanProgressDto& last = reports_.back();
  EXPECT_EQ(last.status, "completed");
  EXPECT_TRUE(last.finished_at_ms.has_value());
  EXPECT_EQ(last.stage_tree.status, "completed");
  EXPECT_EQ(last.stage_tree.detail, "2 fájl · 1 mappa beolvasva");
  EXPECT_EQ(last.stage_hash.status, "completed");
  EXPECT_EQ(last.stage_hash.detail, "2 hash · 0 gyorsítótárazva · bit-rot: 0");
  // One id belongs to the whole scan, so a listener can tell which reports belong together.
  for (const auto& report : reports_) EXPECT_EQ(report.scan_id, first.scan_id);
}

TEST_F(DriveScanTest, MovingEditingAndDeletingGiveExactlyTheirEvents) {
  // Fixed modification times keep the files comparable between scans: a file counts as unchanged
  // only when both size and time match.
  put_file(drive_root() / "keep.txt", "keep", 1'600'000'000'000);
  put_file(drive_root() / "old/moved.jpg", "moving picture", 1'600'000'000'000);
  put_file(drive_root() / "edit.md", "draft", 1'600'000'000'000);
  put_file(drive_root() / "delete.me", "bye", 1'600'000'000'000);
  VaultManager vault = open_vault();
  scan(vault);

  // Nothing was touched, so all four files keep their stored hashes: none is read, four are
  // skipped and no event is stored.
  const DriveScanResultDto unchanged = scan(vault);
  EXPECT_EQ(unchanged.hashed_files, 0u);
  EXPECT_EQ(reports_.back().stage_hash.skipped_unchanged, 4u);
  EXPECT_TRUE(events_of(vault, unchanged.snapshot.id).empty());

  fs::create_directories(drive_root() / "new");
  // Renaming keeps size, time and content. The new path is unknown to the catalog, so the file is
  // hashed again, and the scan must then report one rename and not a deletion plus an addition.
  fs::rename(drive_root() / "old/moved.jpg", drive_root() / "new/moved.jpg");
  // Both the size and the time differ from the first scan, so this is an ordinary edit and not
  // bit-rot.
  put_file(drive_root() / "edit.md", "final version", 1'600'000'100'000);
  fs::remove(drive_root() / "delete.me");
  put_file(drive_root() / "fresh.txt", "fresh", 1'600'000'000'000);
  const DriveScanResultDto changed = scan(vault);
  EXPECT_EQ(events_of(vault, changed.snapshot.id),
            (std::vector<std::string>{"added fresh.txt", "deleted delete.me", "modified edit.md",
                                      "renamed new/moved.jpg <- old/moved.jpg"}));
  EXPECT_EQ(changed.snapshot.added_count, 1u);
  EXPECT_EQ(changed.snapshot.modified_count, 1u);
  EXPECT_EQ(changed.snapshot.deleted_count, 1u);
  EXPECT_EQ(changed.snapshot.renamed_count, 1u);
  EXPECT_EQ(changed.snapshot.bitrot_count, 0u);
  EXPECT_EQ(changed.hashed_files, 3u);  // edit.md, the moved file at its new path, fresh.txt
}

TEST_F(DriveScanTest, ContentChangedUnderTheSameSizeAndTimeIsBitrotOnlyWhenRehashed) {
  put_file(drive_root() / "archive.raw", "original", 1'600'000'000'000);
  VaultManager vault = open_vault();
  const std::string id = scan(vault).summary.id;
  // "original" and "corrupt!" are both eight bytes long, so only the content can tell them apart.
  put_file(drive_root() / "archive.raw", "corrupt!", 1'600'000'000'000);  // same size and time

  // The quick scan reuses the stored hash without reading the file, so the catalog goes on showing
  // the hash of the old content.
  const DriveScanResultDto quick = scan(vault);
  EXPECT_TRUE(events_of(vault, quick.snapshot.id).empty());
  EXPECT_EQ(query_text(vault, "SELECT blake3 FROM entries WHERE volume_id = '" + id + "'"),
            hash_of("original"));

  // The forced scan reads the file and finds another hash under the same size and time, which
  // makes it bit-rot and not a modification. The event keeps both hashes, and the catalog takes
  // the new one.
  const DriveScanResultDto forced = scan(vault, true);
  EXPECT_EQ(events_of(vault, forced.snapshot.id), std::vector<std::string>{"bitrot archive.raw"});
  EXPECT_EQ(forced.snapshot.bitrot_count, 1u);
  EXPECT_EQ(forced.summary.last_bitrot_count, 1u);
  EXPECT_EQ(query_text(vault,
                       "SELECT old_blake3 || '>' || new_blake3 FROM drive_change_events "
                       "WHERE event_type = 'bitrot'"),
            hash_of("original") + ">" + hash_of("corrupt!"));
  EXPECT_EQ(query_text(vault, "SELECT blake3 FROM entries WHERE volume_id = '" + id + "'"),
            hash_of("corrupt!"));
  EXPECT_EQ(reports_.front().stage_hash.detail, "Várakozik a teljes BLAKE3 bit-rot ellenőrzésre…");
  EXPECT_EQ(reports_.back().stage_hash.detail, "1 hash · 0 gyorsítótárazva · bit-rot: 1");
}

TEST_F(DriveScanTest, UnreachableFolderReportsTheFailureAndWritesNothing) {
  VaultManager vault = open_vault();
  add_drive_row(vault, "DRV-GONE", (dir() / "unplugged").string());
  // A drive with no recorded path: the empty path cannot be opened, so it ends like a folder that
  // is gone, with nothing after the colon of the message.
  add_drive_row(vault, "DRV-NOPATH", "");
  for (const auto& [id, path] : std::vector<std::pair<std::string, std::string>>{
           {"DRV-GONE", (dir() / "unplugged").string()}, {"DRV-NOPATH", ""}}) {
    SCOPED_TRACE(id);
    DriveScanRequest request;
    request.drive_id = id;
    auto result = try_scan(vault, request, options());
    ASSERT_FALSE(result.has_value());
    const std::string message = "A meghajtó útvonala jelenleg nem elérhető: " + path;
    EXPECT_EQ(result.error().message(), message);
    // Exactly the opening report and the failed one; a third would mean that the failure was
    // reported twice.
    ASSERT_EQ(reports_.size(), 2u);
    EXPECT_EQ(reports_[1].status, "failed");
    EXPECT_EQ(reports_[1].error, message);
    EXPECT_EQ(reports_[1].stage_hardware.status, "failed");
    EXPECT_EQ(reports_[1].stage_hardware.detail, message);
    // The walk never began, so its stage must not be marked as failed.
    EXPECT_EQ(reports_[1].stage_tree.status, "pending");
  }
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM drive_snapshots"), 0);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM volumes"), 0);
}

// A drive scanned by its id at its recorded mount path, after it was swapped for another disk
// at that mount point: the other disk's tree is not recorded as this drive's (every file of it
// deleted, the other's added). A disk without a usable serial cannot tell, and is scanned.
TEST_F(DriveScanTest, DriveSwappedForAnotherDiskAtItsMountPointIsNotScannedThere) {
  put_file(drive_root() / "mine.txt", "mine");
  VaultManager vault = open_vault();
  // Both disks claim the same mount path and differ only in their serials, as after a swap at one
  // mount point.
  const DetectedHardwareDrive mine = attached_drive(drive_root().string(), "SERIAL-MINE");
  const DetectedHardwareDrive other = attached_drive(drive_root().string(), "SERIAL-OTHER");
  DetectedHardwareDrive no_serial = attached_drive(drive_root().string(), "");
  // Listing the drives with this disk attached records it, which gives the scan by id a row with a
  // mount path and a fingerprint.
  ASSERT_TRUE(list_drives(vault, "studio", "u1", "", probe_of({mine})));
  const std::string id = drive_id_for_fingerprint(mine.hardware_fingerprint);
  DriveScanRequest request;
  request.drive_id = id;
  DriveScanOptions attached = options();
  attached.probe = probe_of({mine});
  // With its own disk attached the fingerprints agree, so the check for a swap lets the scan
  // through. This leaves the first snapshot.
  ASSERT_TRUE(try_scan(vault, request, attached));

  DriveScanOptions swapped = options();
  swapped.probe = probe_of({other});
  auto refused = try_scan(vault, request, swapped);
  ASSERT_FALSE(refused.has_value());
  const std::string message = "A meghajtó útvonala jelenleg nem elérhető: " + drive_root().string();
  EXPECT_EQ(refused.error().message(), message);
  // The refusal takes the same way as an unreachable path: one opening report, one failed report
  // and no new snapshot.
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[1].status, "failed");
  EXPECT_EQ(reports_[1].stage_hardware.detail, message);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM drive_snapshots"), 1);

  // The path named by the request is scanned as asked; so is a disk that gives no serial.
  DriveScanRequest named = request;
  // With a path in the request the scan does not compare fingerprints, so the same swapped disk is
  // accepted here.
  named.mount_path = drive_root().string();
  EXPECT_TRUE(try_scan(vault, named, swapped));
  DriveScanOptions unknown = options();
  unknown.probe = probe_of({no_serial});
  EXPECT_TRUE(try_scan(vault, request, unknown));
  // One from the attached disk, one from the named path and one from the disk without a serial;
  // the refused scan added none.
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM drive_snapshots"), 3);
}

TEST_F(DriveScanTest, FailedWriteEndsWithAFailedReportAndKeepsThePreviousScan) {
  put_file(drive_root() / "a.txt", "a");
  VaultManager vault = open_vault();
  const DriveScanResultDto first = scan(vault);
  // Makes the database refuse one row, so the scan fails late, in the middle of its write, after
  // the tree has been walked and the files hashed.
  exec(vault,
       "CREATE TRIGGER refuse_bad BEFORE INSERT ON entries WHEN NEW.rel_path = 'bad.txt' "
       "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  put_file(drive_root() / "bad.txt", "b");
  DriveScanRequest request;
  request.drive_id = first.summary.id;
  auto failed = try_scan(vault, request, options());
  ASSERT_FALSE(failed.has_value());
  ASSERT_FALSE(reports_.empty());
  const DriveScanProgressDto& last = reports_.back();
  EXPECT_EQ(last.status, "failed");
  EXPECT_EQ(last.error, failed.error().message());
  EXPECT_TRUE(last.finished_at_ms.has_value());
  EXPECT_EQ(last.stage_hardware.status, "completed");
  EXPECT_EQ(last.stage_tree.status, "completed");
  // Writing has no stage of its own: the hash stage is still "running" during the write, so it is
  // the one marked as failed.
  EXPECT_EQ(last.stage_hash.status, "failed");
  // Nothing of the failed scan was kept.
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM drive_snapshots"), 1);
  // The row of the first scan is still there and bad.txt is not, which shows that the write was
  // undone as a whole.
  EXPECT_EQ(query_texts(vault, "SELECT rel_path FROM entries"), std::vector<std::string>{"a.txt"});
}

TEST_F(DriveScanTest, ReadsNothingOutsideTheDriveNorInTheServiceFolders) {
  put_file(drive_root() / "a.txt", "a");
  put_file(dir() / "elsewhere/secret.txt", "s");
  put_file(drive_root() / "service/token", "t");
  // Three links, one for each case: a target inside the drive, one outside it, and one inside the
  // drive but in a refused folder.
  fs::create_symlink(drive_root() / "a.txt", drive_root() / "inside-link");
  fs::create_symlink(dir() / "elsewhere/secret.txt", drive_root() / "outside-link");
  fs::create_symlink(drive_root() / "service/token", drive_root() / "token-link");
  VaultManager vault = open_vault();
  DriveScanOptions walled = options();
  // The refused folder lies below the root, so the scan runs and leaves it out, unlike a root
  // inside such a folder, which ends the scan.
  walled.walls.refused = {drive_root() / "service"};
  DriveScanRequest request;
  request.mount_path = drive_root().string();
  request.force_rehash = true;
  auto result = try_scan(vault, request, walled);
  ASSERT_TRUE(result.has_value()) << result.error();
  // The file a.txt and the link to it; a link is hashed by the content of its target.
  EXPECT_EQ(result->hashed_files, 2u);
  // The links whose targets may not be read stay in the catalog without a hash. The "service"
  // folder and its token have no rows at all.
  EXPECT_EQ(query_texts(vault,
                        "SELECT rel_path || '=' || COALESCE(blake3, '-') FROM entries "
                        "ORDER BY rel_path"),
            (std::vector<std::string>{"a.txt=" + hash_of("a"), "inside-link=" + hash_of("a"),
                                      "outside-link=-", "token-link=-"}));

  // A drive folder inside the service's folders (the vault's own here) is refused.
  DriveScanRequest inside;
  // The options here name no refused folders: the vault's own folder is refused without being
  // listed.
  inside.mount_path = vault_dir().string();
  auto refused = try_scan(vault, inside, options());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "The service's own folders cannot be scanned: " + vault_dir().string());
  // Refused before the path is registered as a drive: no scan ever ran.
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(query_texts(vault, "SELECT id FROM drives WHERE last_mount_path = '" +
                                   vault_dir().string() + "'"),
            std::vector<std::string>{});
}

TEST_F(DriveScanTest, CustomNameLabelsTheProgressButNotTheCatalogVolume) {
  put_file(drive_root() / "a.txt", "a");
  VaultManager vault = open_vault();
  add_drive_row(vault, "DRV-NAMED", drive_root().string());
  exec(vault, "UPDATE drives SET custom_name = 'Holiday disk' WHERE id = 'DRV-NAMED'");
  DriveScanRequest request;
  // The blanks around the id must not matter; the reports show the trimmed id.
  request.drive_id = " DRV-NAMED ";
  auto result = try_scan(vault, request, options());
  ASSERT_TRUE(result.has_value()) << result.error();
  // The progress record shows the custom name, while the volume below keeps the label column.
  EXPECT_EQ(reports_.front().label, "Holiday disk");
  EXPECT_EQ(reports_.front().drive_id, "DRV-NAMED");
  EXPECT_EQ(query_text(vault, "SELECT label FROM volumes WHERE id = 'DRV-NAMED'"),
            "Label DRV-NAMED");
  // The request names neither a device nor a user, so the snapshot falls back to these defaults.
  EXPECT_EQ(result->snapshot.device_name, "local-node");
  EXPECT_EQ(result->snapshot.user_sub, "local");
}

TEST_F(DriveScanTest, ExclusionsMarkerAndSpecialFiles) {
  // "Target" differs from the excluded "target" only in case and must be kept. The names below
  // "src", "a" and "b" show that exclusion works at any depth and leaves the parent folder in
  // place.
  for (const char* path : {"node_modules/m.js", "src/target/out.o", "Target/kept.o", "a/.cache/c",
                           "a/__pycache__/x.pyc", "b/.DS_Store", "ok.txt"}) {
    put_file(drive_root() / path, "x");
  }
  put_file(dir() / "home/Library/pref.plist", "x");
  fs::create_directory_symlink(dir() / "home", drive_root() / "home-link");
  // Reading this target would never come to an end, so the scan must list the link without opening
  // it.
  fs::create_symlink("/dev/zero", drive_root() / "zero");
  // Opening a pipe for reading waits until a writer comes. The scan must list it without opening
  // it, or this test would hang.
  ASSERT_EQ(mkfifo((drive_root() / "pipe").c_str(), 0600), 0);
  VaultManager vault = open_vault();
  DriveScanRequest request;
  request.mount_path = drive_root().string();
  request.write_marker = true;
  auto result = try_scan(vault, request, options());
  ASSERT_TRUE(result.has_value()) << result.error();
  const std::string id = result->summary.id;
  // "home-link" is listed as a single entry: the walk does not go into a linked folder. The marker
  // file is missing here although this scan wrote it.
  EXPECT_EQ(query_texts(vault, "SELECT rel_path FROM entries WHERE volume_id = '" + id +
                                   "' ORDER BY rel_path"),
            (std::vector<std::string>{"Target", "Target/kept.o", "a", "b", "home-link", "ok.txt",
                                      "pipe", "src", "zero"}));
  // The two are Target/kept.o and ok.txt.
  EXPECT_EQ(result->hashed_files, 2u);  // the pipe, the device link and the folder link give none
  // This test calls try_scan() directly, which does not move the clock, so the marker carries the
  // start time unchanged.
  EXPECT_EQ(
      read_text(drive_root() / kDriveMarkerFileName),
      R"({"drive_id":")" + id + R"(","updated_at_ms":)" + std::to_string(testing::kStartMs) + "}");

  // The home folder's "Library" is left out when the scan reaches it as a folder.
  put_file(dir() / "home/notes.txt", "n");
  // The same folder that options() names as the home, now scanned as a drive of its own. "Library"
  // is not among the excluded names; it is left out by its full path, so pref.plist has no row.
  DriveScanRequest home;
  home.mount_path = (dir() / "home").string();
  auto home_scan = try_scan(vault, home, options());
  ASSERT_TRUE(home_scan.has_value()) << home_scan.error();
  EXPECT_EQ(query_texts(vault, "SELECT rel_path FROM entries WHERE volume_id = '" +
                                   home_scan->summary.id + "'"),
            std::vector<std::string>{"notes.txt"});
}

TEST_F(DriveScanTest, RootWithAnExcludedNameEmptiesTheDrive) {
  put_file(dir() / "Caches/a.bin", "a", 1'600'000'000'000);
  VaultManager vault = open_vault();
  add_drive_row(vault, "DRV-C", (dir() / "Caches").string());
  // Catalogued earlier under another name of the same folder.
  add_volume(vault, "DRV-C", "C", (dir() / "Caches").string());
  // Size, time and hash match the file on disk, so its deletion can come only from the root's name
  // and not from a change of the file.
  add_entry(vault, "DRV-C", "a.bin", 1, hash_of("a"), false, 1'600'000'000'000);
  DriveScanRequest request;
  request.drive_id = "DRV-C";
  auto result = try_scan(vault, request, options());
  ASSERT_TRUE(result.has_value()) << result.error();
  // The walk ends at once without being cut, so the stored file counts as deleted and its row
  // goes.
  EXPECT_EQ(result->snapshot.deleted_count, 1u);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM entries WHERE volume_id = 'DRV-C'"), 0);
}

TEST_F(DriveScanTest, FilesPastTheEntryCapAreNeitherDeletedNorForgotten) {
  for (int i = 0; i < 12; ++i) {
    // Each file has a content of its own, so none can be taken for another that was moved.
    put_file(drive_root() / ("f" + std::to_string(i) + ".txt"), "x" + std::to_string(i),
             1'600'000'000'000);
  }
  VaultManager vault = open_vault();
  const std::string id = scan(vault).summary.id;
  ASSERT_EQ(query_int(vault, "SELECT COUNT(*) FROM entries WHERE volume_id = '" + id + "'"), 12);

  fs::remove(drive_root() / "f0.txt");  // really gone, but a cut walk cannot tell
  DriveScanOptions capped = options();
  // Twelve files stood in the catalog and eleven are left on disk; the walk keeps five and is cut
  // at the sixth.
  capped.max_entries = 5;
  DriveScanRequest request;
  request.drive_id = id;
  auto result = try_scan(vault, request, capped);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(reports_.back().status, "completed");
  // The snapshot counts what the walk kept, not what the catalog holds.
  EXPECT_EQ(result->snapshot.file_count, 5u);
  EXPECT_EQ(result->snapshot.deleted_count, 0u);
  EXPECT_EQ(result->snapshot.renamed_count, 0u);
  EXPECT_EQ(events_of(vault, result->snapshot.id), std::vector<std::string>{});
  // All twelve rows remain, even that of f0.txt, which is gone from the disk. The count in the
  // search index must agree with it.
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM entries WHERE volume_id = '" + id + "'"), 12);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM entries_fts WHERE volume_id = '" + id + "'"),
            12);

  // A whole walk afterwards finds the deletion.
  auto whole = try_scan(vault, request, options());
  // This time the walk is complete, so a file that was not found is known to be gone; the
  // unchanged files give no event.
  ASSERT_TRUE(whole.has_value()) << whole.error();
  EXPECT_EQ(events_of(vault, whole->snapshot.id), std::vector<std::string>{"deleted f0.txt"});
}

TEST_F(DriveScanTest, AtMost2000EventsAreStoredWhileTheCountsKeepEveryChange) {
  // Spread over 50 folders with 50 files each. The folders get rows as well, which makes 2,550
  // kept entries, but they do not count as added.
  for (int i = 0; i < 2'500; ++i)
    put_file(drive_root() / ("d" + std::to_string(i % 50)) / std::to_string(i), "");
  VaultManager vault = open_vault();
  const DriveScanResultDto result = scan(vault);
  EXPECT_EQ(result.snapshot.added_count, 2'500u);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM drive_change_events"), 2'000);
  // The entries pass ten multiples of 250, from 250 to 2,500, and the opening and closing reports
  // make up the other two at the least.
  EXPECT_GE(reports_.size(), 2u + 2'500 / 250);  // walk reports every 250 kept entries at least
}

TEST_F(DriveScanTest, UncataloguedFilesAbove256MiBAreNotReadUnlessRehashing) {
  fs::create_directories(drive_root());
  // One file is a single byte above the limit and one lies exactly on it; the limit itself still
  // counts as readable.
  for (const auto& [name, size] : std::vector<std::pair<std::string, std::uintmax_t>>{
           {"over.bin", 268'435'457}, {"limit.bin", 268'435'456}}) {
    std::ofstream(drive_root() / name).close();
    fs::resize_file(drive_root() / name, size);  // sparse: no disk space used
  }
  VaultManager vault = open_vault();
  const DriveScanResultDto result = scan(vault);
  EXPECT_EQ(result.hashed_files, 1u);
  // A file passed over for its size goes into the same count as files with an unchanged hash.
  EXPECT_EQ(reports_.back().stage_hash.skipped_unchanged, 1u);
  EXPECT_EQ(query_texts(vault, "SELECT rel_path FROM entries WHERE blake3 IS NULL"),
            std::vector<std::string>{"over.bin"});
  // A forced rehash ignores the limit and the stored hash, so both files are read.
  EXPECT_EQ(scan(vault, true).hashed_files, 2u);
}

TEST_F(DriveScanTest, ProgressCallbackMayUseTheVault) {
  put_file(drive_root() / "a.txt", "a");
  VaultManager vault = open_vault();
  DriveScanRequest request;
  request.mount_path = drive_root().string();
  std::size_t calls = 0;
  auto result = scan_drive_with_progress(
      vault, request,
      [&](const DriveScanProgressDto&) {
        // Counted to prove that the callback really ran; otherwise the check inside it could pass
        // without being reached. A report sent while the scan holds the database lock would make
        // this test hang.
        ++calls;
        EXPECT_TRUE(list_volumes(vault).has_value());  // would deadlock under the lock
      },
      options());
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_GE(calls, 4u);
}

TEST(DriveScanRecordsTest, RequestReadsWithDefaultsAndArrayForm) {
  auto request =
      base::json::read_json<DriveScanRequest>(R"({"mount_path":"/m","force_rehash":true})");
  ASSERT_TRUE(request.has_value());
  EXPECT_FALSE(request->drive_id.has_value());
  EXPECT_EQ(request->mount_path, "/m");
  EXPECT_TRUE(request->force_rehash);
  EXPECT_FALSE(request->write_marker);
  // The array form gives the values by position, with the drive id first. Nulls may stand for
  // absent values, but the places themselves must be there: a lone "D" is refused below.
  auto array = base::json::read_json<DriveScanRequest>(R"(["D",null,null])");
  ASSERT_TRUE(array.has_value());
  EXPECT_EQ(array->drive_id, "D");
  EXPECT_FALSE(base::json::read_json<DriveScanRequest>(R"(["D"])").has_value());
  // The whole text is compared, so every field must be written even at its default, under this
  // name and in this order. A renamed or reordered field fails here.
  EXPECT_EQ(base::json::to_json(DriveScanStageStatus{.status = "pending"}),
            R"({"status":"pending","detail":"","elapsed_ms":0,"files_seen":0,"folders_seen":0,)"
            R"("bytes_seen":0,"current_path":"","hashed_files":0,"skipped_unchanged":0,)"
            R"("bitrot_count":0})");
}

}  // namespace
}  // namespace varmello::vault
