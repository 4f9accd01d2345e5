// The numbered migrations, tracked in PRAGMA user_version.

#include <limits>
#include <string>
#include <system_error>

#include "base/file_io.h"
#include "base/ids.h"
#include "base/text.h"
#include "vault/db/sqlite.h"
#include "vault/schema/schema.h"

namespace varmello::vault {
namespace {

namespace fs = std::filesystem;

base::Result<void> set_schema_version(db::Connection& connection, std::uint32_t level) {
  return connection.execute_batch("PRAGMA user_version = " + std::to_string(level));
}

// Step 0 to 1: the descriptive columns of the drive registry.
base::Result<void> migrate_0_to_1(db::Connection& connection) {
  for (std::string_view column : {"custom_name", "color", "description", "physical_location",
                                  "group_name", "owner_contact_id", "owner_name"}) {
    TRY(ensure_column(connection, "drives", column, "TEXT NOT NULL DEFAULT ''"));
  }
  return set_schema_version(connection, 1);
}

// "catalog.db.pre-v2.bak" beside the database: its file name (or "catalog.db" when it has
// none usable) with ".pre-v2.bak" appended.
fs::path backup_path_for(const fs::path& database_path) {
  std::string name = database_path.filename().native();
  if (name.empty() || !base::is_valid_utf8(name)) name = "catalog.db";
  return database_path.parent_path() / (name + ".pre-v" + std::to_string(kSchemaVersion) + ".bak");
}

// Keeps a copy of the level-1 database before the step to level 2, once. The copy goes through
// SQLite's online backup, so rows that still sit in the write-ahead log are in it too (a copy of
// the main file alone would miss every change made since the last checkpoint). It is written to
// a temporary sibling and renamed into place, so a failed copy never leaves a torn backup under
// the final name. A backup that cannot be made does not stop the migration.
//
// The migration runs inside the open's write transaction, which an online backup of the same
// connection cannot read through; the copy is read by a second connection instead, which sees
// the last committed state: the level-1 database as it was before this open touched it.
void back_up_before_level_2(const fs::path& database_path) {
  std::error_code error;
  if (!fs::exists(database_path, error) || error) return;
  const fs::path backup = backup_path_for(database_path);
  if (fs::exists(backup, error) || error) return;
  fs::path temporary = backup;
  temporary += "." + base::random_hex(16) + ".tmp";
  // The copy holds the user's data: owner-only from its first byte.
  const bool created = base::write_file(temporary, "", base::FileMode::private_0600).has_value();
  auto reader = db::Connection::open(database_path);
  if (created && reader && reader->backup_to(temporary)) {
    fs::rename(temporary, backup, error);
  }
  fs::remove(temporary, error);
}

base::Result<void> migrate_1_to_2(db::Connection& connection) {
  TRY(connection.execute_batch(
      "CREATE INDEX IF NOT EXISTS idx_entries_volume_dir ON entries(volume_id, is_dir, name);"
      "CREATE INDEX IF NOT EXISTS idx_drive_changes_snapshot ON "
      "drive_change_events(snapshot_id);"));
  return set_schema_version(connection, 2);
}

}  // namespace

// The parts of the catalog search index that hold or write its rows, all made by the core
// tables. A catalog written before the narrow rows lacks "entries_search_paths" and
// "entries_search_resize", and its trigrams have no end mark; one from before the index lacks
// them all.
constexpr std::string_view kSearchIndexParts =
    "'entries_search', 'entries_search_paths', 'entries_search_insert', "
    "'entries_search_delete', 'entries_search_update', 'entries_search_resize'";
constexpr std::int64_t kSearchIndexPartCount = 6;

base::Result<CatalogSearchIndexState> prepare_catalog_search_index(db::Connection& connection) {
  const std::int64_t present = TRY(connection.query_int64(
      "SELECT COUNT(*) FROM sqlite_master WHERE name IN (" + std::string(kSearchIndexParts) + ")"));
  if (present == kSearchIndexPartCount) return CatalogSearchIndexState::complete;
  // The triggers go first: one left without its table would fail every write of the entries.
  TRY(connection.execute_batch(
      "DROP TRIGGER IF EXISTS entries_search_insert; DROP TRIGGER IF EXISTS entries_search_delete;"
      "DROP TRIGGER IF EXISTS entries_search_update; DROP TRIGGER IF EXISTS entries_search_resize;"
      "DROP TABLE IF EXISTS entries_search; DROP TABLE IF EXISTS entries_search_paths;"));
  return CatalogSearchIndexState::rebuild;
}

base::Result<void> fill_catalog_search_index(db::Connection& connection,
                                             CatalogSearchIndexState state) {
  if (state == CatalogSearchIndexState::complete) return base::ok();
  // Both in the open's transaction, with the tables the core batch has just made: the index is
  // there whole or not at all.
  TRY(connection.execute(
      "INSERT INTO entries_search (rowid, rel_path) SELECT rowid, lower(rel_path) || char(1) FROM "
      "entries"));
  // The walk index is built after the narrow rows (one sort, its pages in order) rather than
  // row by row beside them.
  std::string walk_index;
  {
    db::Statement definition = TRY(connection.prepare(
        "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = 'idx_entries_search_walk'"));
    if (TRY(definition.step())) walk_index = TRY(definition.column_text(0));
  }
  if (!walk_index.empty()) TRY(connection.execute_batch("DROP INDEX idx_entries_search_walk"));
  TRY(connection.execute(
      "INSERT INTO entries_search_paths (id, path, is_dir, size) SELECT rowid, lower(rel_path), "
      "is_dir, size FROM entries"));
  if (walk_index.empty()) return base::ok();
  return connection.execute_batch(walk_index);
}

base::Result<std::uint32_t> get_schema_version(db::Connection& connection) {
  auto level = connection.query_int64("PRAGMA user_version");
  if (!level) {
    return base::Error::io("Failed to read SQLite PRAGMA user_version")
        .with_cause(std::move(level).error());
  }
  if (*level < 0 || *level > std::numeric_limits<std::uint32_t>::max()) {
    return base::Error::invalid("Failed to read SQLite PRAGMA user_version")
        .with_cause(base::Error::invalid("stored level " + std::to_string(*level) +
                                         " is out of range for an unsigned 32-bit number"));
  }
  return static_cast<std::uint32_t>(*level);
}

base::Result<void> run_migrations(db::Connection& connection, const fs::path& database_path) {
  const std::uint32_t level = TRY(get_schema_version(connection));
  if (level >= kSchemaVersion) return base::ok();
  if (level == 0) {
    TRY(migrate_0_to_1(connection));
  } else {
    back_up_before_level_2(database_path);
  }
  return migrate_1_to_2(connection);
}

}  // namespace varmello::vault
