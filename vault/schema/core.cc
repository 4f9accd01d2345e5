// The core batch: connection settings and the tables of the vault core, the file catalog and
// the drive registry.

#include "vault/schema/schema.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "vault/db/record_rows.h"
#include "vault/schema/added_columns_internal.h"

namespace varmello::vault {
namespace {

// With a write-ahead log, NORMAL does not sync the log on every commit. A power cut can therefore
// lose the latest commits, but it does not corrupt the database.
constexpr std::string_view kConnectionSettings =
    "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;";

// Every CREATE has IF NOT EXISTS, so the batch can run on each open; for the same reason, editing
// a table or trigger here changes nothing in a database that already has it. The search table
// keeps no text, so its 'delete' command must be given exactly what was inserted: "Docs/A.txt"
// goes in as "docs/a.txt" plus char(1) and must come out as that. The expression therefore has to
// stay the same in the insert, delete and update triggers and in fill_catalog_search_index, or
// stale trigrams remain.
constexpr std::string_view kCoreTables = R"sql(
CREATE TABLE IF NOT EXISTS volumes (
  id TEXT PRIMARY KEY,
  label TEXT NOT NULL,
  mount_path TEXT NOT NULL,
  fs_type TEXT NOT NULL,
  total_bytes INTEGER NOT NULL DEFAULT 0,
  available_bytes INTEGER NOT NULL DEFAULT 0,
  last_seen_ms INTEGER NOT NULL DEFAULT 0,
  is_cloud INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS entries (
  volume_id TEXT NOT NULL,
  rel_path TEXT NOT NULL,
  name TEXT NOT NULL,
  size INTEGER NOT NULL DEFAULT 0,
  modified_ms INTEGER NOT NULL DEFAULT 0,
  blake3 TEXT,
  is_dir INTEGER NOT NULL DEFAULT 0,
  extension TEXT NOT NULL DEFAULT '',
  has_ai_md INTEGER NOT NULL DEFAULT 0,
  has_par2 INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (volume_id, rel_path)
);
CREATE INDEX IF NOT EXISTS idx_entries_blake3 ON entries(blake3);

CREATE VIRTUAL TABLE IF NOT EXISTS entries_fts USING fts5(name, rel_path, volume_id UNINDEXED);

-- The catalog search index: the trigrams of every entry's relative path with its ASCII letters
-- lower-cased (as LIKE compares them) and one end mark (char(1)) appended, kept by the triggers
-- below in the same statements (and so the same transactions) as the entries. It stores no text
-- of its own (its rows are the entries' rows, by rowid) and no positions. Thanks to the end
-- mark every two characters of a path begin one of its trigrams, so the terms that begin with
-- them (found by seeks in the vocabulary table beside it) find the paths that hold a run of
-- two characters, or two characters around one wildcard, too. A search takes its candidates here and checks each one against
-- the narrow rows of `entries_search_paths` (the lower-cased path and the sort key of each
-- entry, by the entry's rowid), so that a check reads a few bytes instead of the whole entry.
-- The walk index holds the narrow rows once more in the search's own order (folders first,
-- then the largest, ties by rowid), path included, so that a search with many matches reads
-- them in order from neighbouring pages and stops at its limit instead of sorting them all or
-- checking each row on a page of its own; it replaced an order index on the entries (dropped
-- here, so that a catalog written before gets the walk index built at open). The hash and
-- volume index counts the copies of a content with one lookup per volume.
CREATE VIRTUAL TABLE IF NOT EXISTS entries_search USING fts5(rel_path, content='',
  tokenize='trigram case_sensitive 1', detail='none');
CREATE VIRTUAL TABLE IF NOT EXISTS entries_search_terms USING fts5vocab(entries_search, instance);
CREATE TABLE IF NOT EXISTS entries_search_paths (
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL,
  is_dir INTEGER NOT NULL,
  size INTEGER NOT NULL
);
CREATE TRIGGER IF NOT EXISTS entries_search_insert AFTER INSERT ON entries BEGIN
  INSERT INTO entries_search (rowid, rel_path) VALUES (new.rowid, lower(new.rel_path) || char(1));
  INSERT OR REPLACE INTO entries_search_paths (id, path, is_dir, size)
    VALUES (new.rowid, lower(new.rel_path), new.is_dir, new.size);
END;
CREATE TRIGGER IF NOT EXISTS entries_search_delete AFTER DELETE ON entries BEGIN
  INSERT INTO entries_search (entries_search, rowid, rel_path)
    VALUES ('delete', old.rowid, lower(old.rel_path) || char(1));
  DELETE FROM entries_search_paths WHERE id = old.rowid;
END;
CREATE TRIGGER IF NOT EXISTS entries_search_update AFTER UPDATE OF rel_path ON entries BEGIN
  INSERT INTO entries_search (entries_search, rowid, rel_path)
    VALUES ('delete', old.rowid, lower(old.rel_path) || char(1));
  INSERT INTO entries_search (rowid, rel_path) VALUES (new.rowid, lower(new.rel_path) || char(1));
  UPDATE entries_search_paths SET path = lower(new.rel_path) WHERE id = new.rowid;
END;
CREATE TRIGGER IF NOT EXISTS entries_search_resize AFTER UPDATE OF is_dir, size ON entries BEGIN
  UPDATE entries_search_paths SET is_dir = new.is_dir, size = new.size WHERE id = new.rowid;
END;
DROP INDEX IF EXISTS idx_entries_search_order;
CREATE INDEX IF NOT EXISTS idx_entries_search_walk ON
  entries_search_paths(is_dir DESC, size DESC, id, path);
CREATE INDEX IF NOT EXISTS idx_entries_blake3_volume ON entries(blake3, volume_id);

CREATE TABLE IF NOT EXISTS vault_secrets (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  kind TEXT NOT NULL,
  nonce_hex TEXT NOT NULL,
  ciphertext_hex TEXT NOT NULL,
  preview TEXT NOT NULL,
  created_at_ms INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS drives (
  id TEXT PRIMARY KEY,
  hardware_fingerprint TEXT NOT NULL UNIQUE,
  fingerprint_confidence TEXT NOT NULL,
  generic_bridge_warning INTEGER NOT NULL DEFAULT 0,
  volume_uuid TEXT NOT NULL DEFAULT '',
  manufacturer TEXT NOT NULL DEFAULT '',
  model TEXT NOT NULL DEFAULT '',
  serial_masked TEXT NOT NULL DEFAULT '',
  bus_type TEXT NOT NULL DEFAULT '',
  is_removable INTEGER NOT NULL DEFAULT 0,
  label TEXT NOT NULL,
  last_mount_path TEXT NOT NULL DEFAULT '',
  fs_type TEXT NOT NULL DEFAULT '',
  total_bytes INTEGER NOT NULL DEFAULT 0,
  available_bytes INTEGER NOT NULL DEFAULT 0,
  used_bytes INTEGER NOT NULL DEFAULT 0,
  folder_count INTEGER NOT NULL DEFAULT 0,
  file_count INTEGER NOT NULL DEFAULT 0,
  first_seen_ms INTEGER NOT NULL DEFAULT 0,
  last_seen_ms INTEGER NOT NULL DEFAULT 0,
  last_device_name TEXT NOT NULL DEFAULT '',
  last_user_sub TEXT NOT NULL DEFAULT '',
  last_user_label TEXT NOT NULL DEFAULT '',
  cloud_sync_opt_in INTEGER NOT NULL DEFAULT 0,
  share_policy_json TEXT NOT NULL DEFAULT '{}'
);

CREATE TABLE IF NOT EXISTS drive_sightings (
  id TEXT PRIMARY KEY,
  drive_id TEXT NOT NULL,
  device_name TEXT NOT NULL,
  os TEXT NOT NULL,
  user_sub TEXT NOT NULL,
  user_label TEXT NOT NULL,
  mount_path TEXT NOT NULL,
  seen_at_ms INTEGER NOT NULL,
  was_wiped_or_reformatted INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_drive_sightings ON drive_sightings(drive_id, seen_at_ms DESC);

CREATE TABLE IF NOT EXISTS drive_snapshots (
  id TEXT PRIMARY KEY,
  drive_id TEXT NOT NULL,
  device_name TEXT NOT NULL,
  user_sub TEXT NOT NULL,
  scanned_at_ms INTEGER NOT NULL,
  file_count INTEGER NOT NULL DEFAULT 0,
  folder_count INTEGER NOT NULL DEFAULT 0,
  total_bytes INTEGER NOT NULL DEFAULT 0,
  added_count INTEGER NOT NULL DEFAULT 0,
  modified_count INTEGER NOT NULL DEFAULT 0,
  deleted_count INTEGER NOT NULL DEFAULT 0,
  renamed_count INTEGER NOT NULL DEFAULT 0,
  bitrot_count INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS idx_drive_snapshots ON drive_snapshots(drive_id, scanned_at_ms DESC);

CREATE TABLE IF NOT EXISTS drive_change_events (
  id TEXT PRIMARY KEY,
  snapshot_id TEXT NOT NULL,
  drive_id TEXT NOT NULL,
  event_type TEXT NOT NULL,
  rel_path TEXT NOT NULL,
  old_rel_path TEXT NOT NULL DEFAULT '',
  size INTEGER NOT NULL DEFAULT 0,
  old_blake3 TEXT NOT NULL DEFAULT '',
  new_blake3 TEXT NOT NULL DEFAULT '',
  detected_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_drive_changes ON drive_change_events(drive_id, detected_at_ms DESC);

CREATE TABLE IF NOT EXISTS audit_chain (
  seq INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  ts_ms INTEGER NOT NULL,
  actor TEXT NOT NULL,
  action TEXT NOT NULL,
  target TEXT NOT NULL,
  detail_json TEXT NOT NULL DEFAULT '{}',
  prev_hash TEXT NOT NULL,
  entry_hash TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_audit_chain_ts ON audit_chain(ts_ms DESC);

CREATE TABLE IF NOT EXISTS pii_sessions (
  session_id TEXT PRIMARY KEY,
  token_envelope_json TEXT NOT NULL,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);

CREATE TABLE IF NOT EXISTS vault_containers (
  id TEXT PRIMARY KEY,
  label TEXT NOT NULL,
  original_name TEXT NOT NULL,
  original_path TEXT NOT NULL,
  original_size INTEGER NOT NULL DEFAULT 0,
  original_blake3 TEXT NOT NULL,
  container_path TEXT NOT NULL,
  container_size INTEGER NOT NULL DEFAULT 0,
  pq_alg TEXT NOT NULL,
  pq_key_id TEXT NOT NULL,
  created_at_ms INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_vault_containers_created ON vault_containers(created_at_ms DESC);

CREATE TABLE IF NOT EXISTS connect_device_secrets (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  nonce_hex TEXT NOT NULL,
  ciphertext_hex TEXT NOT NULL,
  created_at_ms INTEGER NOT NULL
);
)sql";

// One column as PRAGMA table_info lists it.
struct TableColumn {
  std::optional<std::string> name;
};
VARMELLO_RECORD(TableColumn, JREQ(name));
constexpr std::string_view kLenientName[] = {"name"};

// The names of `table`'s columns, as PRAGMA table_info lists them (none for a table that is not
// there).
base::Result<std::vector<std::string>> column_names(db::Connection& connection,
                                                    std::string_view table) {
  db::Statement info = TRY(connection.prepare("PRAGMA table_info(" + std::string(table) + ")"));
  const db::RowReader<TableColumn> reader(info, kLenientName);
  std::vector<std::string> names;
  // A failed step returns its error instead of the names read so far; a short list would make
  // callers add columns that already exist.
  while (TRY(info.step())) {
    auto listed = reader.read();
    // A row that cannot be read, or that has no name, is skipped and does not fail the listing.
    if (listed && listed->name) names.push_back(std::move(*listed->name));
  }
  return names;
}

// Callers check for the column first, since SQLite has no IF NOT EXISTS for ADD COLUMN and refuses
// a duplicate. The declaration is appended as written: "drives", "color" and "TEXT NOT NULL
// DEFAULT ''" give "ALTER TABLE drives ADD COLUMN color TEXT NOT NULL DEFAULT ''". A NOT NULL
// column needs a non-null default here, which existing rows then read as their value.
base::Result<void> add_column(db::Connection& connection, std::string_view table,
                              std::string_view column, std::string_view declaration) {
  return connection.execute_batch("ALTER TABLE " + std::string(table) + " ADD COLUMN " +
                                  std::string(column) + " " + std::string(declaration));
}

}  // namespace

// Kept apart from the tables because SQLite cannot switch the journal mode inside a transaction,
// so this has to run before one is begun. The synchronous level is not stored in the database file
// and must be set on each new connection.
base::Result<void> run_connection_settings(db::Connection& connection) {
  return connection.execute_batch(kConnectionSettings);
}

base::Result<void> run_core_tables(db::Connection& connection) {
  // Has to look before the batch runs. The batch creates whichever parts are missing, so
  // afterwards all six would be present and an outdated index would pass for a complete one. A new
  // database counts 0 parts and a catalog without the narrow rows 4; both come back as rebuild.
  const CatalogSearchIndexState search_index = TRY(prepare_catalog_search_index(connection));
  TRY(connection.execute_batch(kCoreTables));
  // Returns at once for a complete index, and otherwise fills the new empty tables from the
  // entries. The three steps belong in one transaction: if the batch were committed without the
  // fill, the next open would count six parts and keep an empty index.
  return fill_catalog_search_index(connection, search_index);
}

// For a caller that holds no transaction yet, since the settings come first. If they fail, no
// table is created.
base::Result<void> run_core_batch(db::Connection& connection) {
  TRY(run_connection_settings(connection));
  return run_core_tables(connection);
}

// Does nothing when the column is there, even if its declaration differs from the one given. For a
// table that does not exist the list is empty, so the ALTER is tried and its error returned.
base::Result<void> ensure_column(db::Connection& connection, std::string_view table,
                                 std::string_view column, std::string_view declaration) {
  const std::vector<std::string> names = TRY(column_names(connection, table));
  // Compares byte for byte, while SQLite ignores case in column names: asking for "Color" where
  // "color" exists would miss it here and then fail as a duplicate.
  if (std::find(names.begin(), names.end(), column) != names.end()) return base::ok();
  return add_column(connection, table, column, declaration);
}

base::Result<void> ensure_columns(db::Connection& connection,
                                  std::span<const AddedColumn> columns) {
  // Every open runs this over more than a hundred columns of a few dozen tables, nearly always
  // finding them all there: one listing per table keeps that to a few dozen statements.
  std::map<std::string_view, std::vector<std::string>> listed;
  for (const AddedColumn& added : columns) {
    // The first entry of a table inserts an empty list and sets `fresh`; later entries get the
    // list already loaded, so a table's entries need not stand together. The keys are views into
    // `columns`, whose text must stay alive during the call.
    auto [names, fresh] = listed.try_emplace(added.table);
    if (fresh) names->second = TRY(column_names(connection, added.table));
    if (std::find(names->second.begin(), names->second.end(), added.column) !=
        names->second.end()) {
      continue;
    }
    // A failure ends the loop, and columns added before it stay unless the caller rolls back.
    TRY(add_column(connection, added.table, added.column, added.declaration));
    // Keeps the list in step with the table. If the same table and column appear twice in
    // `columns`, the second entry is found and skipped; without this line its ALTER would fail as
    // a duplicate.
    names->second.emplace_back(added.column);
  }
  return base::ok();
}

}  // namespace varmello::vault
