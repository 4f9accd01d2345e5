#pragma once
// The schema bootstrap of "catalog.db", run by VaultManager::open on the new connection before it
// is shared: the core batch, the numbered migrations (tracked in PRAGMA user_version), then the
// super-app, suite (with its seed rows), knowledge and anonymisation batches. Every table and
// index is created IF NOT EXISTS, so each open completes whatever an earlier open left undone;
// columns that later versions added are created by `ensure_column`. VaultManager::open runs the
// whole bootstrap inside one exclusive transaction; the steps themselves open none.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace varmello::vault {

namespace db {
class Connection;
}

// The migration level this version brings a database to.
inline constexpr std::uint32_t kSchemaVersion = 2;

// WAL journal, synchronous = NORMAL, then the twelve core tables and their indexes. The error is
// the failing statement's database error.
base::Result<void> run_core_batch(db::Connection& connection);
// Its two halves: the connection settings, which cannot change inside a transaction, and the
// tables.
base::Result<void> run_connection_settings(db::Connection& connection);
base::Result<void> run_core_tables(db::Connection& connection);

// PRAGMA user_version. A failure (a negative level included) is "Failed to read SQLite PRAGMA
// user_version" with the database error as cause.
base::Result<std::uint32_t> get_schema_version(db::Connection& connection);

// Brings the database to kSchemaVersion. Before the step from level 1 to 2 the database at
// `database_path` is copied, once, to "<name>.pre-v2.bak" beside it.
base::Result<void> run_migrations(db::Connection& connection,
                                  const std::filesystem::path& database_path);

// Whether the catalog search index (the trigram table, its narrow rows and their triggers) was
// complete before this open.
enum class CatalogSearchIndexState { complete, rebuild };

// Run before the core tables are created: a search index that lacks one of its parts, or that
// an older version wrote (without the narrow rows, whose trigrams have no end mark), is dropped
// whole, to be made anew by the core tables and filled by `fill_catalog_search_index`.
base::Result<CatalogSearchIndexState> prepare_catalog_search_index(db::Connection& connection);
// Run after them: a rebuilt index gets the rows of every catalogued entry.
base::Result<void> fill_catalog_search_index(db::Connection& connection,
                                             CatalogSearchIndexState state);

// Adds `column` with `declaration` (the text after the column name in ALTER TABLE ... ADD
// COLUMN) when `table` lacks it. Only the schema's fixed names are ever passed: they are written
// into the SQL as they stand.
base::Result<void> ensure_column(db::Connection& connection, std::string_view table,
                                 std::string_view column, std::string_view declaration);

// Projects, tasks, chat, remote hosts, share links, contacts, tickets, agents, devices, roles,
// connectors and the MCP agent tokens, then their 42 added columns.
base::Result<void> init_superapp_schema(db::Connection& connection);

// Notes, automations, the workforce, cloud connections, the job queue, credits, models,
// companies, the clipboard and the CRM catalogues, their 80 added columns, then the seeds.
base::Result<void> init_suite_schema(db::Connection& connection, std::uint64_t now_ms);

// The suite's starting rows, each written only under its own condition (see suite_seeds.cc).
base::Result<void> seed_initial_vurad_credits(db::Connection& connection, std::uint64_t now_ms);
base::Result<void> seed_default_model_catalog(db::Connection& connection, std::uint64_t now_ms);
base::Result<void> seed_default_clipboard_items(db::Connection& connection, std::uint64_t now_ms);

// The knowledge base, its full-text table and the confidential-compute workers.
base::Result<void> init_brain_schema(db::Connection& connection);
// Document anonymisation and its full-text table.
base::Result<void> init_anonim_schema(db::Connection& connection);

}  // namespace varmello::vault
