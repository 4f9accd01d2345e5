// "Back up now" against a real vault: the backup holds every commit, those still in the log
// included, is written whole or not at all, and says plainly why it cannot be made.

#include "vault/catalog_backup.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/disk_full.h"
#include "base/file_io.h"
#include "base/file_lock.h"
#include "base/json.h"
#include "base/small_disk_test_support.h"
#include "vault/audit_chain.h"
#include "vault/db/sqlite.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

// Every test opens a vault, points it at a backup folder and calls the public functions on it. The
// helpers check results with gtest's ASSERT macros, which leave only the helper they stand in, so
// a test goes on after a failure inside one.
class CatalogBackupTest : public testing::VaultTest {
 protected:
  // Lies beside the vault folder, not in it, since set_catalog_backup_folder refuses a folder
  // within the vault. The path alone creates nothing: choose_folder makes the folder.
  fs::path backups() const { return dir() / "backups"; }

  // Adds `count` rows to audit_chain. The names start again at "row0" on each call, so the tests
  // compare row counts, not names.
  static void append_entries(VaultManager& vault, int count) {
    base::json::Value detail;
    ASSERT_TRUE(base::json::Value::parse("{}", detail));
    for (int k = 0; k < count; ++k) {
      auto appended =
          append_audit_chain_entry(vault, "test", "write", "row" + std::to_string(k), detail);
      ASSERT_TRUE(appended) << appended.error();
    }
  }
  // The folder is created first because the setter refuses one that does not exist. An error in
  // creating it is ignored here and shows up as a refusal by the setter.
  void choose_folder(VaultManager& vault, const fs::path& folder) {
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    auto set = set_catalog_backup_folder(vault, folder.string());
    ASSERT_TRUE(set) << set.error();
    ASSERT_EQ(set->folder, folder.string());
  }
  // The rows of the backup's catalog, read from a copy of that file alone.
  std::int64_t entries_in(const fs::path& backup) {
    // A fresh name for each read ("alone-1.db", then "alone-2.db"), as copy_file fails on an
    // existing target. Opening the copy keeps files that SQLite may put beside a database out of
    // the backup, whose exact contents the tests list.
    const fs::path alone = dir() / ("alone-" + std::to_string(++reads_) + ".db");
    std::error_code error;
    fs::copy_file(backup / kCatalogDbFileName, alone, error);
    EXPECT_FALSE(error) << error.message();
    auto connection = db::Connection::open(alone);
    EXPECT_TRUE(connection) << connection.error();
    // EXPECT does not end the function, so this return keeps the lines below from using a
    // connection that was not made; -1 can match no row count.
    if (!connection) return -1;
    auto count = connection->query_int64("SELECT COUNT(*) FROM audit_chain");
    EXPECT_TRUE(count) << count.error();
    auto check = connection->query_text("PRAGMA integrity_check");
    // SQLite answers "ok" for a sound database; a failed query becomes an empty text and fails the
    // comparison too.
    EXPECT_EQ(check.value_or(""), "ok");
    return count.value_or(-1);
  }
  // Names starting with a dot are listed as well, so a temporary folder left behind would show. A
  // folder that cannot be read gives an empty list.
  static std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      names.push_back(entry.path().filename().string());
    }
    // A directory is read in no particular order; sorting lets the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  int reads_ = 0;
};

