// A catalog whose first page is gone, or that a crash emptied beside its write-ahead log, under a
// vault that holds notes and contacts: the open sets it aside and brings the rows back from the
// pages that still hold them, and says what share of the rows it found came back.

#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/syscall.h"
#include "vault/catalog_recovery.h"
#include "vault/contacts/contact_store.h"
#include "vault/db/sqlite.h"
#include "vault/notes/notes.h"
#include "vault/vault_manager.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

class CatalogRowsRecoveryTest : public testing::VaultTest {
 protected:
  fs::path catalog() const { return vault_dir() / "catalog.db"; }
  fs::path log() const { return vault_dir() / "catalog.db-wal"; }

  enum class Bodies { some_long, short_only };

  // Notes and contacts written into `vault`; their titles and names are remembered. Some bodies
  // are larger than a page, unless told otherwise, so their rows continue on overflow pages.
  void write_rows(VaultManager& vault, int notes, int contacts, Bodies bodies = Bodies::some_long) {
    for (int n = 0; n < notes; ++n) {
      const std::string title = "jegyzet " + std::to_string(note_titles_.size());
      const bool long_body = bodies == Bodies::some_long && n % 5 == 0;
      const std::string body(long_body ? 9000 : 200, static_cast<char>('a' + n % 26));
      auto created = create_note(vault, {.title = title, .body = body});
      ASSERT_TRUE(created) << created.error();
      note_titles_.push_back(title);
    }
    for (int n = 0; n < contacts; ++n) {
      const std::string name = "Kovács " + std::to_string(contact_names_.size());
      auto created = upsert_contact(
          vault, {.name = name, .email = "k" + std::to_string(contact_names_.size()) + "@x.hu"});
      ASSERT_TRUE(created) << created.error();
      contact_names_.push_back(name);
    }
  }

  static std::vector<std::string> sorted(std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    return values;
  }
  static std::vector<std::string> titles(VaultManager& vault) {
    auto notes = list_notes(vault);
    EXPECT_TRUE(notes) << notes.error();
    std::vector<std::string> out;
    for (const NoteDto& note : notes.value_or(std::vector<NoteDto>{})) out.push_back(note.title);
    return sorted(out);
  }
  static std::vector<std::string> names(VaultManager& vault) {
    auto contacts = list_contacts(vault);
    EXPECT_TRUE(contacts) << contacts.error();
    std::vector<std::string> out;
    for (const ContactDto& contact : contacts.value_or(std::vector<ContactDto>{})) {
      out.push_back(contact.name);
    }
    return sorted(out);
  }

  std::int64_t page_size() const {
    auto connection = db::Connection::open(catalog());
    EXPECT_TRUE(connection) << connection.error();
    return connection ? connection->query_int64("PRAGMA page_size").value_or(0) : 0;
  }

  static void overwrite(const fs::path& file, std::uint64_t offset, const std::string& bytes) {
    auto fd = base::sys::open(file, O_RDWR);
    ASSERT_TRUE(fd) << fd.error();
    ASSERT_TRUE(base::sys::pwrite_all(fd->get(), bytes, offset));
  }

  // No checkpoint folds the log of `vault` into the file while the test writes: its log then
  // holds every commit since the open, as a crash before the first checkpoint leaves it.
  static void keep_log(VaultManager& vault) { exec(vault, "PRAGMA wal_autocheckpoint = 0"); }

  // The log of the open `vault` as it is now, before any checkpoint folds it into the file: what
  // a crash leaves beside the catalog.
  std::string log_of_open_vault() const {
    auto bytes = base::read_file(log());
    EXPECT_TRUE(bytes) << bytes.error();
    EXPECT_FALSE(bytes.value_or("").empty());
    return bytes.value_or("");
  }

  // The catalog emptied by a crash, with `wal` the log the crash left beside it.
  void empty_catalog_beside(const std::string& wal) {
    fs::resize_file(catalog(), 0);
    std::error_code ignored;
    fs::remove(vault_dir() / "catalog.db-shm", ignored);
    ASSERT_TRUE(base::write_file(log(), wal));
  }

  std::vector<std::string> note_titles_;
  std::vector<std::string> contact_names_;
};

