/*
 * Exercises catalog search, catalog folder listings and the badges added to local entries, against
 * real vault databases. Tests fill the catalog either by scanning files on disk or by inserting
 * volume and entry rows directly, then compare whole result lists, so ranking is checked together
 * with matching. The last tests go below the results: one damages database pages and expects an
 * error instead of a shorter answer, the other watches the connection's transaction state around a
 * search.
 */
#include "vault/catalog/search.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "vault/catalog/catalog_test_support.h"
#include "vault/catalog/local_scan.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;
using core::RedundancyLevel;

class CatalogSearchTest : public testing::CatalogTest {
 protected:
  // A failed search is recorded as a test failure with its error and then read as no hits, so the
  // calling test goes on. Tests that expect an error call global_search directly.
  std::vector<CatalogSearchHit> search(VaultManager& vault, std::string_view query,
                                       std::int64_t limit = 100) {
    auto hits = global_search(vault, query, limit);
    EXPECT_TRUE(hits.has_value()) << hits.error();
    return hits.value_or(std::vector<CatalogSearchHit>{});
  }

  static std::vector<std::string> names(const std::vector<CatalogSearchHit>& hits) {
    std::vector<std::string> out;
    for (const auto& hit : hits) out.push_back(hit.name);
    return out;
  }

  // Like search, this turns a failed listing into a test failure and an empty response; callers
  // that index into the entries check the list first or compare it whole.
  core::ListDirResponse listing(VaultManager& vault, std::string_view volume,
                                std::string_view path) {
    auto response = list_catalog_dir(vault, volume, path);
    EXPECT_TRUE(response.has_value()) << response.error();
    return response.value_or(core::ListDirResponse{});
  }

  static std::vector<std::string> entry_names(const core::ListDirResponse& response) {
    std::vector<std::string> out;
    for (const auto& entry : response.entries) out.push_back(entry.name);
    return out;
  }
};

TEST_F(CatalogSearchTest, FindsNamesAndPathsWithoutRegardToAsciiCase) {
  // The contents are one to four bytes long, so each file has its own size and the order by size
  // has no ties.
  put_file(dir() / "tree/Photo.JPG", "1");
  put_file(dir() / "tree/holiday/photo.jpg", "22");
  put_file(dir() / "tree/PHOTOS/readme.txt", "333");
  put_file(dir() / "tree/axb.txt", "4444");
  VaultManager vault = open_vault();
  ASSERT_TRUE(scan_local_path(vault, (dir() / "tree").string(), std::nullopt, false));

  // Folders first, then the largest first.
  EXPECT_EQ(names(search(vault, "photo")),
            (std::vector<std::string>{"PHOTOS", "readme.txt", "photo.jpg", "Photo.JPG"}));
  // The spaces around the text are dropped before matching; the name still has to match beyond its
  // case.
  EXPECT_EQ(names(search(vault, "  PHOTO.jpg ")),
            (std::vector<std::string>{"photo.jpg", "Photo.JPG"}));
  // The text's own "%" and "_" are wildcards: one character, any run of characters.
  EXPECT_EQ(names(search(vault, "a_b")), std::vector<std::string>{"axb.txt"});
  // "%" stands for "hot" here, so both spellings of the photo match, again the two-byte file
  // before the one-byte file.
  EXPECT_EQ(names(search(vault, "p%o.jpg")), (std::vector<std::string>{"photo.jpg", "Photo.JPG"}));
  // A limit of zero and a text of nothing but spaces both give an empty answer, not an error and
  // not the whole catalog.
  EXPECT_TRUE(search(vault, "photo", 0).empty());
  EXPECT_TRUE(search(vault, "   ").empty());

  const auto hits = search(vault, "Photo.JPG");
  // The size is asserted before hits[1] is read. That index is "Photo.JPG", since the two-byte
  // "photo.jpg" ranks ahead of it.
  ASSERT_EQ(hits.size(), 2u);
  const CatalogSearchHit& hit = hits[1];
  EXPECT_EQ(hit.rel_path, "Photo.JPG");
  EXPECT_TRUE(hit.is_online);
  EXPECT_EQ(hit.catalog_uri, "catalog://" + hit.volume_id + "/Photo.JPG");
  // The expected location uses the resolved path, which differs from dir() when the temporary
  // directory is reached through a symbolic link.
  EXPECT_EQ(hit.local_uri, "local://" + (fs::canonical(dir() / "tree") / "Photo.JPG").string());
  // The extension is in lower case although the name keeps its "JPG".
  EXPECT_EQ(hit.extension, "jpg");
  EXPECT_EQ(hit.copy_count, 1u);
  EXPECT_EQ(hit.redundancy, RedundancyLevel::red_one_copy);
  // The scan was given no label, and the volume carries the name of the scanned folder.
  EXPECT_EQ(hit.copy_volumes, std::vector<std::string>{"tree"});
}

