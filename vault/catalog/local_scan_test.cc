#include "vault/catalog/local_scan.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "crypto/blake3.h"
#include "vault/catalog/catalog_rows.h"
#include "vault/catalog/catalog_test_support.h"
#include "vault/db/background_checkpoint.h"
#include "vault/db/sync_watch_test_support.h"
#include "vault/vault_shared_internal.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

class LocalScanTest : public testing::CatalogTest {
 protected:
  fs::path root() const { return dir() / "Photos"; }

  ScanSummaryDto scan(VaultManager& vault, const fs::path& path,
                      std::optional<std::string> label = std::nullopt, bool is_cloud = false) {
    auto summary = scan_local_path(vault, path.string(), label, is_cloud);
    EXPECT_TRUE(summary.has_value()) << summary.error();
    return summary.value_or(ScanSummaryDto{});
  }

  VolumeMarker marker_at(const fs::path& folder) {
    auto marker = base::json::from_json<VolumeMarker>(read_text(folder / kVolumeMarkerFileName));
    EXPECT_TRUE(marker.has_value());
    return marker.value_or(VolumeMarker{});
  }

  // Every row of the volume as "rel_path|name|size|hash|is_dir|extension", by path.
  std::vector<std::string> entry_rows(VaultManager& vault, const std::string& volume_id) {
    return query_texts(vault,
                       "SELECT rel_path || '|' || name || '|' || size || '|' || "
                       "COALESCE(blake3, '-') || '|' || is_dir || '|' || extension FROM entries "
                       "WHERE volume_id = '" +
                           volume_id + "' ORDER BY rel_path");
  }
  std::vector<std::string> fts_rows(VaultManager& vault, const std::string& volume_id) {
    return query_texts(
        vault, "SELECT rel_path || '|' || name FROM entries_fts WHERE volume_id = '" + volume_id +
                   "' ORDER BY rel_path");
  }
};

TEST_F(LocalScanTest, FirstScanMakesTheMarkerTheVolumeAndHashesEveryFile) {
  put_file(root() / "a.jpg", "aaa");
  put_file(root() / "trip/b.JPG", "bbbb");
  VaultManager vault = open_vault();
  const ScanSummaryDto summary = scan(vault, root());

  EXPECT_TRUE(testing::has_shape(summary.volume_id, "VL-VOL-HHHHHHHHHHHH")) << summary.volume_id;
  EXPECT_EQ(summary.label, "Photos");
  EXPECT_EQ(summary.scanned_files, 2u);
  EXPECT_EQ(summary.hashed_files, 2u);
  EXPECT_EQ(summary.total_bytes, 7u);

  const std::string marker_text = read_text(root() / kVolumeMarkerFileName);
  EXPECT_EQ(marker_text, "{\n  \"volume_id\": \"" + summary.volume_id +
                             "\",\n  \"label\": \"Photos\",\n  \"created_at_ms\": " +
                             std::to_string(testing::kStartMs) + "\n}");
  EXPECT_EQ(query_text(vault,
                       "SELECT fs_type || total_bytes || available_bytes || is_cloud || "
                       "last_seen_ms || mount_path FROM volumes"),
            "local000" + std::to_string(testing::kStartMs) + fs::canonical(root()).string());
  EXPECT_EQ(
      entry_rows(vault, summary.volume_id),
      (std::vector<std::string>{
          "a.jpg|a.jpg|3|" + crypto::to_hex(crypto::blake3(std::string_view("aaa"))) + "|0|jpg",
          "trip|trip|0|-|1|",
          "trip/b.JPG|b.JPG|4|" + crypto::to_hex(crypto::blake3(std::string_view("bbbb"))) +
              "|0|jpg",
      }));
  EXPECT_EQ(fts_rows(vault, summary.volume_id),
            (std::vector<std::string>{"a.jpg|a.jpg", "trip|trip", "trip/b.JPG|b.JPG"}));
}

TEST_F(LocalScanTest, RescanReusesHashesOfUnchangedFilesAndRehashesATouchedOne) {
  for (int i = 0; i < 20; ++i) {
    put_file(root() / ("d" + std::to_string(i % 4)) / ("f" + std::to_string(i) + ".txt"),
             "content " + std::to_string(i), 1'600'000'000'000);
  }
  VaultManager vault = open_vault();
  const ScanSummaryDto first = scan(vault, root());
  EXPECT_EQ(first.hashed_files, 20u);
  const std::vector<std::string> rows_before = entry_rows(vault, first.volume_id);

  const ScanSummaryDto second = scan(vault, root());
  EXPECT_EQ(second.volume_id, first.volume_id);
  EXPECT_EQ(second.scanned_files, 20u);
  EXPECT_EQ(second.hashed_files, 0u);
  EXPECT_EQ(entry_rows(vault, first.volume_id), rows_before);

  set_modified_ms(root() / "d1/f5.txt", 1'600'000'111'000);
  EXPECT_EQ(scan(vault, root()).hashed_files, 1u);
}