// Page 1 holds the header and the root of the schema table: with it zeroed neither SQLite nor
// its own recovery finds a table. Every row is still on the other pages.
TEST_F(CatalogRowsRecoveryTest, AZeroedFirstPageGivesBackEveryNoteAndContact) {
  {
    VaultManager vault = open_vault();
    write_rows(vault, 40, 30);
  }
  const std::int64_t size = page_size();
  ASSERT_GT(size, 0);
  overwrite(catalog(), 0, std::string(static_cast<std::size_t>(size), '\0'));
  const std::string damaged = read_text(catalog());

  VaultManager vault = open_vault();
  const CatalogRecovery* recovery = catalog_recovery(vault);
  ASSERT_NE(recovery, nullptr);
  EXPECT_EQ(recovery->damage, CatalogDamage::damaged);
  EXPECT_TRUE(recovery->schema_rebuilt);
  EXPECT_EQ(titles(vault), sorted(note_titles_));
  EXPECT_EQ(names(vault), sorted(contact_names_));
  EXPECT_GE(recovery->rows_recovered, note_titles_.size() + contact_names_.size());
  EXPECT_EQ(recovery->rows_recovered, recovery->rows_found);
  EXPECT_EQ(recovery->tables_unreadable, 0u);
  EXPECT_EQ(read_text(recovery->set_aside), damaged);  // the user's copy stays as it was

  const std::string message = catalog_recovery_message(*recovery);
  const std::string share = std::to_string(recovery->rows_recovered) + " of the " +
                            std::to_string(recovery->rows_found) + " rows";
  EXPECT_NE(message.find(share), std::string::npos) << message;
  // The fresh catalog takes new rows, and the next open is a plain one.
  ASSERT_TRUE(create_note(vault, {.title = "utána"}));
}

// A first page written over with other bytes, the header too: the same rows come back.
TEST_F(CatalogRowsRecoveryTest, AFirstPageOfGarbageGivesBackTheRowsToo) {
  {
    VaultManager vault = open_vault();
    write_rows(vault, 12, 5);
  }
  const std::int64_t size = page_size();
  overwrite(catalog(), 0, std::string(static_cast<std::size_t>(size), '\x5a'));

  VaultManager vault = open_vault();
  const CatalogRecovery* recovery = catalog_recovery(vault);
  ASSERT_NE(recovery, nullptr);
  EXPECT_EQ(titles(vault), sorted(note_titles_));
  EXPECT_EQ(names(vault), sorted(contact_names_));
}

// A crash during the first run left every page in the log and the file was emptied: the log alone
// gives back the whole catalog.
TEST_F(CatalogRowsRecoveryTest, AnEmptiedCatalogGivesBackWhatItsLogHolds) {
  std::string wal;
  {
    VaultManager vault = open_vault();
    keep_log(vault);
    write_rows(vault, 50, 20);
    wal = log_of_open_vault();
  }
  empty_catalog_beside(wal);

  VaultManager vault = open_vault();
  const CatalogRecovery* recovery = catalog_recovery(vault);
  ASSERT_NE(recovery, nullptr);
  EXPECT_EQ(recovery->damage, CatalogDamage::emptied);
  EXPECT_GT(recovery->log_pages, 0u);
  EXPECT_EQ(titles(vault), sorted(note_titles_));
  EXPECT_EQ(names(vault), sorted(contact_names_));
  EXPECT_EQ(recovery->rows_recovered, recovery->rows_found);
  // The set-aside file and its log are kept as they were.
  EXPECT_EQ(fs::file_size(recovery->set_aside), 0u);
  EXPECT_EQ(read_text(recovery->set_aside.string() + "-wal"), wal);
  const std::string message = catalog_recovery_message(*recovery);
  EXPECT_NE(message.find("0 b\u00e1jt"), std::string::npos) << message;
  EXPECT_NE(message.find(std::to_string(recovery->rows_recovered) + " of the"), std::string::npos)
      << message;
}

// After a clean stop the file held everything and the log only what changed since: with the file
// emptied, the schema's pages are gone with it. The tables stand where the fresh catalog has
// them (both were made by the same steps), so the notes written since, and those on the same
// pages, come back; the contacts, whose pages were only in the file, are not found.
TEST_F(CatalogRowsRecoveryTest, AnEmptiedCatalogGivesBackTheTablesItsLogHoldsWithoutTheSchema) {
  {
    VaultManager vault = open_vault();
    write_rows(vault, 2, 2, Bodies::short_only);  // one page holds every note
  }
  std::string wal;
  {
    VaultManager vault = open_vault();
    keep_log(vault);
    write_rows(vault, 2, 0, Bodies::short_only);
    wal = log_of_open_vault();
  }
  empty_catalog_beside(wal);

  VaultManager vault = open_vault();
  const CatalogRecovery* recovery = catalog_recovery(vault);
  ASSERT_NE(recovery, nullptr);
  EXPECT_TRUE(recovery->schema_rebuilt);
  EXPECT_EQ(titles(vault), sorted(note_titles_));
  EXPECT_EQ(names(vault), std::vector<std::string>{});
  EXPECT_EQ(recovery->rows_recovered, recovery->rows_found);
}