TEST_F(CatalogSearchTest, CopiesAreCountedByDistinctVolumeLabel) {
  VaultManager vault = open_vault();
  // V1 and V3 are two volumes with the same label "A", which is what separates counting labels
  // from counting volumes. V2 is the one that has_cloud is expected to come from.
  add_volume(vault, "V1", "A", "/nowhere/a");
  add_volume(vault, "V2", "B", "/nowhere/b", true);
  add_volume(vault, "V3", "A", "/nowhere/c");
  add_entry(vault, "V1", "docs/shared.pdf", 10, "h-shared");
  add_entry(vault, "V2", "shared.pdf", 10, "h-shared");
  add_entry(vault, "V1", "twice-1.pdf", 5, "h-twice");
  add_entry(vault, "V1", "twice-2.pdf", 5, "h-twice");
  add_entry(vault, "V3", "twice-3.pdf", 5, "h-twice");
  add_entry(vault, "V1", "docs", 0, std::nullopt, true);

  const auto shared = search(vault, "shared");
  ASSERT_EQ(shared.size(), 2u);
  // Both rows of the content report the same copies, whichever volume the hit itself is on: labels
  // "A" and "B" make two.
  for (const auto& hit : shared) {
    EXPECT_EQ(hit.copy_count, 2u);
    EXPECT_EQ(hit.redundancy, RedundancyLevel::yellow_two_copies);
    EXPECT_TRUE(hit.has_cloud);
    EXPECT_EQ(hit.copy_volumes, (std::vector<std::string>{"A", "B"}));
    EXPECT_FALSE(hit.is_online);  // the volume is not attached: the locations stay
    EXPECT_EQ(hit.catalog_uri, "catalog://" + hit.volume_id + "/" + hit.rel_path);
  }
  // Three rows hold this content, two on V1 and one on V3, yet all are under label "A", so the
  // count is 1 and not 3 or 2.
  for (const auto& hit : search(vault, "twice")) {
    EXPECT_EQ(hit.copy_count, 1u);  // one volume twice and a second volume of the same label
    EXPECT_EQ(hit.copy_volumes, std::vector<std::string>{"A"});
  }
  // The text also matches "docs/shared.pdf" by its path; the folder is at index 0 because folders
  // rank first.
  const auto folder = search(vault, "docs");
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(folder[0].is_dir);
  // A folder has no content hash to compare, so its redundancy is unknown even though it counts
  // its own volume as one copy.
  EXPECT_EQ(folder[0].redundancy, RedundancyLevel::unknown);
  EXPECT_EQ(folder[0].copy_count, 1u);
  EXPECT_EQ(folder[0].copy_volumes, std::vector<std::string>{"A"});
  // Three slashes: two belong to the scheme, the third begins the absolute mount path.
  EXPECT_EQ(folder[0].local_uri, "local:///nowhere/a/docs");
}

