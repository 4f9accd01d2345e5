// A damaged or emptied "catalog.db" under a vault that holds notes: the open sets the file
// aside with its log, starts on a fresh catalog and copies back what still reads.

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/file_size_limit_test_support.h"
#include "base/session_locale_test_support.h"
#include "base/syscall.h"
#include "vault/catalog_recovery.h"
#include "vault/db/sqlite.h"
#include "vault/notes/notes.h"
#include "vault/vault_manager.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

class NotesRecoveryTest : public testing::VaultTest {
 protected:
  fs::path catalog() const { return vault_dir() / "catalog.db"; }

  // A vault with three notes, closed (its log folded into the file by the last close).
  std::vector<std::string> vault_with_notes() {
    std::vector<std::string> titles = {"Bevásárlás", "Plan", "Harmadik"};
    VaultManager vault = open_vault();
    for (const std::string& title : titles) {
      auto created = create_note(vault, {.title = title, .body = "body of " + title});
      EXPECT_TRUE(created) << created.error();
    }
    return titles;
  }

  static std::vector<std::string> titles(VaultManager& vault) {
    auto notes = list_notes(vault);
    EXPECT_TRUE(notes) << notes.error();
    std::vector<std::string> out;
    for (const NoteDto& note : notes.value_or(std::vector<NoteDto>{})) out.push_back(note.title);
    std::sort(out.begin(), out.end());
    return out;
  }

  // The one "catalog.db.corrupt-<ms>" beside the catalog, or empty.
  std::vector<fs::path> set_aside_files() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(vault_dir())) {
      if (entry.path().filename().string().starts_with("catalog.db.corrupt-")) {
        found.push_back(entry.path());
      }
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  void overwrite(const fs::path& file, std::uint64_t offset, const std::string& bytes) {
    auto fd = base::sys::open(file, O_RDWR);
    ASSERT_TRUE(fd) << fd.error();
    ASSERT_TRUE(base::sys::pwrite_all(fd->get(), bytes, offset));
  }
};

TEST_F(NotesRecoveryTest, AZeroedHeaderIsSetAsideAndItsNotesComeBack) {
  std::vector<std::string> expected = vault_with_notes();
  std::sort(expected.begin(), expected.end());
  overwrite(catalog(), 0, std::string(100, '\0'));
  const std::string damaged = read_text(catalog());

  VaultManager vault = open_vault();
  const CatalogRecovery* recovery = catalog_recovery(vault);
  ASSERT_NE(recovery, nullptr);
  EXPECT_EQ(recovery->damage, CatalogDamage::damaged);
  EXPECT_EQ(recovery->file, catalog());
  EXPECT_TRUE(recovery->header_mended);
  EXPECT_GE(recovery->rows_recovered, expected.size());
  EXPECT_EQ(titles(vault), expected);

  // The user's file is kept exactly as it was, beside the fresh catalog.
  ASSERT_EQ(set_aside_files(), std::vector<fs::path>{recovery->set_aside});
  EXPECT_EQ(read_text(recovery->set_aside), damaged);
  EXPECT_FALSE(fs::exists(recovery->set_aside.string() + ".salvage"));
  const std::string message = catalog_recovery_message(*recovery);
  EXPECT_NE(message.find(catalog().string()), std::string::npos) << message;
  EXPECT_NE(message.find(recovery->set_aside.string()), std::string::npos) << message;

  // New notes go to the fresh catalog, and the next open finds nothing to mend.
  ASSERT_TRUE(create_note(vault, {.title = "Negyedik"}));
}

// The salvage recognises the catalog's full-text tables, WITHOUT ROWID tables and column names
// by ASCII case alone: under a Turkish session the C library's tolower leaves 'I' as it is, and
// "CREATE VIRTUAL TABLE" would no longer read as "create virtual table".
TEST_F(NotesRecoveryTest, TheSalvageDoesNotFollowTheProcessLocale) {
  std::vector<std::string> expected = vault_with_notes();
  std::sort(expected.begin(), expected.end());
  overwrite(catalog(), 0, std::string(100, '\0'));
  const fs::path spare = vault_dir().parent_path() / "damaged-copy.db";
  fs::copy_file(catalog(), spare);
  std::uint64_t tables = 0;
  std::uint64_t rows = 0;
  {
    VaultManager vault = open_vault();
    const CatalogRecovery* recovery = catalog_recovery(vault);
    ASSERT_NE(recovery, nullptr);
    tables = recovery->tables_recovered;
    rows = recovery->rows_recovered;
  }
  for (const fs::path& file : set_aside_files()) fs::remove(file);
  for (std::string_view suffix : {"", "-wal", "-shm"}) {
    fs::remove(catalog().string() + std::string(suffix));
  }
  fs::copy_file(spare, catalog());

  const base::testing::TurkishLetterCase turkish(vault_dir().parent_path());
  if (!base::testing::TurkishLetterCase::active()) GTEST_SKIP() << "no Turkish locale here";
  VaultManager vault = open_vault();
  const CatalogRecovery* recovery = catalog_recovery(vault);
  ASSERT_NE(recovery, nullptr);
  EXPECT_EQ(recovery->tables_recovered, tables);
  EXPECT_EQ(recovery->rows_recovered, rows);
  EXPECT_EQ(titles(vault), expected);
}