// The rows written by a rescan must equal what a fresh scan writes, for additions, changes,
// deletions and replaced kinds alike, in both tables.
TEST_F(LocalScanTest, RescanLeavesExactlyTheRowsOfTheTreeInBothTables) {
  put_file(root() / "keep.txt", "keep", 1'600'000'000'000);
  put_file(root() / "change.txt", "old", 1'600'000'000'000);
  put_file(root() / "gone/inner.txt", "bye", 1'600'000'000'000);
  put_file(root() / "kind", "file, then folder", 1'600'000'000'000);
  VaultManager vault = open_vault();
  const std::string volume_id = scan(vault, root()).volume_id;

  put_file(root() / "change.txt", "new content", 1'600'000'500'000);
  fs::remove_all(root() / "gone");
  fs::remove(root() / "kind");
  put_file(root() / "kind/child.txt", "c", 1'600'000'000'000);
  put_file(root() / "added.md", "hello", 1'600'000'000'000);
  exec(vault, "UPDATE entries SET has_ai_md = 1 WHERE rel_path = 'keep.txt'");
  scan(vault, root());

  const auto hash = [](std::string_view text) { return crypto::to_hex(crypto::blake3(text)); };
  EXPECT_EQ(entry_rows(vault, volume_id),
            (std::vector<std::string>{
                "added.md|added.md|5|" + hash("hello") + "|0|md",
                "change.txt|change.txt|11|" + hash("new content") + "|0|txt",
                "keep.txt|keep.txt|4|" + hash("keep") + "|0|txt",
                "kind|kind|0|-|1|",
                "kind/child.txt|child.txt|1|" + hash("c") + "|0|txt",
            }));
  EXPECT_EQ(
      fts_rows(vault, volume_id),
      (std::vector<std::string>{"added.md|added.md", "change.txt|change.txt", "keep.txt|keep.txt",
                                "kind|kind", "kind/child.txt|child.txt"}));
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM entries WHERE has_ai_md != 0"), 0);
}

// The full-text table lost rows (or gained copies) behind the catalog's back: a rescan of the
// unchanged tree puts it back to one row per entry.
TEST_F(LocalScanTest, RescanOfAnUnchangedTreeRepairsTheFullTextRows) {
  put_file(root() / "a.txt", "a", 1'600'000'000'000);
  put_file(root() / "b.txt", "b", 1'600'000'000'000);
  put_file(root() / "c.txt", "c", 1'600'000'000'000);
  VaultManager vault = open_vault();
  const std::string volume_id = scan(vault, root()).volume_id;
  exec(vault, "DELETE FROM entries_fts WHERE rel_path IN ('a.txt', 'c.txt')");
  exec(vault, "INSERT INTO entries_fts (name, rel_path, volume_id) SELECT 'b.txt', 'b.txt', '" +
                  volume_id + "'");
  exec(vault, "INSERT INTO entries_fts (name, rel_path, volume_id) SELECT 'old', 'old', '" +
                  volume_id + "'");
  // A row already there for a file the rescan finds new: kept, not doubled.
  exec(vault, "INSERT INTO entries_fts (name, rel_path, volume_id) SELECT 'd.txt', 'd.txt', '" +
                  volume_id + "'");
  put_file(root() / "d.txt", "d", 1'600'000'000'000);

  const ScanSummaryDto rescan = scan(vault, root());
  EXPECT_EQ(rescan.hashed_files, 1u);
  EXPECT_EQ(fts_rows(vault, volume_id),
            (std::vector<std::string>{"a.txt|a.txt", "b.txt|b.txt", "c.txt|c.txt", "d.txt|d.txt"}));
}

