#include "vault/cloud_connections/cloud_connections.h"

#include <array>

#include "base/ids.h"
#include "base/text.h"
#include "crypto/secure_memory.h"
#include "vault/cloud_connections/host_login.h"
#include "vault/db/record_rows.h"
#include "vault/secret_store.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

// Every full-record query reads these columns, in the table's order.
constexpr std::string_view kColumns =
    "id, name, provider, host, port, bucket, region, remote_path, username, vault_secret_id, "
    "sync_mode, status, last_checked_ms, last_error, created_at_ms, updated_at_ms, usage_mode, "
    "mount_label, mount_local_dir, mounted, backup_schedule, backup_source_uri";

// The columns the missing-column check adds: a value that does not read keeps its default.
constexpr std::array<std::string_view, 6> kLenientColumns = {
    "usage_mode", "mount_label",     "mount_local_dir",
    "mounted",    "backup_schedule", "backup_source_uri"};

std::string select_sql(std::string_view tail) {
  return "SELECT " + std::string(kColumns) + " FROM cloud_connections " + std::string(tail);
}

// One row of a full-record query as a record.
base::Result<CloudConnectionDto> row_to_cloud_conn(
    const db::RowReader<CloudConnectionDto>& reader) {
  CloudConnectionDto record = TRY(reader.read());
  // A row saved before logins were taken out of the host still holds one: it is never answered.
  record.host = split_host_login(record.host).host;
  if (record.usage_mode.empty()) record.usage_mode = default_usage_mode();
  if (record.backup_schedule.empty()) record.backup_schedule = default_backup_sched();
  record.has_secret = !record.vault_secret_id.empty();
  return record;
}

base::Result<std::optional<CloudConnectionDto>> read_connection(db::Connection& connection,
                                                                std::string_view id) {
  db::Statement statement = TRY(connection.prepare(select_sql("WHERE id=?1")));
  TRY(statement.bind_all(id));
  const db::RowReader<CloudConnectionDto> reader(statement, kLenientColumns);
  if (!TRY(statement.step())) return std::optional<CloudConnectionDto>();
  return std::optional<CloudConnectionDto>(TRY(row_to_cloud_conn(reader)));
}

base::Result<std::vector<CloudConnectionDto>> read_connections(VaultManager& vault,
                                                               std::string_view tail) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Statement statement = TRY(lock.connection().prepare(select_sql(tail)));
  const db::RowReader<CloudConnectionDto> reader(statement, kLenientColumns);
  std::vector<CloudConnectionDto> records;
  while (TRY(statement.step())) {
    if (auto record = row_to_cloud_conn(reader)) records.push_back(std::move(*record));
  }
  return records;
}

// What an upsert keeps of a stored row.
struct KeptColumns {
  std::uint64_t created_at_ms = 0;
  std::string status = "untested";
  std::uint64_t last_checked_ms = 0;
  std::string last_error;
  std::string vault_secret_id;
  bool mounted = false;
};
VARMELLO_RECORD(KeptColumns, JREQ(created_at_ms), JREQ(status), JREQ(last_checked_ms),
                JREQ(last_error), JREQ(vault_secret_id), JREQ(mounted));

std::uint16_t port_for(const UpsertCloudConnectionReq& request) {
  if (request.port != 0) return request.port;
  if (request.provider == "ftp") return 21;
  if (request.provider == "ftps") return 990;
  if (request.provider == "sftp") return 22;
  return 443;
}

std::string usage_mode_for(const UpsertCloudConnectionReq& request) {
  if (request.usage_mode == "both" || request.usage_mode == "backup_only" ||
      request.usage_mode == "virtual_drive") {
    return request.usage_mode;
  }
  return request.sync_mode == "mount" ? "virtual_drive" : "backup_only";
}

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

}  // namespace

base::Result<std::optional<CloudConnectionDto>> get_cloud_connection(VaultManager& vault,
                                                                     std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  return read_connection(lock.connection(), id);
}

base::Result<std::vector<CloudConnectionDto>> list_cloud_connections(VaultManager& vault) {
  return read_connections(vault, "ORDER BY updated_at_ms DESC, rowid DESC");
}

base::Result<std::vector<CloudConnectionDto>> list_mounted_cloud_drives(VaultManager& vault) {
  return read_connections(
      vault,
      "WHERE mounted=1 AND usage_mode IN ('virtual_drive', 'both') ORDER BY name ASC, rowid ASC");
}