TEST_F(NotesRecoveryTest, TheNextOpenAfterARecoveryIsAPlainOne) {
  vault_with_notes();
  overwrite(catalog(), 0, std::string(100, '\0'));
  { VaultManager first = open_vault(); }
  VaultManager again = open_vault();
  EXPECT_EQ(catalog_recovery(again), nullptr);
  EXPECT_EQ(titles(again).size(), 3u);
  EXPECT_EQ(set_aside_files().size(), 1u);
}

TEST_F(NotesRecoveryTest, AFileThatIsNotADatabaseIsKeptAsItWas) {
  fs::create_directories(vault_dir());
  const std::string bytes(4096, 'x');
  ASSERT_TRUE(base::write_file(catalog(), bytes));
  ASSERT_TRUE(base::write_file(catalog().string() + "-wal", "not a log either"));

  VaultManager vault = open_vault();
  const CatalogRecovery* recovery = catalog_recovery(vault);
  ASSERT_NE(recovery, nullptr);
  EXPECT_FALSE(recovery->header_mended);
  EXPECT_EQ(recovery->rows_recovered, 0u);
  EXPECT_EQ(read_text(recovery->set_aside), bytes);
  // The log went with it, under the name SQLite pairs with the copy.
  EXPECT_EQ(read_text(recovery->set_aside.string() + "-wal"), "not a log either");
  EXPECT_EQ(titles(vault), std::vector<std::string>{});
}

TEST_F(NotesRecoveryTest, AnEmptiedCatalogBesideTheVaultsDataIsNeverTakenForANewOne) {
  vault_with_notes();
  ASSERT_TRUE(base::write_file(vault_dir() / "vault-prefs.json", R"({"auto_lock_minutes": 5})"));
  fs::resize_file(catalog(), 0);

  VaultManager vault = open_vault();
  const CatalogRecovery* recovery = catalog_recovery(vault);
  ASSERT_NE(recovery, nullptr);
  EXPECT_EQ(recovery->damage, CatalogDamage::emptied);
  ASSERT_EQ(set_aside_files(), std::vector<fs::path>{recovery->set_aside});
  EXPECT_EQ(fs::file_size(recovery->set_aside), 0u);
  EXPECT_EQ(titles(vault), std::vector<std::string>{});
  EXPECT_NE(catalog_recovery_message(*recovery).find("0 b\u00e1jt"), std::string::npos);
}

TEST_F(NotesRecoveryTest, ANewVaultIsNoRecovery) {
  // No catalog at all, and a catalog of 0 bytes that only a first open's crash left (nothing
  // but the lock file and an empty log beside it).
  {
    VaultManager fresh = open_vault();
    EXPECT_EQ(catalog_recovery(fresh), nullptr);
  }
  fs::remove_all(vault_dir());
  fs::create_directories(vault_dir());
  ASSERT_TRUE(base::write_file(catalog(), ""));
  ASSERT_TRUE(base::write_file(vault_dir() / "vault.lock", ""));
  ASSERT_TRUE(base::write_file(catalog().string() + "-wal", ""));
  VaultManager vault = open_vault();
  EXPECT_EQ(catalog_recovery(vault), nullptr);
  EXPECT_TRUE(set_aside_files().empty());
}

// A page of the notes table that no longer reads under the open vault (the open's own check
// would set it aside): the list is an error, never the notes before it or none.
TEST_F(NotesRecoveryTest, AZeroedTablePageMakesTheListAnErrorNotAShorterList) {
  vault_with_notes();
  VaultManager vault = open_vault();
  exec(vault, "PRAGMA wal_checkpoint(TRUNCATE)");
  std::int64_t root_page = 0;
  std::int64_t page_size = 0;
  {
    auto connection = db::Connection::open(catalog());
    ASSERT_TRUE(connection);
    root_page = connection->query_int64("SELECT rootpage FROM sqlite_schema WHERE name = 'notes'")
                    .value_or(0);
    page_size = connection->query_int64("PRAGMA page_size").value_or(0);
    ASSERT_GT(root_page, 1);
    overwrite(catalog(), static_cast<std::uint64_t>((root_page - 1) * page_size),
              std::string(static_cast<std::size_t>(page_size), '\0'));
    // A write of this other connection makes the vault's drop the pages it holds.
    ASSERT_TRUE(connection->execute_batch("CREATE TABLE IF NOT EXISTS touched (x)"));
  }

  EXPECT_EQ(catalog_recovery(vault), nullptr);
  auto notes = list_notes(vault);
  ASSERT_FALSE(notes) << notes->size() << " notes";
  EXPECT_NE(notes.error().to_string().find("malformed"), std::string::npos) << notes.error();
}

