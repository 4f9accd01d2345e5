// What the open of "catalog.db" does beyond a damaged header: a file it cannot open is an error
// that leaves the file alone; pages that no longer read (found at open, or reported while the
// vault ran) are set aside and recovered like a damaged header; a catalog deleted beside the
// vault's data is missing data, made anew only when asked; and the notice of a recovery stays
// until dismissed, whichever open did the recovery.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "base/store_unavailable.h"
#include "base/syscall.h"
#include "vault/catalog_damage_internal.h"
#include "vault/catalog_recovery.h"
#include "vault/db/sqlite.h"
#include "vault/notes/notes.h"
#include "vault/secret_store.h"
#include "vault/vault_manager.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

constexpr int kNoteCount = 120;

class CatalogChecksTest : public testing::VaultTest {
 protected:
  fs::path catalog() const { return vault_dir() / "catalog.db"; }

  // A closed vault with kNoteCount notes of about 1 KB each: enough pages to zero some.
  void vault_with_notes() {
    VaultManager vault = open_vault();
    for (int n = 0; n < kNoteCount; ++n) {
      char title[8];
      std::snprintf(title, sizeof title, "n%03d", n);
      auto created = create_note(vault, {.title = title, .body = std::string(1000, 'b')});
      ASSERT_TRUE(created) << created.error();
    }
  }

  static std::vector<std::string> titles(VaultManager& vault) {
    auto notes = list_notes(vault);
    EXPECT_TRUE(notes) << notes.error();
    std::vector<std::string> out;
    for (const NoteDto& note : notes.value_or(std::vector<NoteDto>{})) out.push_back(note.title);
    std::sort(out.begin(), out.end());
    return out;
  }

  std::vector<fs::path> set_aside_files() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(vault_dir())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("catalog.db.corrupt-") && !name.ends_with("-wal") &&
          !name.ends_with("-shm")) {
        found.push_back(entry.path());
      }
    }
    return found;
  }

  struct Geometry {
    std::int64_t page_size = 0;
    std::int64_t page_count = 0;
    std::int64_t notes_root = 0;
  };
  Geometry geometry() const {
    auto connection = db::Connection::open(catalog());
    EXPECT_TRUE(connection);
    if (!connection) return {};
    return {
        .page_size = connection->query_int64("PRAGMA page_size").value_or(0),
        .page_count = connection->query_int64("PRAGMA page_count").value_or(0),
        .notes_root =
            connection->query_int64("SELECT rootpage FROM sqlite_schema WHERE name = 'notes'")
                .value_or(0),
    };
  }

  void zero_page(std::int64_t page, std::int64_t page_size) const {
    auto fd = base::sys::open(catalog(), O_RDWR);
    ASSERT_TRUE(fd) << fd.error();
    ASSERT_TRUE(base::sys::pwrite_all(fd->get(),
                                      std::string(static_cast<std::size_t>(page_size), '\0'),
                                      static_cast<std::uint64_t>((page - 1) * page_size)));
  }

  // Zeroes page `page` and gives the file back the modification time it had before `page` was
  // zeroed: damage of the same size that the file's times do not show (a flipped bit on the disk).
  void zero_page_unseen(std::int64_t page, std::int64_t page_size,
                        const struct timespec& modified) const {
    zero_page(page, page_size);
    const struct timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT}, modified};
    ASSERT_EQ(::utimensat(AT_FDCWD, catalog().c_str(), times, 0), 0);
  }

  struct timespec modified_time() const {
    struct stat status {};
    EXPECT_EQ(::stat(catalog().c_str(), &status), 0);
    return status.st_mtim;
  }

  // `count` distinct pages after the first, chosen by a fixed seed.
  static std::vector<std::int64_t> random_pages(std::int64_t page_count, std::size_t count) {
    std::vector<std::int64_t> pages;
    for (std::int64_t page = 2; page <= page_count; ++page) pages.push_back(page);
    std::mt19937 generator(94);
    std::shuffle(pages.begin(), pages.end(), generator);
    pages.resize(std::min(count, pages.size()));
    return pages;
  }

  static std::optional<CatalogRecovery> notice_of(const VaultManager& vault, CatalogDamage kind) {
    for (CatalogRecovery& notice : catalog_notices(vault)) {
      if (notice.damage == kind) return std::move(notice);
    }
    return std::nullopt;
  }
};