TEST_F(CatalogSearchTest, RowsOfARemovedVolumeNeverTakeTheLimitFromRealHits) {
  VaultManager vault = open_vault();
  add_volume(vault, "V1", "A", "/nowhere/a");
  // Larger than the real hit, so they would rank first; their volume row does not exist.
  add_entry(vault, "GONE", "report-big-1.pdf", 900, "h1");
  add_entry(vault, "GONE", "report-big-2.pdf", 800, "h2");
  add_entry(vault, "V1", "report.pdf", 10, "h3");

  // If the limit were applied before rows without a volume are dropped, the 900-byte row would
  // take the single place and the answer would be empty. The limit of 100 shows that such rows are
  // not listed at the end either.
  EXPECT_EQ(names(search(vault, "report", 1)), std::vector<std::string>{"report.pdf"});
  EXPECT_EQ(names(search(vault, "report", 100)), std::vector<std::string>{"report.pdf"});
}

TEST_F(CatalogSearchTest, ListingOfADetachedVolumeShowsItsFolders) {
  put_file(dir() / "usb/Music/album/track.mp3", "m");
  put_file(dir() / "usb/Music/cover.jpg", "c");
  put_file(dir() / "usb/notes.txt", "n");
  VaultManager vault = open_vault();
  auto scanned = scan_local_path(vault, (dir() / "usb").string(), "USB", false);
  ASSERT_TRUE(scanned.has_value()) << scanned.error();
  // After the rename nothing is left at the scanned path, so the listings below can come from the
  // catalog alone.
  fs::rename(dir() / "usb", dir() / "unplugged");

  const auto root = listing(vault, scanned->volume_id, "");
  // Only direct children are listed: the files under "Music" appear as that one folder.
  EXPECT_EQ(entry_names(root), (std::vector<std::string>{"Music", "notes.txt"}));
  EXPECT_EQ(root.uri, "catalog://" + scanned->volume_id + "/");
  EXPECT_FALSE(root.parent_uri.has_value());
  for (const auto& entry : root.entries) {
    EXPECT_TRUE(entry.badges.is_offline);
    EXPECT_TRUE(entry.readonly);
  }
  EXPECT_TRUE(root.entries[0].is_dir);

  // The slashes around the path are removed before use, so the URIs built from it have no doubled
  // slash.
  const auto music = listing(vault, scanned->volume_id, "/Music/");
  EXPECT_EQ(entry_names(music), (std::vector<std::string>{"album", "cover.jpg"}));
  EXPECT_EQ(music.entries[1].uri, "catalog://" + scanned->volume_id + "/Music/cover.jpg");
  EXPECT_EQ(music.entries[1].badges.copy_count, 1u);
  EXPECT_EQ(music.entries[1].badges.redundancy, RedundancyLevel::red_one_copy);
  EXPECT_EQ(music.parent_uri, "catalog://" + scanned->volume_id + "/");
}

TEST_F(CatalogSearchTest, ImpliedFoldersAndCataloguedFolders) {
  VaultManager vault = open_vault();
  add_volume(vault, "V", "L", dir().string());
  // No row exists for "a" or "a/b"; both folders are known just from this path. The 77 is the
  // modification time that the implied folder is expected to take over.
  add_entry(vault, "V", "a/b/c.txt", 3, "h-c", false, 77);
  add_entry(vault, "V", "d.txt", 4, "h-d");
  add_volume(vault, "W", "M", dir().string());
  add_entry(vault, "W", "x/deep/y.txt", 1, "h-y", false, 5);
  // The implied folder "x" would show time 5 and the catalogued one shows 9, so the time tells
  // which of the two was kept.
  add_entry(vault, "W", "x", 0, std::nullopt, true, 9);  // after the row that implies it

  const auto root = listing(vault, "V", "");
  ASSERT_EQ(entry_names(root), (std::vector<std::string>{"a", "d.txt"}));
  const core::FileEntry& implied = root.entries[0];
  EXPECT_TRUE(implied.is_dir);
  EXPECT_EQ(implied.uri, "catalog://V/a");
  EXPECT_EQ(implied.path, "a");
  EXPECT_EQ(implied.size, 0u);
  EXPECT_EQ(implied.modified_ms, 77u);
  EXPECT_FALSE(implied.blake3.has_value());
  // An implied folder has no row of its own to count, hence zero copies.
  EXPECT_EQ(implied.badges.copy_count, 0u);
  EXPECT_EQ(implied.badges.redundancy, RedundancyLevel::unknown);
  // The volume is mounted at dir(), which exists, so its entries are not offline.
  EXPECT_FALSE(implied.badges.is_offline);

  const auto catalogued = listing(vault, "W", "");
  ASSERT_EQ(catalogued.entries.size(), 1u);
  EXPECT_EQ(catalogued.entries[0].modified_ms, 9u);  // the catalogued row wins

  // Leading and trailing slashes and backslash separators all lead to the same folder, and the
  // answer carries one normal form of the URI.
  for (const char* path : {"a/b", "/a/b/", "a\\b"}) {
    SCOPED_TRACE(path);
    const auto inner = listing(vault, "V", path);
    EXPECT_EQ(inner.uri, "catalog://V/a/b");
    EXPECT_EQ(inner.parent_uri, "catalog://V/a");
    EXPECT_EQ(entry_names(inner), std::vector<std::string>{"c.txt"});
  }
  // The parent of a top-level folder is the volume root, written with its closing slash.
  EXPECT_EQ(listing(vault, "V", "a").parent_uri, "catalog://V/");
}

