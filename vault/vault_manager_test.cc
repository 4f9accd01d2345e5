#include "vault/vault_manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "base/disk_full.h"
#include "vault/catalog_recovery.h"
#include "vault/db/sqlite.h"
#include "vault/schema/schema.h"
#include "vault/vault_test_support.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

class VaultManagerTest : public testing::VaultTest {};

TEST_F(VaultManagerTest, OpenCreatesMissingParentsAndStartsLockedAndUninitialised) {
  const fs::path deep = dir() / "a" / "b" / "vault";
  auto vault = VaultManager::open(deep);
  ASSERT_TRUE(vault.has_value()) << vault.error();
  EXPECT_TRUE(fs::exists(deep / "catalog.db"));
  EXPECT_FALSE(vault->is_unlocked());
  EXPECT_FALSE(vault->is_initialized());
  EXPECT_EQ(vault->schema_version().value(), 2u);
  EXPECT_EQ(vault->current_dek().error().message(), kVaultLockedMessage);
}

mode_t permission_bits(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// The folder and the database hold the user's data: owner-only, for a new vault and for one an
// earlier version left readable by others.
TEST_F(VaultManagerTest, VaultFolderAndDatabaseAreOwnerOnly) {
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "existing vault" : "new vault");
    fs::remove_all(vault_dir());
    if (existing) {
      fs::create_directories(vault_dir());
      ASSERT_TRUE(VaultManager::open(vault_dir()).has_value());
      fs::permissions(vault_dir() / "catalog.db", fs::perms(0644));
      fs::permissions(vault_dir(), fs::perms(0755));
    }
    auto vault = VaultManager::open(vault_dir());
    ASSERT_TRUE(vault.has_value()) << vault.error();
    EXPECT_EQ(vault->schema_version().value(), 2u);
    EXPECT_EQ(permission_bits(vault_dir()), 0700u);
    for (const char* name : {"catalog.db", "catalog.db-wal", "catalog.db-shm"}) {
      EXPECT_EQ(permission_bits(vault_dir() / name), 0600u) << name;
    }
  }
}

TEST_F(VaultManagerTest, OpenRefusesAFileWhereTheDirectoryShouldBe) {
  const fs::path file = dir() / "not-a-dir";
  ASSERT_TRUE(base::write_file(file, "x"));
  auto vault = VaultManager::open(file);
  ASSERT_FALSE(vault.has_value());
  EXPECT_EQ(vault.error().message(), "Failed to create vault dir " + file.string());
  EXPECT_NE(vault.error().cause(), nullptr);
}

// A damaged catalog must not refuse every start: it is set aside, unchanged, and a fresh one
// takes its place (vault/notes/notes_recovery_test.cc shows its rows coming back).
TEST_F(VaultManagerTest, OpenSetsAFileThatIsNotADatabaseAside) {
  fs::create_directories(vault_dir());
  ASSERT_TRUE(base::write_file(vault_dir() / "catalog.db", std::string(4096, 'x')));
  auto vault = VaultManager::open(vault_dir());
  ASSERT_TRUE(vault.has_value()) << vault.error();
  const CatalogRecovery* recovery = catalog_recovery(*vault);
  ASSERT_NE(recovery, nullptr);
  EXPECT_EQ(recovery->set_aside.parent_path(), vault_dir());
  EXPECT_TRUE(recovery->set_aside.filename().string().starts_with("catalog.db.corrupt-"));
  EXPECT_EQ(read_text(recovery->set_aside), std::string(4096, 'x'));
  EXPECT_TRUE(vault->schema_version());
}