// A file left owned by root by one start under sudo, the service now running as its user: the
// open fails, naming the file and what to check, and the file stays where it is as it was.
TEST_F(CatalogChecksTest, ACatalogThatCannotBeOpenedStopsTheOpenAndIsLeftAsItIs) {
  vault_with_notes();
  const std::string bytes = read_text(catalog());
  if (::geteuid() == 0) {
    // The folder is the user's; the file stays root's, owner-only.
    ASSERT_EQ(::chown(vault_dir().c_str(), 65534, 65534), 0);
  } else {
    fs::permissions(catalog(), fs::perms::none);
  }
  const fs::path folder = vault_dir();
  const fs::path file = catalog();
  const bool refused = base::testing::where_permissions_apply([&] {
    auto opened = VaultManager::open(folder);
    if (opened) return false;
    const std::string text = opened.error().to_string();
    return opened.error().kind() == base::ErrorKind::permission &&
           text.find(file.string()) != std::string::npos &&
           text.find("tulajdonos\u00e1t") != std::string::npos &&
           text.find("Check the file's owner and permissions") != std::string::npos;
  });
  fs::permissions(catalog(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(refused) << "the open went on, or its error does not name the file and the fix";
  EXPECT_TRUE(set_aside_files().empty());
  EXPECT_EQ(read_text(catalog()), bytes);
  // Readable again, it opens with every note.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(vault_dir().c_str(), 0, 0), 0);
  }
  VaultManager vault = open_vault();
  EXPECT_EQ(catalog_recovery(vault), nullptr);
  EXPECT_EQ(titles(vault).size(), static_cast<std::size_t>(kNoteCount));
}

// Pages inside the tables zeroed, the header and the schema intact: the open's check finds them,
// sets the file aside and recovers what reads, and the notes answer instead of "malformed".
TEST_F(CatalogChecksTest, PagesThatNoLongerReadAreFoundAtOpenAndRecovered) {
  struct Case {
    const char* label;
    std::size_t random_pages;  // 0: the notes table's root page
  };
  for (const Case& damage : {Case{"the notes table's root page", 0}, Case{"5 random pages", 5},
                             Case{"20 random pages", 20}}) {
    SCOPED_TRACE(damage.label);
    fs::remove_all(vault_dir());
    vault_with_notes();
    const Geometry shape = geometry();
    ASSERT_GT(shape.notes_root, 1);
    ASSERT_GT(shape.page_count, 40);
    const std::vector<std::int64_t> pages =
        damage.random_pages == 0 ? std::vector<std::int64_t>{shape.notes_root}
                                 : random_pages(shape.page_count, damage.random_pages);
    for (std::int64_t page : pages) zero_page(page, shape.page_size);
    const std::string damaged = read_text(catalog());

    VaultManager vault = open_vault();
    const CatalogRecovery* recovery = catalog_recovery(vault);
    ASSERT_NE(recovery, nullptr);
    EXPECT_EQ(recovery->damage, CatalogDamage::damaged);
    EXPECT_TRUE(recovery->finished);
    ASSERT_EQ(set_aside_files(), std::vector<fs::path>{recovery->set_aside});
    EXPECT_EQ(read_text(recovery->set_aside), damaged);
    auto notes = list_notes(vault);
    ASSERT_TRUE(notes) << notes.error();
    EXPECT_LE(notes->size(), static_cast<std::size_t>(kNoteCount));
    ASSERT_TRUE(create_note(vault, {.title = "after"}));
    // The notice says so, and it is there for the page to show.
    EXPECT_TRUE(notice_of(vault, CatalogDamage::damaged));
  }
}

// SQLite reports damage on the running catalog (here a page zeroed under the open vault): the
// read is an error, never a shorter list; the notice says the next start recovers it, and the
// next open does, even where its own check would find nothing more.
TEST_F(CatalogChecksTest, DamageReportedWhileRunningIsRecoveredAtTheNextOpen) {
  vault_with_notes();
  // Without the stamp of the clean close the open checks every page itself, so no background
  // check is there to find the damage before SQLite reports it.
  ASSERT_TRUE(fs::remove(vault_dir() / "catalog.db.clean"));
  {
    VaultManager vault = open_vault();
    exec(vault, "PRAGMA wal_checkpoint(TRUNCATE)");
    const Geometry shape = geometry();
    zero_page(shape.notes_root, shape.page_size);
    {
      // Another connection's write: the vault's connection drops the pages it holds.
      auto other = db::Connection::open(catalog());
      ASSERT_TRUE(other);
      ASSERT_TRUE(other->execute_batch("CREATE TABLE IF NOT EXISTS touched (x)"));
    }
    auto notes = list_notes(vault);
    ASSERT_FALSE(notes) << notes->size() << " notes";
    EXPECT_NE(notes.error().to_string().find("malformed"), std::string::npos) << notes.error();
    const std::optional<CatalogRecovery> pending = notice_of(vault, CatalogDamage::check_pending);
    ASSERT_TRUE(pending);
    EXPECT_NE(pending->reason.find("malformed"), std::string::npos) << pending->reason;
    EXPECT_NE(catalog_recovery_message(*pending).find("at the next start"), std::string::npos);
    EXPECT_TRUE(fs::exists(vault_dir() / "catalog.db.check"));
  }
  VaultManager vault = open_vault();
  const CatalogRecovery* recovery = catalog_recovery(vault);
  ASSERT_NE(recovery, nullptr);
  EXPECT_NE(recovery->reason.find("while the service ran"), std::string::npos) << recovery->reason;
  EXPECT_FALSE(fs::exists(vault_dir() / "catalog.db.check"));
  EXPECT_FALSE(notice_of(vault, CatalogDamage::check_pending));
  EXPECT_TRUE(list_notes(vault));
}

// The mark alone (the damage SQLite saw was on a page its check does not reach) is enough: the
// catalog is set aside and every note that reads comes back.
TEST_F(CatalogChecksTest, AMarkedCatalogIsRecoveredEvenWhenItsCheckPasses) {
  vault_with_notes();
  ASSERT_TRUE(base::write_file(vault_dir() / "catalog.db.check",
                               R"({"reason": "database disk image is malformed"})"));
  VaultManager vault = open_vault();
  const CatalogRecovery* recovery = catalog_recovery(vault);
  ASSERT_NE(recovery, nullptr);
  EXPECT_EQ(set_aside_files().size(), 1u);
  EXPECT_EQ(titles(vault).size(), static_cast<std::size_t>(kNoteCount));
}

// A catalog as the last clean close left it is not read page by page at the next open, nor at an
// open beside one that holds it: the open answers after the cheap check, and the stamp of the
// clean close is gone while the vault runs (a stop that skips the close leaves none) and back
// after the last close.
TEST_F(CatalogChecksTest, AnOpenAfterACleanCloseDoesNotCheckEveryPage) {
  vault_with_notes();
  const fs::path stamp = vault_dir() / "catalog.db.clean";
  ASSERT_TRUE(fs::exists(stamp));
  const std::uint64_t full_checks = catalog_full_checks_at_open();
  {
    VaultManager vault = open_vault();
    EXPECT_EQ(catalog_full_checks_at_open(), full_checks);
    EXPECT_EQ(catalog_recovery(vault), nullptr);
    EXPECT_FALSE(fs::exists(stamp));
    EXPECT_EQ(titles(vault).size(), static_cast<std::size_t>(kNoteCount));
    {
      // A second open while the first holds the catalog (a search run as its own process):
      // the first one's check covers it, and its close is not the last.
      auto second = VaultManager::open(vault_dir());
      ASSERT_TRUE(second) << second.error();
      EXPECT_EQ(catalog_full_checks_at_open(), full_checks);
      EXPECT_EQ(titles(*second).size(), static_cast<std::size_t>(kNoteCount));
    }
    EXPECT_FALSE(fs::exists(stamp));
  }
  EXPECT_TRUE(fs::exists(stamp));
}

// The last close after a run that wrote nothing (a search run as its own process) puts back the
// very stamp the first open found, without writing and syncing another; after a run that wrote,
// a new stamp says what the file is now. Either way the next open needs only the cheap check and
// no stamp is left aside.
TEST_F(CatalogChecksTest, TheLastCloseWritesANewStampOnlyAfterAWrite) {
  struct Case {
    const char* label;
    bool writes;
  };
  for (const Case& test : {Case{"a run that only reads", false}, Case{"a run that writes", true}}) {
    SCOPED_TRACE(test.label);
    fs::remove_all(vault_dir());
    vault_with_notes();
    const fs::path stamp = vault_dir() / "catalog.db.clean";
    const std::string stamped = read_text(stamp);
    // Held open, the first stamp's file keeps its inode number from being given to another.
    base::UniqueFd first = base::sys::open(stamp, O_RDONLY | O_CLOEXEC).value();
    {
      VaultManager vault = open_vault();
      EXPECT_EQ(titles(vault).size(), static_cast<std::size_t>(kNoteCount));
      if (test.writes) {
        ASSERT_TRUE(create_note(vault, {.title = "written"}));
      }
    }
    struct stat held {};
    struct stat now {};
    ASSERT_EQ(::fstat(first.get(), &held), 0);
    ASSERT_EQ(::stat(stamp.c_str(), &now), 0);
    const bool same_file = held.st_nlink == 1 && held.st_ino == now.st_ino;
    EXPECT_EQ(same_file, !test.writes);
    EXPECT_EQ(read_text(stamp) == stamped, !test.writes);
    EXPECT_FALSE(fs::exists(vault_dir() / "catalog.db.clean.held"));
    const std::uint64_t full_checks = catalog_full_checks_at_open();
    VaultManager vault = open_vault();
    EXPECT_EQ(catalog_full_checks_at_open(), full_checks);
    EXPECT_EQ(catalog_recovery(vault), nullptr);
  }
}

// Where the catalog may have changed since it was last known whole, the open checks every page
// and recovers the damage it finds, even damage the file's size and times do not show.
TEST_F(CatalogChecksTest, AnOpenWithAReasonToDoubtTheCatalogChecksEveryPage) {
  enum class Reason { unclean_stop, changed_since_close, marked };
  struct Case {
    const char* label;
    Reason reason;
  };
  for (const Case& test :
       {Case{"the last run stopped without closing", Reason::unclean_stop},
        Case{"the file changed after the clean close", Reason::changed_since_close},
        Case{"SQLite reported damage while running", Reason::marked}}) {
    SCOPED_TRACE(test.label);
    fs::remove_all(vault_dir());
    vault_with_notes();
    const struct timespec modified = modified_time();
    const Geometry shape = geometry();
    ASSERT_GT(shape.notes_root, 1);
    if (test.reason == Reason::unclean_stop) {
      // A process that opens the vault and ends without any destructor running.
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        auto opened = VaultManager::open(vault_dir());
        ::_exit(opened ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    if (test.reason == Reason::changed_since_close) {
      zero_page(shape.notes_root, shape.page_size);
    } else {
      zero_page_unseen(shape.notes_root, shape.page_size, modified);
    }
    if (test.reason == Reason::marked) {
      ASSERT_TRUE(base::write_file(vault_dir() / "catalog.db.check",
                                   R"({"reason": "database disk image is malformed"})"));
    }
    VaultManager vault = open_vault();
    const CatalogRecovery* recovery = catalog_recovery(vault);
    ASSERT_NE(recovery, nullptr);
    EXPECT_EQ(recovery->damage, CatalogDamage::damaged);
    EXPECT_TRUE(recovery->finished);
    EXPECT_EQ(set_aside_files().size(), 1u);
    EXPECT_TRUE(list_notes(vault));
    EXPECT_TRUE(notice_of(vault, CatalogDamage::damaged));
  }
}

// Damage made after a clean close that leaves the file's size, times and header as they were:
// the open's cheap check passes, and the page check it leaves to the background finds it, says
// so in the notice, and marks the catalog, so that the next open recovers it.
TEST_F(CatalogChecksTest, DamageTheCleanCloseStampDoesNotShowIsFoundInTheBackground) {
  vault_with_notes();
  const struct timespec modified = modified_time();
  const Geometry shape = geometry();
  zero_page_unseen(shape.notes_root, shape.page_size, modified);
  {
    const std::uint64_t full_checks = catalog_full_checks_at_open();
    VaultManager vault = open_vault();
    EXPECT_EQ(catalog_full_checks_at_open(), full_checks);
    ASSERT_EQ(catalog_recovery(vault), nullptr);
    std::optional<CatalogRecovery> pending;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!(pending = notice_of(vault, CatalogDamage::check_pending)) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(pending) << "the background check reported nothing within 60 s";
    EXPECT_NE(catalog_recovery_message(*pending).find("at the next start"), std::string::npos);
    EXPECT_TRUE(fs::exists(vault_dir() / "catalog.db.check"));
  }
  EXPECT_FALSE(fs::exists(vault_dir() / "catalog.db.clean"));
  VaultManager vault = open_vault();
  const CatalogRecovery* recovery = catalog_recovery(vault);
  ASSERT_NE(recovery, nullptr);
  EXPECT_TRUE(recovery->finished);
  EXPECT_TRUE(list_notes(vault));
  EXPECT_TRUE(notice_of(vault, CatalogDamage::damaged));
}

// The recovery's notice is written beside the catalog: every later open shows it, until it is
// dismissed; the dismissal removes the notice only, never the set-aside copy.
TEST_F(CatalogChecksTest, TheRecoveryNoticeStaysUntilDismissed) {
  vault_with_notes();
  zero_page(geometry().notes_root, geometry().page_size);
  CatalogRecovery recovered;
  {
    VaultManager first = open_vault();
    ASSERT_NE(catalog_recovery(first), nullptr);
    recovered = *catalog_recovery(first);
  }
  const fs::path copy = recovered.set_aside;
  for (int start = 0; start < 2; ++start) {
    VaultManager again = open_vault();
    EXPECT_EQ(catalog_recovery(again), nullptr);  // this open recovered nothing
    const std::optional<CatalogRecovery> notice = notice_of(again, CatalogDamage::damaged);
    ASSERT_TRUE(notice) << "start " << start;
    EXPECT_EQ(notice->set_aside, copy);
    EXPECT_TRUE(notice->finished);
    // What came back, as the recovering open counted it.
    EXPECT_EQ(notice->rows_recovered, recovered.rows_recovered);
    EXPECT_EQ(notice->rows_found, recovered.rows_found);
    EXPECT_EQ(notice->tables_unreadable, recovered.tables_unreadable);
    EXPECT_NE(catalog_recovery_message(*notice).find(copy.string()), std::string::npos);
  }
  {
    VaultManager vault = open_vault();
    EXPECT_EQ(dismiss_catalog_notice(vault).value_or(false), true);
    EXPECT_TRUE(catalog_notices(vault).empty());
    EXPECT_EQ(dismiss_catalog_notice(vault).value_or(true), false);
  }
  VaultManager vault = open_vault();
  EXPECT_TRUE(catalog_notices(vault).empty());
  EXPECT_TRUE(fs::exists(copy));
}

// A catalog deleted beside the vault's keys: no new vault in its place. The open goes on without
// a catalog, every use of it says the catalog is missing, and a new, empty one is made only when
// asked for.
TEST_F(CatalogChecksTest, ADeletedCatalogIsMissingDataUntilANewOneIsAskedFor) {
  {
    VaultManager vault = open_vault();
    ASSERT_TRUE(vault.init("correct horse"));
    ASSERT_TRUE(create_note(vault, {.title = "before"}));
  }
  for (std::string_view suffix : {"", "-wal", "-shm"})
    fs::remove(catalog().string() + std::string(suffix));

  for (int start = 0; start < 2; ++start) {
    VaultManager vault = open_vault();
    EXPECT_FALSE(fs::exists(catalog()));
    const std::optional<CatalogRecovery> missing = notice_of(vault, CatalogDamage::missing);
    ASSERT_TRUE(missing);
    const std::string message = catalog_recovery_message(*missing);
    EXPECT_NE(message.find(catalog().string()), std::string::npos) << message;
    EXPECT_NE(message.find("start with an empty catalog"), std::string::npos) << message;
    auto notes = list_notes(vault);
    ASSERT_FALSE(notes);
    EXPECT_TRUE(base::is_store_unavailable(notes.error())) << notes.error();
    EXPECT_NE(notes.error().to_string().find("is missing"), std::string::npos) << notes.error();
  }

  VaultManager vault = open_vault();
  ASSERT_TRUE(vault.create_empty_catalog());
  EXPECT_TRUE(fs::exists(catalog()));
  EXPECT_FALSE(notice_of(vault, CatalogDamage::missing));
  EXPECT_EQ(titles(vault), std::vector<std::string>{});
  ASSERT_TRUE(create_note(vault, {.title = "after"}));
  auto again = vault.create_empty_catalog();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), base::ErrorKind::conflict);
  EXPECT_EQ(titles(vault), std::vector<std::string>{"after"});
}

// The user puts a backup back while the service runs without a catalog: the request for an
// empty one is refused rather than opening the backup under the running modules.
TEST_F(CatalogChecksTest, ACatalogPutBackMeanwhileIsNotReplacedByAnEmptyOne) {
  {
    VaultManager vault = open_vault();
    ASSERT_TRUE(vault.init("correct horse"));
    ASSERT_TRUE(create_note(vault, {.title = "kept"}));
    exec(vault, "PRAGMA wal_checkpoint(TRUNCATE)");
  }
  const fs::path backup = dir() / "backup.db";
  fs::rename(catalog(), backup);
  fs::remove(catalog().string() + "-wal");
  fs::remove(catalog().string() + "-shm");
  VaultManager vault = open_vault();
  ASSERT_TRUE(notice_of(vault, CatalogDamage::missing));
  fs::copy_file(backup, catalog());
  auto created = vault.create_empty_catalog();
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().kind(), base::ErrorKind::conflict);
  EXPECT_NE(created.error().message().find("restart the service"), std::string::npos);
  VaultManager restarted = open_vault();
  EXPECT_EQ(titles(restarted), std::vector<std::string>{"kept"});
}