TEST_F(CatalogBackupTest, TheBackupHoldsTheCommitsStillInTheLogAndTheWrappedKey) {
  VaultManager vault = open_vault();
  ASSERT_TRUE(base::write_file(vault_dir() / kVaultMetaFileName, "{\"version\":2}"));
  choose_folder(vault, backups());
  // Counted before the appends, so the sums below hold whatever rows the vault has already.
  const std::int64_t before =
      testing::VaultTest::query_int(vault, "SELECT COUNT(*) FROM audit_chain");
  append_entries(vault, 300);
  // The rows are in the log only: a copy of "catalog.db" alone would lack them.
  fs::path wal = vault_dir() / kCatalogDbFileName;
  // `+=` extends the file name to "catalog.db-wal"; `/` would name a child of the file.
  wal += "-wal";
  ASSERT_GT(fs::file_size(wal), 0u);

  auto backup = back_up_catalog_now(vault);
  ASSERT_TRUE(backup) << backup.error();
  const fs::path made(backup->path);
  EXPECT_EQ(made.parent_path(), backups());
  // The stamp is the vault's time in UTC: 1700000000 seconds after the epoch is 2023-11-14
  // 22:13:20.
  EXPECT_EQ(made.filename().string(), "quendrial-backup-20231114-221320");
  EXPECT_EQ(backup->created_at_ms, testing::kStartMs);
  // The size is that of the catalog alone; the key file beside it is not counted.
  EXPECT_EQ(backup->size_bytes, fs::file_size(made / kCatalogDbFileName));
  // The exact list also shows that the lock file ".writing" was removed before the folder got its
  // final name.
  EXPECT_EQ(names_in(made), (std::vector<std::string>{"catalog.db", "vault-meta.json"}));
  EXPECT_EQ(read_text(made / kVaultMetaFileName), "{\"version\":2}");
  EXPECT_EQ(fs::status(made / kCatalogDbFileName).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(entries_in(made), before + 300);
  // Nothing but the backup is left in the folder.
  EXPECT_EQ(names_in(backups()), (std::vector<std::string>{made.filename().string()}));

  // A second one in the same second gets a name of its own and the rows written since.
  append_entries(vault, 5);
  // free_backup_name finds the plain name taken on its first attempt and appends the attempt's
  // number on the second, hence "-2".
  auto second = back_up_catalog_now(vault);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(fs::path(second->path).filename().string(), "quendrial-backup-20231114-221320-2");
  EXPECT_EQ(entries_in(second->path), before + 305);
  EXPECT_EQ(entries_in(made), before + 300);

  auto status = catalog_backup_status(vault);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(status->folder, backups().string());
  // The slot is given back when back_up_catalog_now returns, while the last backup stays in the
  // process's memory.
  EXPECT_FALSE(status->running);
  ASSERT_TRUE(status->last);
  EXPECT_EQ(status->last->path, second->path);
}

// A key file that is not found is the one read error write_backup_files accepts; another kind
// would fail the backup.
TEST_F(CatalogBackupTest, AVaultWithoutKeysIsBackedUpWithoutThem) {
  VaultManager vault = open_vault();
  choose_folder(vault, backups());
  auto backup = back_up_catalog_now(vault);
  ASSERT_TRUE(backup) << backup.error();
  EXPECT_EQ(names_in(backup->path), (std::vector<std::string>{"catalog.db"}));
}

TEST_F(CatalogBackupTest, TheFolderIsCheckedWhenItIsChosen) {
  VaultManager vault = open_vault();
  ASSERT_TRUE(base::write_file(dir() / "a-file", "x"));
  // The setter checks for a NUL byte first, then for a full path, then the folder itself, and last
  // whether it lies in the vault. The NUL case therefore gets its own message, although the part
  // before the NUL names a folder that does not exist yet.
  const struct {
    const char* label;
    std::string folder;
    base::ErrorKind kind;
    std::string message;
  } cases[] = {
      {"relative", "backups", base::ErrorKind::invalid_input,
       std::string(kBackupFolderNotAbsoluteMessage)},
      {"missing", (dir() / "nowhere").string(), base::ErrorKind::not_found,
       std::string(kBackupFolderMissingMessage) + ": " + (dir() / "nowhere").string()},
      {"a file", (dir() / "a-file").string(), base::ErrorKind::invalid_input,
       std::string(kBackupFolderNotFolderMessage) + ": " + (dir() / "a-file").string()},
      {"a NUL byte", (dir() / "backups").string() + std::string(1, '\0') + "x",
       base::ErrorKind::invalid_input, std::string(kBackupFolderNulMessage)},
      {"the vault folder", vault_dir().string(), base::ErrorKind::invalid_input,
       std::string(kBackupFolderInsideVaultMessage)},
      {"inside the vault folder, by a detour", (dir() / "vault" / ".." / "vault").string(),
       base::ErrorKind::invalid_input, std::string(kBackupFolderInsideVaultMessage)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto set = set_catalog_backup_folder(vault, c.folder);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().kind(), c.kind);
    EXPECT_EQ(set.error().message(), c.message);
  }
  // None of them was kept; white space alone clears the setting.
  EXPECT_FALSE(fs::exists(vault_dir() / kCatalogBackupSettingsFileName));
  // A folder is set first so that clearing has something to remove.
  choose_folder(vault, backups());
  auto cleared = set_catalog_backup_folder(vault, "  ");
  ASSERT_TRUE(cleared) << cleared.error();
  EXPECT_FALSE(cleared->folder);
  auto refused = back_up_catalog_now(vault);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), kBackupFolderNotSetMessage);
}