// A log whose last frame was cut short by the crash: that frame belongs to no commit, and the
// commits before it still come back.
TEST_F(CatalogRowsRecoveryTest, AnEmptiedCatalogsLogCutShortGivesBackItsEarlierCommits) {
  std::string wal;
  std::size_t committed_before = 0;
  {
    VaultManager vault = open_vault();
    keep_log(vault);
    write_rows(vault, 10, 0);
    committed_before = note_titles_.size();
    wal = log_of_open_vault();
    write_rows(vault, 1, 0);
    const std::string longer = log_of_open_vault();
    ASSERT_GT(longer.size(), wal.size());
    ASSERT_EQ(longer.compare(0, wal.size(), wal), 0);  // the log grew at its end
    wal = longer.substr(0, longer.size() - 100);       // the last frame torn
  }
  empty_catalog_beside(wal);

  VaultManager vault = open_vault();
  ASSERT_NE(catalog_recovery(vault), nullptr);
  const std::vector<std::string> expected(note_titles_.begin(),
                                          note_titles_.begin() + committed_before);
  EXPECT_EQ(titles(vault), sorted(expected));
}

// An emptied catalog whose log holds nothing committed (its header only, or bytes that are not
// a log): the service starts with an empty catalog and says so, as before.
TEST_F(CatalogRowsRecoveryTest, AnEmptiedCatalogWithoutACommittedLogStartsEmpty) {
  {
    VaultManager vault = open_vault();
    write_rows(vault, 3, 0);
  }
  const struct {
    const char* label;
    std::string wal;
  } cases[] = {
      {"bytes that are not a log", std::string(5000, 'w')},
      {"a log header alone", std::string("\x37\x7f\x06\x82", 4) + std::string(28, '\0')},
  };
  for (const auto& [label, wal] : cases) {
    SCOPED_TRACE(label);
    for (const auto& entry : fs::directory_iterator(vault_dir())) {
      if (entry.path().filename().string().starts_with("catalog.db.corrupt-")) {
        fs::remove(entry.path());
      }
    }
    empty_catalog_beside(wal);
    VaultManager vault = open_vault();
    const CatalogRecovery* recovery = catalog_recovery(vault);
    ASSERT_NE(recovery, nullptr);
    EXPECT_EQ(recovery->damage, CatalogDamage::emptied);
    EXPECT_EQ(recovery->log_pages, 0u);
    EXPECT_EQ(recovery->rows_recovered, 0u);
    EXPECT_EQ(titles(vault), std::vector<std::string>{});
  }
}

// The message says the share of the rows found that came back, from the file or from its log;
// a recovery noted by an earlier version, which did not count the rows found, says what came back
// alone.
TEST(CatalogRecoveryMessageTest, TheMessageTellsTheShareOfTheRowsFound) {
  const struct {
    const char* label;
    CatalogDamage damage;
    std::uint64_t rows_recovered, rows_found, log_pages;
    const char* english;
    const char* hungarian;
  } cases[] = {
      {"damaged, share known", CatalogDamage::damaged, 48, 50, 0,
       "recovered 48 of the 50 rows found in the file, from 3 tables.",
       "helyre\u00e1ll\u00edtva 3 t\u00e1bla 48 sora a f\u00e1jlban tal\u00e1lt 50 sorb\u00f3l."},
      {"damaged, counted by an earlier version", CatalogDamage::damaged, 48, 0, 0,
       "recovered 48 rows of 3 tables.", "helyre\u00e1ll\u00edtva 3 t\u00e1bla 48 sora."},
      {"emptied, from its log", CatalogDamage::emptied, 50, 50, 120,
       "from the log left beside it (/v/catalog.db.corrupt-1-wal) recovered 50 of the 50 rows "
       "found in the log, from 3 tables.",
       "a mellette maradt napl\u00f3b\u00f3l (/v/catalog.db.corrupt-1-wal) "
       "helyre\u00e1ll\u00edtva 3 t\u00e1bla 50 sora a napl\u00f3ban tal\u00e1lt 50 "
       "sorb\u00f3l."},
      {"emptied, no log", CatalogDamage::emptied, 0, 0, 0,
       "the service started with an empty catalog.", "\u00fcres katal\u00f3gussal indult"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string message = catalog_recovery_message({
        .damage = c.damage,
        .file = "/v/catalog.db",
        .set_aside = "/v/catalog.db.corrupt-1",
        .reason = "catalog.db does not start with an SQLite header",
        .tables_recovered = 3,
        .rows_recovered = c.rows_recovered,
        .rows_found = c.rows_found,
        .log_pages = c.log_pages,
    });
    EXPECT_NE(message.find(c.english), std::string::npos) << message;
    EXPECT_NE(message.find(c.hungarian), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace varmello::vault
