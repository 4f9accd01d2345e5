/*
 * Keeps the model catalog in the `model_registry` table and returns its entries as records. Each
 * database operation takes the vault's database lock and holds it until it returns, so the several
 * statements of one upsert or update work on the same state. An upsert fills blanks with defaults,
 * carries the stored creation time and local state into the new record, replaces the row and reads
 * it back. Reads and the insert share one column list, and single entries are read through one
 * helper.
 */
#include "vault/agents/model_registry.h"

#include <array>

#include "base/ids.h"
#include "base/text.h"
#include "vault/db/record_rows.h"
#include "vault/deployment.h"
#include "vault/vault_manager.h"

namespace varmello::vault {

namespace {

// Used by both the SELECT and the INSERT. The INSERT pairs columns with placeholders by position,
// so a column added here needs its placeholder at the same place in upsert_model_catalog_item:
// `os_support_json`, for instance, is thirteenth in both.
constexpr std::string_view kModelColumns =
    "id, name, family, category, provider, format, quantization, parameters_label, min_ram_gb, "
    "min_vram_gb, disk_gb, requires_apple_silicon, os_support_json, dependencies_json, "
    "quendrial_vurad_path, download_url, sha256, license, description, local_path, installed, "
    "download_status, download_progress, created_at_ms, updated_at_ms";

// These are record member names, not column names: the member `os_support` is stored in the column
// `os_support_json`.
constexpr std::array<std::string_view, 2> kLenientModel = {"os_support", "dependencies"};

// `tail` becomes part of the SQL text as it stands. Callers pass fixed clauses only and bind
// values separately, as with ?1 in read_model.
std::string model_select(std::string_view tail) {
  return "SELECT " + std::string(kModelColumns) + " FROM model_registry " + std::string(tail);
}

// Takes a connection rather than the vault, so that callers already holding the lock can read
// before and after a write under that same hold. No matching row gives an empty optional, not an
// error.
base::Result<std::optional<LocalModelCatalogItemDto>> read_model(db::Connection& connection,
                                                                 std::string_view id) {
  db::Statement statement = TRY(connection.prepare(model_select("WHERE id=?1")));
  TRY(statement.bind_all(id));
  return db::read_first_row<LocalModelCatalogItemDto>(statement, kLenientModel);
}

// Tests emptiness after trimming: " MIT " gives "MIT", while a text of spaces gives the fallback
// unchanged.
std::string trimmed_or(std::string_view text, std::string fallback) {
  std::string value(base::trim_white_space(text));
  return value.empty() ? fallback : value;
}

}  // namespace

// Joins both parts as they stand, so category "audio" and id "mdl_1" end in "/models/audio/mdl_1".
std::string default_model_cloud_address(std::string_view category, std::string_view id) {
  return "https://" + std::string(kCloudServiceHost) + "/models/" + std::string(category) + "/" +
         std::string(id);
}

base::Result<std::vector<LocalModelCatalogItemDto>> list_model_catalog(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  // Names need not be unique, so rowid settles the last tie and keeps the order stable between
  // calls.
  db::Statement statement = TRY(lock.connection().prepare(
      model_select("ORDER BY category ASC, min_ram_gb ASC, name ASC, rowid ASC")));
  return db::read_all_rows<LocalModelCatalogItemDto>(statement, kLenientModel);
}

base::Result<std::optional<LocalModelCatalogItemDto>> get_model_catalog_item(VaultManager& vault,
                                                                             std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  return read_model(lock.connection(), id);
}

base::Result<LocalModelCatalogItemDto> upsert_model_catalog_item(VaultManager& vault,
                                                                 UpsertModelCatalogReq request) {
  // Checked before an id is made or the lock is taken, so a refused request changes nothing.
  std::string name(base::trim_white_space(request.name));
  if (name.empty()) return base::Error::invalid("Model name cannot be empty");
  // Trimming serves only the blank test. A given id is stored with its spaces, and later lookups
  // must use exactly the same string.
  std::string id = request.id && !base::trim_white_space(*request.id).empty()
                       ? *request.id
                       : base::new_prefixed_id("mdl_");
  // An empty list means all three platforms, not none.
  if (request.os_support.empty()) request.os_support = {"macos", "linux", "windows"};
  // Needs the final id, and must run before `request.category` is moved into the record below.
  std::string cloud =
      trimmed_or(request.quendrial_vurad_path, default_model_cloud_address(request.category, id));
  // Falls back to the address just settled, not straight to the default: a request that gives only
  // the cloud address gets it in both members.
  std::string download = trimmed_or(request.download_url, cloud);
  const std::uint64_t now = vault.now_ms();
  // Starts out as an entry that was never downloaded; a stored row corrects that below. `id` is
  // copied, not moved, because both reads further down still need it.
  LocalModelCatalogItemDto item{.id = id,
                                .name = std::move(name),
                                .family = std::move(request.family),
                                .category = std::move(request.category),
                                .provider = std::move(request.provider),
                                .format = std::move(request.format),
                                .quantization = std::move(request.quantization),
                                .parameters_label = std::move(request.parameters_label),
                                .min_ram_gb = request.min_ram_gb,
                                .min_vram_gb = request.min_vram_gb,
                                .disk_gb = request.disk_gb,
                                .requires_apple_silicon = request.requires_apple_silicon,
                                .os_support = std::move(request.os_support),
                                .dependencies = std::move(request.dependencies),
                                .quendrial_vurad_path = std::move(cloud),
                                .download_url = std::move(download),
                                .sha256 = std::move(request.sha256),
                                .license = trimmed_or(request.license, "Open Weights"),
                                .description = std::move(request.description),
                                .local_path = "",
                                .installed = false,
                                .download_status = "remote",
                                .download_progress = 0,
                                .created_at_ms = now,
                                .updated_at_ms = now};
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  // INSERT OR REPLACE removes the old row, so whatever is not copied here is lost. Holding the
  // lock from this read to the write keeps a download update from landing in between and being
  // overwritten. `updated_at_ms` stays at the new time.
  if (auto stored = TRY(read_model(connection, id))) {
    item.created_at_ms = stored->created_at_ms;
    item.local_path = stored->local_path;
    item.installed = stored->installed;
    item.download_status = stored->download_status;
    item.download_progress = stored->download_progress;
  }
  TRY(db::execute_record(
      connection,
      "INSERT OR REPLACE INTO model_registry (" + std::string(kModelColumns) +
          ") VALUES (:id, :name, :family, :category, :provider, :format, :quantization, "
          ":parameters_label, :min_ram_gb, :min_vram_gb, :disk_gb, :requires_apple_silicon, "
          ":os_support_json, :dependencies_json, :quendrial_vurad_path, :download_url, :sha256, "
          ":license, :description, :local_path, :installed, :download_status, "
          ":download_progress, :created_at_ms, :updated_at_ms)",
      item));
  // Returns what the table now holds rather than the record built above, so the caller sees the
  // entry as later reads will.
  auto back = TRY(read_model(connection, id));
  if (!back) return base::Error::internal("Model missing after save");
  return std::move(*back);
}

base::Result<bool> delete_model_catalog_item(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  TRY(lock.connection().execute("DELETE FROM model_registry WHERE id=?1", id));
  // changes() reports on the latest statement, so it is read before anything else runs on the
  // connection. Zero means no entry had the id.
  return lock.connection().changes() > 0;
}

base::Result<std::optional<LocalModelCatalogItemDto>> update_model_download_state(
    VaultManager& vault, std::string_view id, bool installed, std::string_view download_status,
    std::uint32_t download_progress, std::string_view local_path) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  // An id that matches nothing is no failure for an UPDATE: no row changes, and the read below
  // then returns an empty optional. The flag is stored as 1 or 0.
  TRY(connection.execute(
      "UPDATE model_registry SET installed=?1, download_status=?2, download_progress=?3, "
      "local_path=?4, updated_at_ms=?5 WHERE id=?6",
      static_cast<std::int64_t>(installed ? 1 : 0), download_status,
      static_cast<std::int64_t>(download_progress), local_path,
      static_cast<std::int64_t>(vault.now_ms()), id));
  return read_model(connection, id);
}

}  // namespace varmello::vault