TEST_F(CatalogBackupTest, AFolderGoneSinceItWasChosenIsNamed) {
  VaultManager vault = open_vault();
  choose_folder(vault, backups());
  // fs::remove takes an empty folder only, which this one is, as no backup was made. The setting
  // still names it, so the refusal comes from the check each backup repeats.
  fs::remove(backups());
  auto refused = back_up_catalog_now(vault);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), base::ErrorKind::not_found);
  EXPECT_EQ(refused.error().message(),
            std::string(kBackupFolderMissingMessage) + ": " + backups().string());
}

TEST_F(CatalogBackupTest, AFolderThatTakesNoFilesIsRefused) {
  VaultManager vault = open_vault();
  choose_folder(vault, backups());
  // A read-only file system refuses even root; a folder without write permission does for others.
  const bool mounted =
      ::geteuid() == 0 && ::mount("tmpfs", backups().c_str(), "tmpfs", MS_RDONLY, "size=1m") == 0;
  // A destructor unmounts even when an ASSERT leaves the test early, so the mount does not outlive
  // it.
  struct Unmount {
    bool mounted;
    fs::path folder;
    ~Unmount() {
      if (mounted) ::umount2(folder.c_str(), MNT_DETACH);
    }
  } unmount{mounted, backups()};
  // Read and search rights remain, so the folder can still be examined and only the test for
  // writing fails.
  if (!mounted) fs::permissions(backups(), fs::perms::owner_read | fs::perms::owner_exec);
  auto refused = back_up_catalog_now(vault);
  // Restored before the assertions, so an early exit does not leave a folder that cannot be
  // emptied.
  if (!mounted) fs::permissions(backups(), fs::perms::owner_all);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), base::ErrorKind::permission);
  EXPECT_TRUE(refused.error().message().starts_with(std::string(kBackupFolderNotWritableMessage) +
                                                    ": " + backups().string()))
      << refused.error();
}

TEST_F(CatalogBackupTest, AFullDiskSaysSoAndLeavesNothingBehind) {
  VaultManager vault = open_vault();
  // Mounted before the folder is chosen, so the backup is written to the 1 MiB disk.
  auto disk = base::testing::SmallDisk::mount(backups(), 1 << 20);
  if (!disk) GTEST_SKIP() << "cannot mount a small file system here";
  choose_folder(vault, backups());
  // More than the small disk holds.
  exec(vault, "CREATE TABLE filler (bytes BLOB)");
  // 400 rows of 8192 bytes make 3,276,800 bytes, about three times what the disk can hold.
  exec(vault,
       "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 400) "
       "INSERT INTO filler SELECT randomblob(8192) FROM n");
  auto refused = back_up_catalog_now(vault);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(base::is_disk_full(refused.error())) << refused.error();
  // The failed backup deletes its own temporary folder before it returns the error.
  EXPECT_EQ(names_in(backups()), std::vector<std::string>{});
  // The slot is free again, and the vault goes on.
  auto status = catalog_backup_status(vault);
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->running);
  append_entries(vault, 1);
}