// "vault-meta.json" gone beside the secrets its data key sealed: no new set-up over them.
TEST_F(CatalogChecksTest, NoNewVaultOverSecretsWhoseKeyFileIsMissing) {
  VaultManager vault = open_vault();
  ASSERT_TRUE(vault.init("correct horse"));
  ASSERT_TRUE(put_secret(vault, "bank", "password", "s3cret"));
  fs::remove(vault_dir() / "vault-meta.json");
  vault.lock();
  auto again = vault.init("another password");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), base::ErrorKind::conflict);
  const std::string text = again.error().to_string();
  EXPECT_NE(text.find("1 titok"), std::string::npos) << text;
  EXPECT_NE(text.find((vault_dir() / "vault-meta.json").string()), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(vault_dir() / "vault-meta.json"));
  EXPECT_FALSE(vault.missing_key_file_notice());  // this open had its key file

  // The next start says so before anyone tries a set-up.
  VaultManager again_opened = open_vault();
  const std::optional<std::string> notice = again_opened.missing_key_file_notice();
  ASSERT_TRUE(notice);
  EXPECT_NE(notice->find("1 secrets, 0 sealed containers"), std::string::npos) << *notice;
}

// A damaged "vault-meta.json" is named as damaged, never as a vault not set up yet, and it is
// never written over.
TEST_F(CatalogChecksTest, ADamagedKeyFileIsNamedAsDamaged) {
  VaultManager vault = open_vault();
  ASSERT_TRUE(vault.init("correct horse"));
  vault.lock();
  const fs::path meta = vault_dir() / "vault-meta.json";
  const std::string damaged = "\xff\xfe garbage \x80";
  ASSERT_TRUE(base::write_file(meta, damaged));
  auto unlocked = vault.unlock_with_password("correct horse");
  ASSERT_FALSE(unlocked);
  const std::string text = unlocked.error().to_string();
  EXPECT_EQ(text.find("not initialized"), std::string::npos) << text;
  EXPECT_NE(text.find("is damaged"), std::string::npos) << text;
  EXPECT_NE(text.find(meta.string()), std::string::npos) << text;
  EXPECT_FALSE(vault.init("another password"));
  EXPECT_EQ(read_text(meta), damaged);
}

}  // namespace
}  // namespace varmello::vault