// A damaged page in the middle of the notes table as well as the zeroed header: the copy reads
// past the page, so the notes after it come back too, and the table is counted as read in part.
TEST_F(NotesRecoveryTest, TheRowsAfterADamagedPageAreRecoveredToo) {
  {
    VaultManager vault = open_vault();
    for (int n = 0; n < 200; ++n) {
      char title[8];
      std::snprintf(title, sizeof title, "n%03d", n);
      ASSERT_TRUE(create_note(vault, {.title = title, .body = std::string(1000, 'b')}));
    }
  }
  std::vector<std::int64_t> leaves;
  std::int64_t page_size = 0;
  {
    auto connection = db::Connection::open(catalog());
    ASSERT_TRUE(connection);
    auto listed = connection->prepare(
        "SELECT pageno FROM dbstat WHERE name = 'notes' AND pagetype = 'leaf' ORDER BY path");
    ASSERT_TRUE(listed) << listed.error();
    while (listed->step().value()) leaves.push_back(listed->column_int64(0).value());
    page_size = connection->query_int64("PRAGMA page_size").value_or(0);
  }
  ASSERT_GE(leaves.size(), 5u);
  overwrite(catalog(), static_cast<std::uint64_t>((leaves[leaves.size() / 2] - 1) * page_size),
            std::string(static_cast<std::size_t>(page_size), '\0'));
  overwrite(catalog(), 0, std::string(100, '\0'));

  VaultManager vault = open_vault();
  const CatalogRecovery* recovery = catalog_recovery(vault);
  ASSERT_NE(recovery, nullptr);
  EXPECT_GE(recovery->tables_unreadable, 1u);
  const std::vector<std::string> recovered = titles(vault);
  EXPECT_LT(recovered.size(), 200u);
  EXPECT_GT(recovered.size(), 150u);
  ASSERT_FALSE(recovered.empty());
  EXPECT_EQ(recovered.front(), "n000");
  EXPECT_EQ(recovered.back(), "n199");  // read past the damaged page
}

// A start that sets a damaged catalog aside and then fails before the fresh catalog is made
// (a full disk here) must not lose the recovery: the next start still finds the damaged copy
// beside an unused catalog, recovers its notes and says so, instead of going on with an empty
// catalog and leaving the copy unmentioned.
TEST_F(NotesRecoveryTest, ARecoveryCutShortIsTakenUpByTheNextOpen) {
  std::vector<std::string> expected = vault_with_notes();
  std::sort(expected.begin(), expected.end());
  overwrite(catalog(), 0, std::string(100, '\0'));
  const std::string damaged = read_text(catalog());

  // The fresh catalog's tables do not fit in 64 KiB: the open fails after the set-aside.
  const fs::path folder = vault_dir();
  EXPECT_EQ(base::testing::outcome_under_file_size_limit(
                64u << 10, [&] { return VaultManager::open(folder).has_value(); }),
            false);
  ASSERT_EQ(set_aside_files().size(), 1u);

  {
    VaultManager vault = open_vault();
    const CatalogRecovery* recovery = catalog_recovery(vault);
    ASSERT_NE(recovery, nullptr);
    EXPECT_EQ(recovery->damage, CatalogDamage::damaged);
    EXPECT_EQ(titles(vault), expected);
    ASSERT_EQ(set_aside_files(), std::vector<fs::path>{recovery->set_aside});
    EXPECT_EQ(read_text(recovery->set_aside), damaged);
    ASSERT_TRUE(create_note(vault, {.title = "Negyedik"}));
  }
  // Once finished the recovery is not taken up again: the note written since stays.
  VaultManager again = open_vault();
  EXPECT_EQ(catalog_recovery(again), nullptr);
  expected.push_back("Negyedik");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(titles(again), expected);
}

// Room for the fresh catalog but not for the copy of what the damaged one held: the open must
// not go on as if the rows had been recovered (none were), and the next open, with room again,
// recovers them from the set-aside copy.
TEST_F(NotesRecoveryTest, ARecoveryWithoutRoomForTheRowsIsTakenUpByTheNextOpen) {
  std::vector<std::string> expected;
  {
    VaultManager vault = open_vault();
    for (int n = 0; n < 12; ++n) {
      expected.push_back("note " + std::to_string(n));
      ASSERT_TRUE(
          create_note(vault, {.title = expected.back(), .body = std::string(100'000, 'b')}));
    }
  }
  std::sort(expected.begin(), expected.end());
  overwrite(catalog(), 0, std::string(100, '\0'));

  const fs::path folder = vault_dir();
  const auto missing_as_success =
      base::testing::outcome_under_file_size_limit(std::size_t{1} << 20, [&] {
        auto vault = VaultManager::open(folder);
        if (!vault) return false;
        auto notes = list_notes(*vault);
        return notes && notes->size() < 12;
      });
  EXPECT_EQ(missing_as_success, false) << "the open went on without the damaged catalog's notes";

  VaultManager vault = open_vault();
  const CatalogRecovery* recovery = catalog_recovery(vault);
  ASSERT_NE(recovery, nullptr);
  EXPECT_EQ(titles(vault), expected);
  EXPECT_EQ(set_aside_files().size(), 1u);
}

}  // namespace
}  // namespace varmello::vault