TEST_F(CatalogSearchTest, ListingSortsFoldersFirstThenNamesWithoutCase) {
  VaultManager vault = open_vault();
  add_volume(vault, "V", "L", dir().string());
  // "A.txt" and "a.txt" are equal without case, so the expected list also fixes the order within
  // such a pair. The folder "z" would come last by name and must still come first.
  for (const char* name : {"b.txt", "A.txt", "a.txt"}) add_entry(vault, "V", name, 1, std::nullopt);
  add_entry(vault, "V", "z", 0, std::nullopt, true);
  EXPECT_EQ(entry_names(listing(vault, "V", "")),
            (std::vector<std::string>{"z", "A.txt", "a.txt", "b.txt"}));
  const auto rows = listing(vault, "V", "");
  EXPECT_EQ(rows.entries[1].badges.copy_count, 1u);  // a file without a hash
  EXPECT_EQ(rows.entries[0].badges.copy_count, 0u);  // a folder

  // An unknown volume is an error, so a caller can tell it from a volume with an empty folder.
  auto missing = list_catalog_dir(vault, "NOPE", "");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "Catalog volume 'NOPE' not found");
}

TEST_F(CatalogSearchTest, LocalBadgesComeFromTheVolumeWithTheLongestMountPath) {
  VaultManager vault = open_vault();
  add_volume(vault, "DATA", "Data", "/data");
  // "/data/photos/2020" lies under both "/data" and this mount. The longer one must win, and the
  // slash at its end must not spoil the comparison.
  add_volume(vault, "PHOTOS", "Photos", "/data/photos/");
  add_volume(vault, "BACKUP", "Backup", "/backup", true);
  add_entry(vault, "PHOTOS", "2020/a.jpg", 1, "h-a");
  add_entry(vault, "BACKUP", "a.jpg", 1, "h-a");
  // Choosing the shorter mount would find this row and give "a.jpg" the hash "h-other", so the
  // hash shows which volume was used.
  add_entry(vault, "DATA", "photos/2020/a.jpg", 1, "h-other");
  add_entry(vault, "PHOTOS", "2020/nohash.jpg", 1, std::nullopt);
  exec(vault, "UPDATE entries SET has_par2 = 1 WHERE volume_id = 'PHOTOS'");

  // The entries start with an offline mark and a share mode, so the test can see whether badges
  // were replaced or left alone.
  const auto row = [](std::string name, bool is_dir = false) {
    core::FileEntry entry;
    entry.name = std::move(name);
    entry.is_dir = is_dir;
    entry.badges.is_offline = true;
    entry.badges.share_mode = "backup";
    return entry;
  };
  std::vector<core::FileEntry> entries = {row("a.jpg"), row("nohash.jpg"), row("unknown.jpg"),
                                          row("sub", true)};
  const std::vector<core::FileEntry> untouched = entries;
  enrich_local_entries(vault, "/data/photos/2020", entries);
  EXPECT_EQ(entries[0].blake3, "h-a");
  // "h-a" is on Photos and on Backup: two labels, two copies. The cloud badge comes with Backup,
  // the par2 badge from the update above.
  EXPECT_EQ(entries[0].badges.copy_count, 2u);
  EXPECT_TRUE(entries[0].badges.has_cloud);
  EXPECT_TRUE(entries[0].badges.has_par2);
  EXPECT_FALSE(entries[0].badges.is_offline);
  EXPECT_FALSE(entries[0].badges.share_mode.has_value());
  EXPECT_EQ(entries[0].badges.redundancy, RedundancyLevel::yellow_two_copies);
  // "nohash.jpg" has a row with has_par2 set, but without a hash the entry keeps everything it
  // came with. So do a name the catalog lacks and a folder.
  EXPECT_EQ(entries[1], untouched[1]);
  EXPECT_EQ(entries[2], untouched[2]);
  EXPECT_EQ(entries[3], untouched[3]);

  std::vector<core::FileEntry> outside = {row("a.jpg")};
  // "/database" begins with the letters of "/data" but is not a folder below it, so the entry
  // stays as it was built.
  enrich_local_entries(vault, "/database", outside);
  EXPECT_EQ(outside[0], untouched[0]);
}