// A catalog whose header is sound but whose schema page is garbage: SQLite's own reading finds
// it malformed, and it is set aside the same way, with SQLite's message as the reason.
TEST_F(VaultManagerTest, OpenSetsACatalogWithAMalformedSchemaAside) {
  ASSERT_TRUE(VaultManager::open(vault_dir()).has_value());
  const fs::path catalog = vault_dir() / "catalog.db";
  ASSERT_FALSE(fs::exists(vault_dir() / "catalog.db-wal"));
  {
    const int fd = ::open(catalog.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string garbage(4096 - 100, '\x7f');
    ASSERT_EQ(::pwrite(fd, garbage.data(), garbage.size(), 100),
              static_cast<ssize_t>(garbage.size()));
    ::close(fd);
  }
  const std::string damaged = read_text(catalog);
  {
    auto vault = VaultManager::open(vault_dir());
    ASSERT_TRUE(vault.has_value()) << vault.error();
    const CatalogRecovery* recovery = catalog_recovery(*vault);
    ASSERT_NE(recovery, nullptr);
    EXPECT_EQ(recovery->damage, CatalogDamage::damaged);
    EXPECT_TRUE(recovery->reason.starts_with("catalog.db: ")) << recovery->reason;
    EXPECT_NE(recovery->reason.find("malformed"), std::string::npos) << recovery->reason;
    EXPECT_EQ(read_text(recovery->set_aside), damaged);
    EXPECT_EQ(vault->schema_version().value(), 2u);
  }
  // The fresh catalog opens again without a recovery.
  auto again = VaultManager::open(vault_dir());
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_EQ(catalog_recovery(*again), nullptr);
}

// Stamps the header of the closed database `file` as SQLite writes it at a commit: the number
// of the library that wrote it last (offset 96), valid for the file's change counter (offset 92
// takes the counter at offset 24).
void stamp_writer_version(const fs::path& file, std::uint32_t version) {
  const int fd = ::open(file.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  unsigned char counter[4];
  ASSERT_EQ(::pread(fd, counter, 4, 24), 4);
  const unsigned char stamp[4] = {
      static_cast<unsigned char>(version >> 24), static_cast<unsigned char>(version >> 16),
      static_cast<unsigned char>(version >> 8), static_cast<unsigned char>(version)};
  ASSERT_EQ(::pwrite(fd, counter, 4, 92), 4);
  ASSERT_EQ(::pwrite(fd, stamp, 4, 96), 4);
  ::close(fd);
}

// A catalog that a newer version of the program wrote with a newer SQLite, whose schema holds
// syntax this SQLite does not parse (here an ordered aggregate in a view), reads as "malformed"
// here. It is not damage: setting it aside for a fresh catalog would leave the newer version,
// after a rollback or with a configuration folder copied from another machine, without its
// tables and its level. The open refuses it, saying so, and leaves every byte where it was.
TEST_F(VaultManagerTest, OpenRefusesACatalogANewerSqliteWroteInsteadOfReplacingIt) {
  ASSERT_TRUE(VaultManager::open(vault_dir()).has_value());
  const fs::path catalog = vault_dir() / "catalog.db";
  {
    db::Connection newer = db::Connection::open(catalog).value();
    ASSERT_TRUE(newer.execute_batch(
        "CREATE TABLE talk_reactions (id TEXT PRIMARY KEY, emoji TEXT NOT NULL);"
        "INSERT INTO talk_reactions VALUES ('r1', 'ok');"
        "PRAGMA user_version = 3;"
        "PRAGMA writable_schema = ON;"
        "INSERT INTO sqlite_schema (type, name, tbl_name, rootpage, sql) VALUES ('view', "
        "'reaction_summary', 'reaction_summary', 0, 'CREATE VIEW reaction_summary AS SELECT "
        "group_concat(emoji ORDER BY id) AS emojis FROM talk_reactions');"
        "PRAGMA writable_schema = OFF;"));
  }
  ASSERT_FALSE(fs::exists(vault_dir() / "catalog.db-wal"));
  stamp_writer_version(catalog, 3046000);
  const std::string written = read_text(catalog);

  auto vault = VaultManager::open(vault_dir());
  ASSERT_FALSE(vault.has_value()) << "the newer catalog was replaced";
  const std::string message = vault.error().to_string();
  EXPECT_NE(message.find("newer version"), std::string::npos) << message;
  EXPECT_NE(message.find("3.46.0"), std::string::npos) << message;
  EXPECT_NE(message.find(catalog.string()), std::string::npos) << message;
  EXPECT_EQ(read_text(catalog), written);
  for (const auto& entry : fs::directory_iterator(vault_dir())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("catalog.db.corrupt-"))
        << entry.path();
  }
  // Refused again at the next start, the same way: nothing was noted as set aside.
  auto again = VaultManager::open(vault_dir());
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(read_text(catalog), written);
}

// A newer SQLite's stamp alone changes nothing: a catalog whose schema reads opens as before (and
// a malformed one this SQLite wrote is still set aside, as the test above shows).
TEST_F(VaultManagerTest, ANewerSqliteCatalogWhoseSchemaReadsOpens) {
  ASSERT_TRUE(VaultManager::open(vault_dir()).has_value());
  const fs::path catalog = vault_dir() / "catalog.db";
  {
    db::Connection newer = db::Connection::open(catalog).value();
    ASSERT_TRUE(newer.execute_batch("PRAGMA user_version = 3;"));
  }
  stamp_writer_version(catalog, 3046000);
  auto vault = VaultManager::open(vault_dir());
  ASSERT_TRUE(vault.has_value()) << vault.error();
  EXPECT_EQ(catalog_recovery(*vault), nullptr);
  EXPECT_EQ(vault->schema_version().value(), 3u);
}

TEST_F(VaultManagerTest, AutoLockSettingIsReadFromThePreferenceFile) {
  const std::pair<std::optional<std::string>, std::uint32_t> cases[] = {
      {std::nullopt, 15},
      {R"({"auto_lock_minutes": 5000})", 5000},  // stored values are not clamped at open
      {R"({"auto_lock_minutes": 0, "theme": "dark"})", 0},
      {"{}", 15},
      {R"({"auto_lock_minutes": -3})", 15},
      {R"({"auto_lock_minutes": 4294967296})", 15},
      {R"({"auto_lock_minutes": 5, "auto_lock_minutes": 6})", 15},
      {"not json", 15},
  };
  for (const auto& [content, expected] : cases) {
    SCOPED_TRACE(content.value_or("<no file>"));
    fs::create_directories(vault_dir());
    fs::remove(vault_dir() / "vault-prefs.json");
    if (content) {
      ASSERT_TRUE(base::write_file(vault_dir() / "vault-prefs.json", *content));
    }
    VaultManager vault = open_vault();
    EXPECT_EQ(vault.get_auto_lock_minutes(), expected);
  }
}

TEST_F(VaultManagerTest, IsInitializedFollowsTheMetaFileWhateverItsContent) {
  VaultManager vault = open_vault();
  EXPECT_FALSE(vault.is_initialized());
  ASSERT_TRUE(base::write_file(vault_dir() / "vault-meta.json", "garbage"));
  EXPECT_TRUE(vault.is_initialized());
}

TEST_F(VaultManagerTest, CopiesShareLockStateAndSetting) {
  VaultManager first = open_vault();
  ASSERT_TRUE(first.init("correct horse").has_value());
  VaultManager second = first.clone();
  EXPECT_TRUE(second.is_unlocked());
  first.lock();
  EXPECT_FALSE(second.is_unlocked());

  ASSERT_TRUE(second.unlock_with_password("correct horse"));
  ASSERT_EQ(second.set_auto_lock_minutes(1).value(), 1u);
  clock().advance(std::chrono::minutes(1));
  EXPECT_FALSE(first.is_unlocked());
}

TEST_F(VaultManagerTest, ReopeningStartsLockedEvenIfTheLastRunWasUnlocked) {
  {
    VaultManager vault = open_vault();
    ASSERT_TRUE(vault.init("correct horse").has_value());
    ASSERT_TRUE(vault.is_unlocked());
  }
  VaultManager vault = open_vault();
  EXPECT_TRUE(vault.is_initialized());
  EXPECT_FALSE(vault.is_unlocked());
}

TEST_F(VaultManagerTest, AFailureEscapingTheDatabaseLockPoisonsIt) {
  VaultManager vault = open_vault();
  try {
    DatabaseLock lock = vault.lock_database(DatabaseUser::vault_core).value();
    throw std::runtime_error("statement handling failed half-way");
  } catch (const std::runtime_error&) {
  }
  VaultManager copy = vault.clone();
  EXPECT_EQ(copy.schema_version().error().message(), "Vault DB lock poisoned");
  EXPECT_EQ(copy.lock_database(DatabaseUser::storage_module).error().message(),
            "poisoned lock: another task failed inside");
  // The key slot has its own lock and keeps working.
  EXPECT_FALSE(copy.is_unlocked());
}

TEST_F(VaultManagerTest, ALockReleasedNormallyStaysHealthy) {
  VaultManager vault = open_vault();
  for (int i = 0; i < 3; ++i) {
    auto lock = vault.lock_database(DatabaseUser::storage_module);
    ASSERT_TRUE(lock.has_value()) << lock.error();
  }
  EXPECT_EQ(vault.schema_version().value(), kSchemaVersion);
}

TEST_F(VaultManagerTest, TimeStampsComeFromTheManagersClock) {
  VaultManager vault = open_vault();
  EXPECT_EQ(vault.now_ms(), testing::kStartMs);
  clock().advance(std::chrono::milliseconds(1234));
  EXPECT_EQ(vault.now_ms(), testing::kStartMs + 1234);
  EXPECT_GT(VaultManager::current_unix_ms(), testing::kStartMs);  // the system clock, after 2023
}

// On a small file system the test mounts (as root) and fills: the open of a new vault and of an
// existing one both say the disk is full, not "disk I/O error".
// A full disk: a vault that has no catalog yet cannot be made, and says why; one that has its
// catalog opens for reading (the user's data stays in view), its writes fail as the full disk
// they are, and succeed once there is room again.
TEST_F(VaultManagerTest, OpenOnAFullDiskReadsTheCatalogAndSaysTheDiskIsFullOnWrites) {
  const fs::path disk = dir() / "disk";
  fs::create_directories(disk);
  if (::geteuid() != 0 || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=8m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root and the mount permission)";
  }
  struct Unmount {
    fs::path disk;
    ~Unmount() { ::umount2(disk.c_str(), MNT_DETACH); }
  } unmount{disk};
  {
    auto made = VaultManager::open(disk / "existing");
    ASSERT_TRUE(made) << made.error();
    DatabaseLock lock = made->lock_database(DatabaseUser::vault_core).value();
    ASSERT_TRUE(lock.connection().execute_batch(
        "CREATE TABLE kept (text TEXT); INSERT INTO kept VALUES ('before the disk filled')"));
  }
  {
    auto filler = base::sys::open(disk / "filler", O_WRONLY | O_CREAT, 0600);
    ASSERT_TRUE(filler);
    for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{4096}, std::size_t{1}}) {
      const std::string bytes(chunk, 'f');
      while (base::sys::write_all(filler->get(), bytes)) {
      }
    }
  }
  auto fresh = VaultManager::open(disk / "new");
  ASSERT_FALSE(fresh);
  EXPECT_TRUE(base::is_disk_full(fresh.error())) << fresh.error();
  EXPECT_NE(fresh.error().to_string().find(base::kDiskFullMessage), std::string::npos)
      << fresh.error();

  auto existing = VaultManager::open(disk / "existing");
  ASSERT_TRUE(existing) << existing.error();
  EXPECT_EQ(existing->schema_version().value(), kSchemaVersion);
  DatabaseLock lock = existing->lock_database(DatabaseUser::vault_core).value();
  EXPECT_EQ(lock.connection().query_text("SELECT text FROM kept").value(),
            "before the disk filled");
  const std::string large(1 << 20, 'x');
  auto refused = lock.connection().execute("INSERT INTO kept VALUES (?1)", large);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(base::is_disk_full(refused.error())) << refused.error();
  fs::remove(disk / "filler");
  auto written = lock.connection().execute("INSERT INTO kept VALUES (?1)", large);
  EXPECT_TRUE(written) << written.error();
  EXPECT_EQ(lock.connection().query_int64("SELECT count(*) FROM kept").value(), 2);
}

}  // namespace
}  // namespace varmello::vault