base::Result<CloudConnectionDto> upsert_cloud_connection(VaultManager& vault,
                                                         UpsertCloudConnectionReq request) {
  const std::string name = trimmed(request.name);
  if (name.empty()) return base::Error::invalid("Connection name cannot be empty");
  std::string secret_reference = trimmed(request.vault_secret_id);

  // A name and password written into the host are the connection's login: the name fills an
  // empty user name and the password counts as the credential when none is given, so it goes
  // to the secret store (or, while the vault is locked, nowhere) and never into the row.
  HostLogin login = split_host_login(trimmed(request.host));
  request.host = std::move(login.host);
  if (trimmed(request.username).empty()) request.username = std::move(login.name);
  const bool credential_given =
      request.secret_plaintext && !base::trim_white_space(*request.secret_plaintext).empty();
  if (!credential_given && !login.password.empty()) request.secret_plaintext = login.password;
  crypto::secure_zero(login.password);

  // The secret store takes the database lock itself, so it runs before the row's own hold.
  if (request.secret_plaintext && !base::trim_white_space(*request.secret_plaintext).empty() &&
      vault.is_unlocked()) {
    auto stored = put_secret(vault, std::string(kCloudSecretNamePrefix) + name, request.provider,
                             *request.secret_plaintext);
    if (stored) secret_reference = stored->id;
  }
  if (request.secret_plaintext) crypto::secure_zero(*request.secret_plaintext);
  request.secret_plaintext.reset();

  const std::uint64_t now = vault.now_ms();
  std::string id;
  if (request.id && !base::trim_white_space(*request.id).empty()) {
    id = *request.id;
  } else {
    id = base::new_prefixed_id("cld_");
  }

  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  KeptColumns kept{.created_at_ms = now};
  {
    db::Statement statement = TRY(connection.prepare(
        "SELECT created_at_ms, status, last_checked_ms, last_error, vault_secret_id, mounted "
        "FROM cloud_connections WHERE id=?1"));
    TRY(statement.bind_all(id));
    constexpr std::array<std::string_view, 1> kLenientMounted = {"mounted"};
    auto stored = TRY(db::read_first_row<KeptColumns>(statement, kLenientMounted));
    if (stored) kept = std::move(*stored);
  }
  if (secret_reference.empty()) secret_reference = kept.vault_secret_id;

  CloudConnectionDto row{
      .id = id,
      .name = name,
      .provider = request.provider,
      .host = trimmed(request.host),
      .port = port_for(request),
      .bucket = trimmed(request.bucket),
      .region = trimmed(request.region),
      .remote_path = trimmed(request.remote_path),
      .username = trimmed(request.username),
      .vault_secret_id = secret_reference,
      .sync_mode = request.sync_mode,
      .usage_mode = usage_mode_for(request),
      .mount_label = trimmed(request.mount_label),
      .mount_local_dir = trimmed(request.mount_local_dir),
      // An upsert can mount a connection but never unmount it.
      .mounted = kept.mounted || request.mounted,
      .backup_schedule = trimmed(request.backup_schedule),
      .backup_source_uri = trimmed(request.backup_source_uri),
      .status = kept.status,
      .last_checked_ms = kept.last_checked_ms,
      .last_error = kept.last_error,
      .created_at_ms = kept.created_at_ms,
      .updated_at_ms = now,
  };
  if (row.mount_label.empty()) row.mount_label = name;
  if (row.backup_schedule.empty()) row.backup_schedule = default_backup_sched();
  TRY(db::execute_record(
      connection,
      "INSERT OR REPLACE INTO cloud_connections (id, name, provider, host, port, bucket, region, "
      "remote_path, username, vault_secret_id, sync_mode, status, last_checked_ms, last_error, "
      "created_at_ms, updated_at_ms, usage_mode, mount_label, mount_local_dir, mounted, "
      "backup_schedule, backup_source_uri) VALUES (:id, :name, :provider, :host, :port, :bucket, "
      ":region, :remote_path, :username, :vault_secret_id, :sync_mode, :status, "
      ":last_checked_ms, :last_error, :created_at_ms, :updated_at_ms, :usage_mode, :mount_label, "
      ":mount_local_dir, :mounted, :backup_schedule, :backup_source_uri)",
      row));
  auto written = TRY(read_connection(connection, id));
  if (!written) return base::Error::internal("Cloud connection vanished after upsert");
  return std::move(*written);
}

base::Result<bool> delete_cloud_connection(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  TRY(lock.connection().execute("DELETE FROM cloud_connections WHERE id=?1", id));
  return lock.connection().changes() > 0;
}

base::Result<std::optional<CloudConnectionDto>> set_cloud_connection_mounted(
    VaultManager& vault, std::string_view id, bool mounted,
    const std::optional<std::string>& local_dir) {
  const std::int64_t now = static_cast<std::int64_t>(vault.now_ms());
  const std::int64_t flag = mounted ? 1 : 0;
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  if (local_dir) {
    TRY(lock.connection().execute(
        "UPDATE cloud_connections SET mounted=?1, mount_local_dir=?2, updated_at_ms=?3 WHERE "
        "id=?4",
        flag, *local_dir, now, id));
  } else {
    TRY(lock.connection().execute(
        "UPDATE cloud_connections SET mounted=?1, updated_at_ms=?2 WHERE id=?3", flag, now, id));
  }
  return read_connection(lock.connection(), id);
}

base::Result<std::optional<CloudConnectionDto>> update_cloud_connection_status(
    VaultManager& vault, std::string_view id, std::string_view status,
    std::string_view last_error) {
  const std::int64_t now = static_cast<std::int64_t>(vault.now_ms());
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  TRY(lock.connection().execute(
      "UPDATE cloud_connections SET status=?1, last_checked_ms=?2, last_error=?3, "
      "updated_at_ms=?2 WHERE id=?4",
      status, now, last_error, id));
  return read_connection(lock.connection(), id);
}

}  // namespace varmello::vault