TEST(CatalogSearchHitTest, WritesEveryKeyInOrder) {
  CatalogSearchHit hit;
  hit.copy_volumes = {"A"};
  // The comparison is with the exact text, so key order counts, and a missing hash is written as
  // null instead of being left out.
  EXPECT_EQ(base::json::to_json(hit),
            R"({"volume_id":"","volume_label":"","is_online":false,"name":"","rel_path":"",)"
            R"("catalog_uri":"","local_uri":"","is_dir":false,"size":0,"modified_ms":0,)"
            R"("extension":"","blake3":null,"redundancy":"unknown","copy_count":0,)"
            R"("has_cloud":false,"copy_volumes":["A"]})");
}

// A page damaged under a search or a listing is the read's error: never fewer matches (the
// walk of the search's order cut short, a match whose entry could not be read left out), nor a
// content shown with no other copy because its copies could not be counted.
TEST_F(CatalogSearchTest, ADamagedPageIsTheReadsErrorNeverAShorterAnswer) {
  // The listing does not depend on the index of the search's order, so damage there must leave it
  // whole. The entries and the copies index serve both reads.
  const struct {
    const char* damaged;
    bool listing_fails;
  } cases[] = {
      {"idx_entries_search_walk", false},   // the walk of the search's order
      {"entries", true},                    // the entries a match is checked against
      {"idx_entries_blake3_volume", true},  // the copies of a content
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.damaged);
    // Each case has a vault directory of its own, so damage from one case cannot reach the next.
    const fs::path place = dir() / test.damaged;
    {
      VaultManager vault = open_other(place);
      add_volume(vault, "vol", "Vol", "/vol");
      add_volume(vault, "two", "Two", "/two");
      // The lock is declared after the vault and is therefore released before the vault is
      // destroyed at the end of the block.
      auto lock = vault.lock_database(DatabaseUser::vault_core);
      ASSERT_TRUE(lock.has_value());
      // Joining 3000 numbers with two volumes gives 6000 entries. Both volumes get the same hash
      // for the same number, so each content has two copies.
      auto filled = lock->connection().execute(
          "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999) "
          "INSERT INTO entries (volume_id, rel_path, name, size, modified_ms, blake3, is_dir, "
          "extension) SELECT v.id, 'docs/report-' || i || '.txt', 'report-' || i || '.txt', i, 0, "
          "printf('%064d', i), 0, 'txt' FROM n, volumes v");
      ASSERT_TRUE(filled.has_value()) << filled.error();
    }
    {
      VaultManager vault = open_other(place);
      // The intact catalog is read first, to show that the later failures come from the damage.
      // "report-1" matches 1, 10 to 19, 100 to 199 and 1000 to 1999, which is 1111 files per
      // volume, far more than the limit of 20.
      auto hits = global_search(vault, "report-1", 20);
      ASSERT_TRUE(hits.has_value()) << hits.error();
      ASSERT_EQ(hits->size(), 20u);
      auto listed = list_catalog_dir(vault, "vol", "docs");
      ASSERT_TRUE(listed.has_value()) << listed.error();
      ASSERT_EQ(listed->entries.size(), 3000u);
      EXPECT_EQ(listed->entries[0].badges.copy_count, 2u);
    }
    // Damaged while the vault is open, past the check of its start (which would set the file
    // aside and recover it).
    VaultManager vault = open_other(place);
    damage_leaf_pages(place / "catalog.db", test.damaged);
    {
      // The pages the open read stay in the connection's cache, which a long run would have
      // dropped long since: the reads below go to the file.
      auto lock = vault.lock_database(DatabaseUser::vault_core);
      ASSERT_TRUE(lock.has_value());
      sqlite3_db_release_memory(lock->connection().handle());
    }
    auto hits = global_search(vault, "report-1", 20);
    EXPECT_FALSE(hits.has_value()) << hits->size() << " hits";
    if (!hits) {
      // SQLite reports a corrupt page as "database disk image is malformed"; finding that word
      // shows that the read's own error came through.
      EXPECT_NE(hits.error().to_string().find("malformed"), std::string::npos) << hits.error();
    }
    auto listed = list_catalog_dir(vault, "vol", "docs");
    if (test.listing_fails) {
      // The entry count is streamed just when the check fails, which is when a listing exists to
      // be counted.
      EXPECT_FALSE(listed.has_value()) << listed->entries.size() << " entries";
    } else {
      ASSERT_TRUE(listed.has_value()) << listed.error();
      EXPECT_EQ(listed->entries.size(), 3000u);
      EXPECT_EQ(listed->entries[0].badges.copy_count, 2u);
    }
  }
}