// Enough rows for the threaded matching and the full-text clean-up of many removed paths.
TEST_F(LocalScanTest, LargeRescanWithManyChangesMatchesAFreshScan) {
  for (int i = 0; i < 3'000; ++i) {
    put_file(root() / ("d" + std::to_string(i % 30)) / ("f" + std::to_string(i)), "v1",
             1'600'000'000'000);
  }
  VaultManager vault = open_vault();
  const std::string volume_id = scan(vault, root()).volume_id;
  for (int i = 0; i < 3'000; i += 3)
    fs::remove(root() / ("d" + std::to_string(i % 30)) / ("f" + std::to_string(i)));
  for (int i = 1; i < 3'000; i += 3) {
    put_file(root() / ("d" + std::to_string(i % 30)) / ("f" + std::to_string(i)), "v2!",
             1'600'000'000'000);
  }
  const ScanSummaryDto rescan = scan(vault, root());
  EXPECT_EQ(rescan.hashed_files, 1'000u);
  const std::vector<std::string> rows = entry_rows(vault, volume_id);
  const std::vector<std::string> fts = fts_rows(vault, volume_id);

  VaultManager fresh_vault = VaultManager::open(dir() / "fresh-vault").value();
  const ScanSummaryDto fresh = scan(fresh_vault, root());
  EXPECT_EQ(fresh.volume_id, volume_id);  // the marker travels with the tree
  EXPECT_EQ(rows, entry_rows(fresh_vault, volume_id));
  EXPECT_EQ(fts, fts_rows(fresh_vault, volume_id));
  EXPECT_EQ(rows.size(), 2'030u);
}

// A tree of several of the scan's batches: every row once, in walk order (the row ids follow
// the walk, each folder before what it holds), every file hashed.
TEST_F(LocalScanTest, ScanOfManyBatchesRecordsEachRowOnceInWalkOrder) {
  for (int i = 0; i < 5'000; ++i) {
    put_file(root() / ("d" + std::to_string(i % 40)) / ("f" + std::to_string(i)),
             "content " + std::to_string(i), 1'600'000'000'000);
  }
  VaultManager vault = open_vault();
  const ScanSummaryDto first = scan(vault, root());
  EXPECT_EQ(first.scanned_files, 5'000u);
  EXPECT_EQ(first.hashed_files, 5'000u);
  const std::vector<std::string> rows = entry_rows(vault, first.volume_id);
  EXPECT_EQ(rows.size(), 5'040u);
  EXPECT_EQ(fts_rows(vault, first.volume_id).size(), 5'040u);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(DISTINCT rel_path) FROM entries"), 5'040);
  EXPECT_EQ(query_text(vault, "SELECT blake3 FROM entries WHERE rel_path = 'd7/f4007'"),
            crypto::to_hex(crypto::blake3(std::string_view("content 4007"))));
  // Every file comes after its folder.
  EXPECT_EQ(query_int(vault,
                      "SELECT COUNT(*) FROM entries f JOIN entries d ON d.rel_path = "
                      "substr(f.rel_path, 1, instr(f.rel_path, '/') - 1) WHERE f.rowid < d.rowid"),
            0);
  const ScanSummaryDto rescan = scan(vault, root());
  EXPECT_EQ(rescan.hashed_files, 0u);
  EXPECT_EQ(entry_rows(vault, first.volume_id), rows);
}

// A scan that writes many rows is on disk when it answers. Alone on the catalog its commit
// writes the pages straight into the database through a rollback journal, synced; beside
// another connection (which keeps the log open) it commits through the log, synced (a log over
// the automatic checkpoint's limit was synced by that checkpoint inside the commit before;
// these 5,000 rows stay under it and were not synced at all), and the log's copy into the
// database follows on the background checkpoint. A small scan commits as before. The
// connection's settings are the same afterwards, and so are the rows.
TEST_F(LocalScanTest, LargeScanIsOnDiskWhenItAnswers) {
  struct Case {
    const char* name;
    int files;
    bool other_connection;
    bool on_disk;     // synced when the scan answers
    bool background;  // the background checkpoint ran
  };
  const std::vector<Case> cases = {
      {"small", 20, false, false, false},
      {"large", 5'000, false, true, false},
      {"large beside another connection", 5'000, true, true, true},
  };
  std::vector<std::string> large_rows;
  int tree_files = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    fs::remove_all(vault_dir());
    if (tree_files != test.files) {
      tree_files = test.files;
      fs::remove_all(root());
      for (int i = 0; i < test.files; ++i) {
        put_file(root() / ("d" + std::to_string(i % 40)) / ("f" + std::to_string(i)),
                 "content " + std::to_string(i), 1'600'000'000'000);
      }
    }
    db::testing::SyncWatch watch;
    VaultManager vault = open_vault();
    std::optional<db::Connection> other;
    if (test.other_connection) {
      // A connection that has read keeps the log open.
      other = db::Connection::open(vault_dir() / kCatalogDbFileName).value();
      EXPECT_EQ(other->query_int64("SELECT COUNT(*) FROM entries").value_or(-1), 0);
    }
    const std::int64_t page_size = query_int(vault, "PRAGMA page_size");
    watch.forget();
    const ScanSummaryDto summary = scan(vault, root());
    EXPECT_EQ(summary.scanned_files, static_cast<std::uint64_t>(test.files));
    if (test.on_disk) {
      EXPECT_FALSE(watch.unsynced());
    }
    EXPECT_EQ(query_text(vault, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(query_int(vault, "PRAGMA synchronous"), 1);
    EXPECT_EQ(query_int(vault, "PRAGMA wal_autocheckpoint"), 1000);
    const db::BackgroundCheckpoint::Done done = vault.shared_state().checkpoint->wait_idle();
    EXPECT_EQ(done.runs, test.background ? 1u : 0u);
    EXPECT_EQ(done.failures, 0u);
    if (test.on_disk) {
      // Every page of the database is in its file.
      EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(vault_dir() / kCatalogDbFileName)),
                query_int(vault, "PRAGMA page_count") * page_size);
      const std::vector<std::string> rows = entry_rows(vault, summary.volume_id);
      if (large_rows.empty()) large_rows = rows;
      EXPECT_EQ(rows, large_rows);
    }
    EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM entries WHERE is_dir = 0"), test.files);
    EXPECT_EQ(query_text(vault, "PRAGMA integrity_check"), "ok");
    // The log made anew after the write is the owner's alone, as the database is.
    exec(vault, "UPDATE volumes SET label = 'after'");
    struct stat log {};
    ASSERT_EQ(::stat((vault_dir() / "catalog.db-wal").c_str(), &log), 0);
    EXPECT_EQ(log.st_mode & 07777, 0600u);
  }
}

// A rescan of several batches where one change lies in one batch: the batches the walk found
// unchanged are not written (a temporary trigger counts every change of `entries`), and the rows
// afterwards are those of a fresh scan, a removal in an unchanged batch included.
TEST_F(LocalScanTest, RescanWritesOnlyWhatChangedInAnyBatch) {
  constexpr std::uint64_t kTime = 1'600'000'000'000;
  const auto file = [&](int i) {
    return root() / ("d" + std::to_string(i % 40)) / ("f" + std::to_string(i));
  };
  struct Case {
    std::string name;
    std::function<void(VaultManager&)> change;
    std::uint64_t hashed;
    std::int64_t entry_changes;  // rows of `entries` inserted, updated or deleted
  };
  const std::vector<Case> cases = {
      {"nothing", [](VaultManager&) {}, 0, 0},
      {"touched", [&](VaultManager&) { put_file(file(2'500), "changed", kTime + 1); }, 1, 1},
      // The folder's own time changes too.
      {"removed", [&](VaultManager&) { fs::remove(file(100)); }, 0, 2},
      {"added", [&](VaultManager&) { put_file(root() / "d3" / "new", "new", kTime); }, 1, 2},
      {"badge",
       [&](VaultManager& vault) {
         exec(vault, "UPDATE entries SET has_ai_md = 1 WHERE rel_path = 'd9/f4009'");
       },
       0, 1},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    for (const fs::path& old : {root(), vault_dir(), dir() / "fresh-vault"}) fs::remove_all(old);
    for (int i = 0; i < 5'000; ++i) put_file(file(i), "content " + std::to_string(i), kTime);
    VaultManager vault = open_vault();
    const std::string volume_id = scan(vault, root()).volume_id;
    test.change(vault);
    exec(vault,
         "CREATE TEMP TABLE changes (n INTEGER); INSERT INTO changes VALUES (0);"
         "CREATE TEMP TRIGGER count_inserts AFTER INSERT ON main.entries BEGIN "
         "UPDATE changes SET n = n + 1; END;"
         "CREATE TEMP TRIGGER count_updates AFTER UPDATE ON main.entries BEGIN "
         "UPDATE changes SET n = n + 1; END;"
         "CREATE TEMP TRIGGER count_deletes AFTER DELETE ON main.entries BEGIN "
         "UPDATE changes SET n = n + 1; END;");
    const ScanSummaryDto rescan = scan(vault, root());
    EXPECT_EQ(rescan.hashed_files, test.hashed);
    EXPECT_EQ(query_int(vault, "SELECT n FROM temp.changes"), test.entry_changes);
    const std::vector<std::string> rows = entry_rows(vault, volume_id);
    const std::vector<std::string> fts = fts_rows(vault, volume_id);
    EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM entries WHERE has_ai_md != 0"), 0);
    exec(vault, "DROP TABLE temp.changes");

    VaultManager fresh_vault = VaultManager::open(dir() / "fresh-vault").value();
    scan(fresh_vault, root());
    EXPECT_EQ(rows, entry_rows(fresh_vault, volume_id));
    EXPECT_EQ(fts, fts_rows(fresh_vault, volume_id));
  }
}

TEST_F(LocalScanTest, LabelOfTheScanReachesTheDatabaseButNeverTheMarker) {
  put_file(root() / "x.txt", "x");
  VaultManager vault = open_vault();
  const std::string volume_id = scan(vault, root(), "Holiday").volume_id;
  EXPECT_EQ(marker_at(root()).label, "Holiday");

  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {"Renamed", "Renamed"},
      {std::nullopt, "Holiday"},     // the marker's label wins over the folder name
      {"   ", "Holiday"},            // blank counts as none
      {"  Spaced  ", "  Spaced  "},  // kept as given
  };
  for (const auto& [label, expected] : cases) {
    SCOPED_TRACE(label.value_or("<none>"));
    const ScanSummaryDto summary = scan(vault, root(), label);
    EXPECT_EQ(summary.volume_id, volume_id);
    EXPECT_EQ(summary.label, expected);
    EXPECT_EQ(query_text(vault, "SELECT label FROM volumes"), expected);
    EXPECT_EQ(marker_at(root()).label, "Holiday");
  }
}

TEST_F(LocalScanTest, MarkerThatDoesNotCountIsReplacedByANewVolume) {
  const std::vector<std::string> bad_markers = {
      R"({"volume_id": "   ", "label": "x", "created_at_ms": 1})",
      "not json",
      R"({"volume_id": "VL-VOL-AAAAAAAAAAAA", "label": "x"})",
      R"({"volume_id": "VL-VOL-AAAAAAAAAAAA", "label": "x", "created_at_ms": "1"})",
  };
  VaultManager vault = open_vault();
  for (const std::string& bad : bad_markers) {
    SCOPED_TRACE(bad);
    put_file(root() / kVolumeMarkerFileName, bad);
    const ScanSummaryDto summary = scan(vault, root());
    EXPECT_NE(summary.volume_id, "VL-VOL-AAAAAAAAAAAA");
    EXPECT_EQ(marker_at(root()).volume_id, summary.volume_id);
  }
  // A marker that counts keeps its id as stored, whoever made it; unknown keys are ignored.
  put_file(root() / kVolumeMarkerFileName,
           R"({"volume_id": "Mine", "label": "Kept", "created_at_ms": 5, "extra": true})");
  const ScanSummaryDto summary = scan(vault, root());
  EXPECT_EQ(summary.volume_id, "Mine");
  EXPECT_EQ(summary.label, "Kept");
}

// Whatever lies under the marker's name, the scan answers and gives the folder a marker of its
// own: an oversized file (the first row: it counted as the marker before), a link to an endless
// device, a pipe and a link to one. The pipe is never opened.
TEST_F(LocalScanTest, MarkerThatIsNoSmallFileNeitherHangsNorCounts) {
  const std::string claimed = R"({"volume_id": "Mine", "label": "Kept", "created_at_ms": 5})";
  const fs::path marker = root() / kVolumeMarkerFileName;
  const fs::path pipe = dir() / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  struct Case {
    std::string name;
    std::function<void()> plant;
  };
  const std::vector<Case> cases = {
      {"oversized", [&] { put_file(marker, claimed + std::string(64 * 1024, ' ')); }},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", marker); }},
      {"pipe", [&] { ASSERT_EQ(mkfifo(marker.c_str(), 0600), 0); }},
      {"link to a pipe", [&] { fs::create_symlink(pipe, marker); }},
  };
  put_file(root() / "a.jpg", "aaa");
  VaultManager vault = open_vault();
  for (const Case& planted : cases) {
    SCOPED_TRACE(planted.name);
    fs::remove(marker);
    planted.plant();
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, pipe.c_str(), IN_OPEN), 0);
    if (fs::is_fifo(fs::symlink_status(marker))) {
      ASSERT_GE(inotify_add_watch(watch, marker.c_str(), IN_OPEN), 0);
    }
    const ScanSummaryDto summary = scan(vault, root());
    ASSERT_NE(summary.volume_id, "Mine");
    EXPECT_TRUE(summary.volume_id.starts_with("VL-VOL-")) << summary.volume_id;
    EXPECT_EQ(summary.scanned_files, 1u);
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(marker)));
    EXPECT_EQ(marker_at(root()).volume_id, summary.volume_id);
    // Only an open counts: the marker pipe replaced by the new marker reports its removal too.
    alignas(inotify_event) char events[4096];
    const ssize_t got = read(watch, events, sizeof events);
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      EXPECT_EQ(event->mask & IN_OPEN, 0u) << "the scan opened the pipe";
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
    close(watch);
  }
}

// A copy of a scanned folder carries its marker along (a backup made with the marker): its scan
// is a volume of its own, and the original keeps its catalogued files and its folder.
TEST_F(LocalScanTest, CopyOfAScannedFolderWithItsMarkerIsAVolumeOfItsOwn) {
  put_file(root() / "a.jpg", "aaa");
  put_file(root() / "b.jpg", "bbbb");
  VaultManager vault = open_vault();
  const std::string original = scan(vault, root()).volume_id;
  const fs::path copy = dir() / "Backup";
  fs::copy(root(), copy, fs::copy_options::recursive);
  fs::remove(copy / "b.jpg");

  const ScanSummaryDto copied = scan(vault, copy);
  EXPECT_NE(copied.volume_id, original);
  EXPECT_EQ(marker_at(copy).volume_id, copied.volume_id);  // the copy now has its own marker
  EXPECT_EQ(entry_rows(vault, copied.volume_id).size(), 1u);
  EXPECT_EQ(entry_rows(vault, original).size(), 2u);
  EXPECT_EQ(query_text(vault, "SELECT mount_path FROM volumes WHERE id = '" + original + "'"),
            fs::canonical(root()).string());
  // Each keeps its id from then on.
  EXPECT_EQ(scan(vault, root()).volume_id, original);
  EXPECT_EQ(scan(vault, copy).volume_id, copied.volume_id);
}

// The marker's id follows the folder when it is moved, or when the same folder is reached by
// another path: only a second folder holding a copy of the marker is another volume.
TEST_F(LocalScanTest, MovedOrLinkedFolderKeepsItsMarkersVolume) {
  put_file(root() / "a.jpg", "aaa");
  VaultManager vault = open_vault();
  const std::string volume_id = scan(vault, root()).volume_id;
  const fs::path moved = dir() / "Moved";
  fs::rename(root(), moved);
  EXPECT_EQ(scan(vault, moved).volume_id, volume_id);

  // The old place holds a folder again, without the marker.
  put_file(root() / "c.jpg", "c");
  EXPECT_EQ(scan(vault, moved).volume_id, volume_id);
  EXPECT_NE(scan(vault, root()).volume_id, volume_id);

  // A bind-like second path to the same folder: the very same marker file.
  const fs::path link = dir() / "Link";
  fs::create_directory_symlink(moved, link);
  EXPECT_EQ(scan(vault, link).volume_id, volume_id);
  EXPECT_EQ(entry_rows(vault, volume_id).size(), 1u);
}

// A drive's files are catalogued under the drive's id by the drive scan: a folder's marker
// that names a registered drive does not make the folder that drive.
TEST_F(LocalScanTest, MarkerNamingARegisteredDriveDoesNotCount) {
  VaultManager vault = open_vault();
  {
    auto lock = vault.lock_database(DatabaseUser::vault_core);
    ASSERT_TRUE(lock.has_value());
    auto done = lock->connection().execute(
        "INSERT INTO drives (id, hardware_fingerprint, fingerprint_confidence, label) VALUES "
        "('DRV-0123456789AB', 'fp', 'hardware_serial', 'Stick')");
    ASSERT_TRUE(done.has_value()) << done.error();
  }
  add_volume(vault, "DRV-0123456789AB", "Stick", "/media/stick");
  add_entry(vault, "DRV-0123456789AB", "kept.txt", 4, std::nullopt);
  put_file(root() / kVolumeMarkerFileName,
           R"({"volume_id": "DRV-0123456789AB", "label": "Stick", "created_at_ms": 1})");
  put_file(root() / "x.txt", "x");

  const ScanSummaryDto summary = scan(vault, root());
  EXPECT_NE(summary.volume_id, "DRV-0123456789AB");
  EXPECT_EQ(marker_at(root()).volume_id, summary.volume_id);
  EXPECT_EQ(entry_rows(vault, "DRV-0123456789AB"),
            std::vector<std::string>{"kept.txt|kept.txt|4|-|0|txt"});
  EXPECT_EQ(query_text(vault, "SELECT mount_path FROM volumes WHERE id = 'DRV-0123456789AB'"),
            "/media/stick");
}

TEST_F(LocalScanTest, FolderWhoseMarkerCannotBeWrittenKeepsAPathDerivedId) {
  // A folder in the marker's place: it can be neither read as a marker nor replaced.
  fs::create_directories(root() / kVolumeMarkerFileName);
  put_file(root() / "x.txt", "x");
  VaultManager vault = open_vault();
  const std::string canonical = fs::canonical(root()).string();
  const std::string hex = crypto::to_hex(crypto::blake3(canonical)).substr(0, 12);
  std::string expected = "VL-VOL-";
  for (char c : hex) expected.push_back(static_cast<char>(std::toupper(c)));
  EXPECT_EQ(scan(vault, root()).volume_id, expected);
  EXPECT_EQ(scan(vault, root()).volume_id, expected);
  EXPECT_EQ(scan(vault, root()).label, "Photos");
}

TEST_F(LocalScanTest, LeavesOutTheExcludedNamesAtEveryDepth) {
  for (const char* path :
       {".git/config", "src/target/out.o", "src/node_modules/m/i.js", "deep/.DS_Store",
        "deep/x/.varmello-volume.json", ".github/ci.yml", "targets/t.txt", "src/main.rs"}) {
    put_file(root() / path, "x");
  }
  VaultManager vault = open_vault();
  const std::string volume_id = scan(vault, root()).volume_id;
  EXPECT_EQ(query_texts(vault, "SELECT rel_path FROM entries ORDER BY rel_path"),
            (std::vector<std::string>{".github", ".github/ci.yml", "deep", "deep/x", "src",
                                      "src/main.rs", "targets", "targets/t.txt"}));

  put_file(dir() / "node_modules/pkg/index.js", "x");
  const ScanSummaryDto excluded_root = scan(vault, dir() / "node_modules");
  EXPECT_EQ(excluded_root.scanned_files, 0u);
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM entries WHERE volume_id = '" +
                                 excluded_root.volume_id + "'"),
            0);
}

TEST_F(LocalScanTest, LinksAndSpecialFilesAreRecordedWithoutHangingTheScan) {
  put_file(root() / "real.txt", "real");
  fs::create_directories(root() / "folder");
  fs::create_symlink(root() / "real.txt", root() / "to-file");
  fs::create_symlink(root() / "folder", root() / "to-folder");
  fs::create_symlink(root() / "nowhere", root() / "dangling");
  fs::create_symlink("/dev/zero", root() / "to-zero");
  ASSERT_EQ(mkfifo((root() / "pipe").c_str(), 0600), 0);
  fs::create_symlink(root() / "pipe", root() / "to-pipe");
  VaultManager vault = open_vault();
  const ScanSummaryDto summary = scan(vault, root());
  EXPECT_EQ(summary.scanned_files, 7u);
  EXPECT_EQ(summary.hashed_files, 2u);  // real.txt, and to-file through its target
  const std::string real = crypto::to_hex(crypto::blake3(std::string_view("real")));
  EXPECT_EQ(query_texts(vault,
                        "SELECT rel_path || '=' || COALESCE(blake3, '-') || '/' || size "
                        "FROM entries WHERE is_dir = 0 ORDER BY rel_path"),
            (std::vector<std::string>{
                "dangling=-/" + std::to_string((root() / "nowhere").string().size()),
                "pipe=-/0",
                "real.txt=" + real + "/4",
                "to-file=" + real + "/" + std::to_string((root() / "real.txt").string().size()),
                "to-folder=-/" + std::to_string((root() / "folder").string().size()),
                "to-pipe=-/" + std::to_string((root() / "pipe").string().size()),
                "to-zero=-/9",
            }));
}

TEST_F(LocalScanTest, FilesOfTheKernelsFileSystemsAreRecordedButNeverRead) {
  // A process's folder in /proc holds "pagemap", eight bytes for every page of its address
  // space (hundreds of gigabytes), while its size says 0: a scan that read it (a scan of "/"
  // does) would not end.
  VaultManager vault = open_vault();
  const ScanSummaryDto summary = scan(vault, "/proc/self");
  EXPECT_GT(summary.scanned_files, 10u);
  EXPECT_EQ(summary.hashed_files, 0u);
  EXPECT_EQ(query_texts(vault,
                        "SELECT rel_path FROM entries WHERE rel_path = 'pagemap' AND "
                        "blake3 IS NULL AND is_dir = 0"),
            std::vector<std::string>{"pagemap"});
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM entries WHERE blake3 IS NOT NULL"), 0);
}

TEST_F(LocalScanTest, APipeInTheTreeIsNeverOpened) {
  // Opening a pipe for reading wakes the program waiting to write into it (and opening a device
  // can act): the scan records such an entry without opening it, also through a link.
  put_file(root() / "real.txt", "real");
  const fs::path pipe = root() / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  fs::create_symlink(pipe, root() / "to-pipe");
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, pipe.c_str(), IN_OPEN), 0);
  VaultManager vault = open_vault();
  const ScanSummaryDto summary = scan(vault, root());
  EXPECT_EQ(summary.scanned_files, 3u);
  EXPECT_EQ(summary.hashed_files, 1u);
  // Every open of the pipe was queued as an event when it happened.
  alignas(inotify_event) char events[4096];
  EXPECT_LT(read(watch, events, sizeof events), 0) << "the scan opened the pipe";
  close(watch);
}

TEST_F(LocalScanTest, ReadsNothingOutsideTheRootNorInTheServiceFolders) {
  put_file(root() / "real.txt", "real");
  put_file(dir() / "elsewhere/secret.txt", "outside");
  put_file(dir() / "service/token", "tok");
  VaultManager vault = open_vault();
  fs::create_symlink(root() / "real.txt", root() / "inside-link");
  fs::create_symlink(dir() / "elsewhere/secret.txt", root() / "outside-link");
  fs::create_symlink(root() / ".." / "elsewhere" / "secret.txt", root() / "dotdot-link");
  fs::create_symlink(vault_dir() / "catalog.db", root() / "vault-link");
  // The service's folder inside the scanned tree, and a link into it from elsewhere in the tree.
  fs::create_directory_symlink(dir() / "service", root() / "service-dir-link");
  fs::rename(dir() / "service", root() / "service");
  fs::create_symlink(root() / "service/token", root() / "token-link");

  auto summary = scan_local_path(vault, root().string(), std::nullopt, false,
                                 ScanWalls{{fs::canonical(root() / "service")}});
  ASSERT_TRUE(summary.has_value()) << summary.error();
  EXPECT_EQ(summary->hashed_files, 2u);  // real.txt and the link to it
  const std::string real = crypto::to_hex(crypto::blake3(std::string_view("real")));
  EXPECT_EQ(query_texts(vault,
                        "SELECT rel_path || '=' || COALESCE(blake3, '-') FROM entries "
                        "ORDER BY rel_path"),
            (std::vector<std::string>{"dotdot-link=-", "inside-link=" + real, "outside-link=-",
                                      "real.txt=" + real, "service-dir-link=-", "token-link=-",
                                      "vault-link=-"}));

  // A root holding the vault's folder is scanned without it.
  auto above = scan_local_path(vault, dir().string(), std::nullopt, false);
  ASSERT_TRUE(above.has_value()) << above.error();
  EXPECT_EQ(
      query_texts(vault, "SELECT rel_path FROM entries WHERE volume_id = '" + above->volume_id +
                             "' AND (rel_path = 'vault' OR rel_path LIKE 'vault/%')"),
      std::vector<std::string>{});
  EXPECT_EQ(query_texts(vault, "SELECT rel_path FROM entries WHERE volume_id = '" +
                                   above->volume_id + "' AND rel_path LIKE 'elsewhere/%'"),
            std::vector<std::string>{"elsewhere/secret.txt"});

  // A root inside the service's folders is refused before anything is read or written.
  auto refused = scan_local_path(vault, vault_dir().string(), std::nullopt, false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(),
            "The service's own folders cannot be scanned: " + vault_dir().string());
  EXPECT_FALSE(fs::exists(vault_dir() / kVolumeMarkerFileName));
  auto inside = scan_local_path(vault, (root() / "service").string(), std::nullopt, false,
                                ScanWalls{{root() / "service"}});
  ASSERT_FALSE(inside.has_value());
  EXPECT_FALSE(fs::exists(root() / "service" / kVolumeMarkerFileName));
}

TEST_F(LocalScanTest, FailedWriteLeavesThePreviousRows) {
  put_file(root() / "a.txt", "a");
  VaultManager vault = open_vault();
  const std::string volume_id = scan(vault, root(), "First").volume_id;
  exec(vault,
       "CREATE TRIGGER refuse_bad BEFORE INSERT ON entries WHEN NEW.rel_path = 'bad.txt' "
       "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  put_file(root() / "bad.txt", "b");
  fs::remove(root() / "a.txt");
  auto failed = scan_local_path(vault, root().string(), "Second", false);
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().to_string().find("refused by test"), std::string::npos);
  EXPECT_EQ(query_texts(vault, "SELECT rel_path FROM entries"), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(query_texts(vault, "SELECT rel_path FROM entries_fts"),
            std::vector<std::string>{"a.txt"});
  EXPECT_EQ(query_text(vault, "SELECT label FROM volumes"), "First");
  EXPECT_EQ(marker_at(root()).volume_id, volume_id);
}

TEST_F(LocalScanTest, RootMustBeAnExistingFolder) {
  put_file(dir() / "file.txt", "x");
  VaultManager vault = open_vault();
  for (const std::string& path : {(dir() / "missing").string(), (dir() / "file.txt").string()}) {
    auto failed = scan_local_path(vault, path, std::nullopt, false);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message(), "Scan root does not exist or is not a directory: " + path);
  }
  EXPECT_EQ(query_int(vault, "SELECT COUNT(*) FROM volumes"), 0);
}

// Someone writes the volume's rows between the scan's walk and its write: the write must then
// compare against what is stored now, not against what the walk saw.
TEST_F(LocalScanTest, RowWriteComparesAgainstRowsWrittenMeanwhile) {
  put_file(root() / "a", "aaa");
  VaultManager vault = open_vault();
  const ScanSummaryDto first = scan(vault, root());
  const std::string id = first.volume_id;
  // A row the walk of the next scan cannot know of, and a changed size for the one it will see.
  exec(vault, "INSERT INTO entries (volume_id, rel_path, name) VALUES ('" + id +
                  "', 'late', 'late');"
                  "INSERT INTO entries_fts (name, rel_path, volume_id) VALUES ('late', 'late', '" +
                  id + "'); UPDATE entries SET size = 99 WHERE rel_path = 'a'");
  const std::vector<ScannedRow> rows = {
      ScannedRow{.rel_path = "a",
                 .name = "a",
                 .blake3 = crypto::to_hex(crypto::blake3(std::string_view("aaa"))),
                 .size = 3,
                 .modified_ms = 1}};
  {
    auto lock = vault.lock_database(DatabaseUser::storage_module);
    ASSERT_TRUE(lock.has_value());
    auto written = replace_volume_entries(lock->connection(), id, rows);
    ASSERT_TRUE(written.has_value()) << written.error();
  }
  EXPECT_EQ(query_texts(vault, "SELECT rel_path || '|' || size FROM entries"),
            std::vector<std::string>{"a|3"});
  EXPECT_EQ(query_texts(vault, "SELECT rel_path FROM entries_fts"), std::vector<std::string>{"a"});
}

TEST_F(LocalScanTest, VolumeListShowsOnlineStateAndFileCountsNewestFirst) {
  VaultManager vault = open_vault();
  auto empty = list_volumes(vault);
  ASSERT_TRUE(empty.has_value()) << empty.error();
  EXPECT_TRUE(empty->empty());

  put_file(dir() / "old/a.txt", "a");
  put_file(dir() / "old/sub/b.txt", "b");
  put_file(dir() / "new/c.txt", "c");
  const std::string old_id = scan(vault, dir() / "old", std::nullopt, true).volume_id;
  clock().advance(std::chrono::seconds(5));
  const std::string new_id = scan(vault, dir() / "new").volume_id;
  fs::remove_all(dir() / "old");

  auto volumes = list_volumes(vault);
  ASSERT_TRUE(volumes.has_value()) << volumes.error();
  ASSERT_EQ(volumes->size(), 2u);
  EXPECT_EQ((*volumes)[0].id, new_id);
  EXPECT_TRUE((*volumes)[0].is_online);
  EXPECT_EQ((*volumes)[0].file_count, 1u);
  EXPECT_EQ((*volumes)[1].id, old_id);
  EXPECT_FALSE((*volumes)[1].is_online);
  EXPECT_TRUE((*volumes)[1].is_cloud);
  EXPECT_EQ((*volumes)[1].file_count, 2u);
  EXPECT_EQ((*volumes)[1].last_seen_ms, testing::kStartMs);
}

TEST(VolumeRecordsTest, WriteEveryKeyInOrder) {
  CatalogVolumeDto volume{"VL-VOL-1", "L", "/m", "local", 1, 2, 3, true, false, 4};
  EXPECT_EQ(
      base::json::to_json(volume),
      R"({"id":"VL-VOL-1","label":"L","mount_path":"/m","fs_type":"local","total_bytes":1,)"
      R"("available_bytes":2,"last_seen_ms":3,"is_cloud":true,"is_online":false,"file_count":4})");
  EXPECT_EQ(base::json::to_json(ScanSummaryDto{"V", "L", 1, 2, 3}),
            R"({"volume_id":"V","label":"L","scanned_files":1,"hashed_files":2,"total_bytes":3})");
}

}  // namespace
}  // namespace varmello::vault