// One backup of a vault at a time: a second while the first waits for the database is refused
// at once, and the first goes on to the end.
TEST_F(CatalogBackupTest, ASecondBackupWhileOneRunsIsRefused) {
  VaultManager vault = open_vault();
  choose_folder(vault, backups());
  append_entries(vault, 3);
  std::optional<base::Result<CatalogBackupDto>> first;
  std::thread runner;
  {
    // With the database lock held here, the first backup takes its slot and then waits at the
    // start of the copy, which keeps it running for as long as the test needs.
    auto held = vault.lock_database(DatabaseUser::vault_core);
    ASSERT_TRUE(held);
    // The clone shares the slot with `vault` because slots are kept by vault folder, not by
    // object.
    runner = std::thread(
        [&first, copy = vault.clone()]() mutable { first.emplace(back_up_catalog_now(copy)); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool running = false;
    while (!running && std::chrono::steady_clock::now() < deadline) {
      // Reading the status takes no database lock, so it can be called while this thread holds it.
      auto status = catalog_backup_status(vault);
      running = status && status->running.has_value();
      if (!running) std::this_thread::yield();
    }
    ASSERT_TRUE(running);
    // The refusal comes from the slot, before the database lock is asked for, so this call cannot
    // wait on the lock held above.
    auto second = back_up_catalog_now(vault);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().kind(), base::ErrorKind::conflict);
    EXPECT_EQ(second.error().message(), kBackupAlreadyRunningMessage);
  }
  // Joined after the block has released the lock; inside it, the first backup would wait for the
  // lock and the join for the backup.
  runner.join();
  ASSERT_TRUE(first && *first) << (first ? first->error().to_string() : "no result");
  EXPECT_EQ(entries_in((*first)->path), 3);
}

// A backup killed mid-way leaves its temporary folder; the next backup removes it once it has
// lain untouched a while and its writer is gone, and leaves one whose writer still holds it.
TEST_F(CatalogBackupTest, TheNextBackupRemovesWhatAKilledOneLeft) {
  VaultManager vault = open_vault();
  choose_folder(vault, backups());
  // Two hours is well past the ten minutes after which a temporary folder counts as abandoned.
  const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(2);
  auto leftover = [&](const std::string& name) {
    const fs::path folder = backups() / name;
    fs::create_directories(folder);
    EXPECT_TRUE(base::write_file(folder / "catalog.db", std::string(4096, 'x')));
    EXPECT_TRUE(base::write_file(folder / ".writing", ""));
    // Set last, because creating files in the folder renews its time.
    fs::last_write_time(folder, long_ago);
    return folder;
  };
  const fs::path abandoned = leftover(".quendrial-backup-20231114-000000.0011223344556677.partial");
  const fs::path held = leftover(".quendrial-backup-20231114-000001.8899aabbccddeeff.partial");
  auto writer = base::FileLock::try_lock(held / ".writing");
  ASSERT_TRUE(writer) << writer.error();
  // Aged again after locking, so that the held lock and not a recent time is what spares this
  // folder.
  fs::last_write_time(held, long_ago);
  // Nobody holds this one's lock; its age alone keeps it.
  const fs::path recent = leftover(".quendrial-backup-20231114-000002.0123456789abcdef.partial");
  fs::last_write_time(recent, fs::file_time_type::clock::now());
  // Old and unlocked like the abandoned one, but without the backup prefix, so the ".partial"
  // ending alone does not get it removed.
  const fs::path users = leftover("my-own.partial");

  auto backup = back_up_catalog_now(vault);
  ASSERT_TRUE(backup) << backup.error();
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(fs::exists(recent));
  EXPECT_TRUE(fs::exists(users));
  EXPECT_FALSE(fs::exists(fs::path(backup->path) / ".writing"));
}

}  // namespace
}  // namespace varmello::vault