// A search reads in one transaction of its own and ends it, found or failed: a read left open
// would keep later searches on an old snapshot. A transaction the caller holds stays its own.
TEST_F(CatalogSearchTest, SearchEndsItsOwnReadAndLeavesTheCallersOpen) {
  VaultManager vault = open_vault();
  add_volume(vault, "V1", "A", "/nowhere/a");
  add_entry(vault, "V1", "docs/report.pdf", 10, "h-report");
  // SQLite's autocommit flag is 0 while a transaction is open on the connection. The lock is taken
  // and released within each call, so none is held while a search runs.
  const auto in_transaction = [&vault] {
    auto lock = vault.lock_database(DatabaseUser::vault_core);
    EXPECT_TRUE(lock.has_value());
    return lock && sqlite3_get_autocommit(lock->connection().handle()) == 0;
  };
  EXPECT_EQ(names(search(vault, "report")), std::vector<std::string>{"report.pdf"});
  EXPECT_FALSE(in_transaction());
  // A search that finds nothing has to end its read just as one with hits does.
  EXPECT_TRUE(search(vault, "no-such-name").empty());
  EXPECT_FALSE(in_transaction());
  // The new row must show up in the next search, ranked first by its 20 bytes against 10.
  add_entry(vault, "V1", "docs/report-2.pdf", 20, "h-report-2");
  EXPECT_EQ(names(search(vault, "report")),
            (std::vector<std::string>{"report-2.pdf", "report.pdf"}));

  {
    auto lock = vault.lock_database(DatabaseUser::vault_core);
    ASSERT_TRUE(lock.has_value());
    // The lock ends with this block but the transaction does not: it stays open on the connection
    // when the search starts.
    ASSERT_TRUE(lock->connection().execute_batch("BEGIN"));
  }
  EXPECT_EQ(search(vault, "report").size(), 2u);
  EXPECT_TRUE(in_transaction());
  auto lock = vault.lock_database(DatabaseUser::vault_core);
  ASSERT_TRUE(lock.has_value());
  // ROLLBACK fails in SQLite when no transaction is active, so its success confirms once more that
  // the search left the caller's open.
  EXPECT_TRUE(lock->connection().execute_batch("ROLLBACK"));
}

}  // namespace
}  // namespace varmello::vault
