#include "vault/connectors/channel_store.h"

#include <array>
#include <cstdint>

#include "base/ids.h"
#include "base/text.h"
#include "vault/db/record_rows.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

// Negative stored times read as 0; a value of another type still fails the row.
#define VARMELLO_CLAMPED_MS(col) \
  "CASE WHEN typeof(" col ") = 'integer' AND " col " < 0 THEN 0 ELSE " col " END AS " col

constexpr std::string_view kChannelSelect =
    "SELECT id, name, provider, auth_mode, vault_secret_key, endpoint_url, sync_scope, "
    "enabled, "
    "status, default_role_perms_json, allowed_agent_ids_json, "
    "config_json, " VARMELLO_CLAMPED_MS("last_activity_ms") ", " VARMELLO_CLAMPED_MS(
        "created_at_ms") ", " VARMELLO_CLAMPED_MS("updated_at_ms") " FROM connect_channels ";
#undef VARMELLO_CLAMPED_MS

// Bad permission text reads as no permission, a bad agent list as the empty list.
constexpr std::array<std::string_view, 2> kChannelLenient = {"default_role_perms",
                                                             "allowed_agent_ids"};

std::string trimmed(std::string_view text) { return std::string(base::trim_white_space(text)); }

base::Result<std::vector<ConnectChannelDto>> query_channels(db::Connection& connection,
                                                            std::string_view tail,
                                                            std::string_view id) {
  db::Statement statement =
      TRY(connection.prepare(std::string(kChannelSelect) + std::string(tail)));
  if (statement.parameter_count() > 0) TRY(statement.bind_all(id));
  auto channels = TRY(db::read_all_rows<ConnectChannelDto>(statement, kChannelLenient));
  for (ConnectChannelDto& channel : channels) {
    channel.has_secret = !base::trim_white_space(channel.vault_secret_key).empty();
  }
  return channels;
}

base::Result<std::optional<ConnectChannelDto>> channel_by_id(db::Connection& connection,
                                                             std::string_view id) {
  auto channels = TRY(query_channels(connection, "WHERE id=?1", id));
  if (channels.empty()) return std::optional<ConnectChannelDto>();
  return std::optional<ConnectChannelDto>(std::move(channels.front()));
}

std::string channel_status(bool enabled, std::string_view key, std::string_view endpoint) {
  if (!enabled) return "disabled";
  if (!key.empty() || !endpoint.empty()) return "configured";
  return "local_ready";
}

}  // namespace

base::Result<std::optional<ConnectChannelDto>> get_connect_channel(VaultManager& vault,
                                                                   std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  return channel_by_id(lock.connection(), id);
}

base::Result<std::vector<ConnectChannelDto>> list_connect_channels(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  return query_channels(lock.connection(), "ORDER BY updated_at_ms DESC, name ASC, rowid DESC", "");
}

base::Result<ConnectChannelDto> upsert_connect_channel(
    VaultManager& vault, std::optional<std::string> id, const UpsertConnectChannelReq& request,
    std::optional<std::string> vault_secret_key, const ConnectConfigChange& config) {
  std::string name = trimmed(request.name);
  if (name.empty()) return base::Error::invalid("Channel name cannot be empty");
  const std::uint64_t now = vault.now_ms();
  std::string channel_id = id ? trimmed(*id) : std::string();
  if (channel_id.empty()) channel_id = base::new_prefixed_id("conn_");
  // The read of the stored row, the write and the read back are one transaction: a runtime
  // write of the service (the update position of a pull) cannot land between them.
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  db::Transaction transaction = TRY(db::Transaction::begin(connection));
  auto existing = TRY(channel_by_id(connection, channel_id));

  ConnectChannelDto channel{
      .id = channel_id,
      .name = std::move(name),
      .provider = trimmed(request.provider),
      .auth_mode = trimmed(request.auth_mode),
      .vault_secret_key = vault_secret_key ? *vault_secret_key
                          : existing       ? existing->vault_secret_key
                                           : std::string(),
      .endpoint_url = trimmed(request.endpoint_url),
      .sync_scope =
          trimmed(request.sync_scope) == "quendrial_vurad" ? "quendrial_vurad" : "local_only",
      .enabled = request.enabled,
      .default_role_perms = request.default_role_perms,
      .allowed_agent_ids = request.allowed_agent_ids,
      .config_json = trimmed(existing && config ? config(existing->config_json)
                                                : request.config_json),
      .last_activity_ms = now,
      .created_at_ms = existing ? existing->created_at_ms : now,
      .updated_at_ms = now,
  };
  channel.status = channel_status(channel.enabled, channel.vault_secret_key, channel.endpoint_url);
  TRY(db::execute_record(
      connection,
      "INSERT OR REPLACE INTO connect_channels (id, name, provider, auth_mode, "
      "vault_secret_key, endpoint_url, sync_scope, enabled, status, default_role_perms_json, "
      "allowed_agent_ids_json, config_json, last_activity_ms, created_at_ms, updated_at_ms) "
      "VALUES (:id, :name, :provider, :auth_mode, :vault_secret_key, :endpoint_url, "
      ":sync_scope, :enabled, :status, :default_role_perms_json, :allowed_agent_ids_json, "
      ":config_json, :last_activity_ms, :created_at_ms, :updated_at_ms)",
      channel));
  auto stored = TRY(channel_by_id(connection, channel.id));
  if (!stored) return base::Error::internal("Failed to read upserted connect channel");
  TRY(transaction.commit());
  return std::move(*stored);
}

base::Result<bool> delete_connect_channel(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  // The channel, its messages and its inbound keys go together or not at all: a channel gone
  // while the delete failed would leave its messages behind and its credential (removed by the
  // caller only after a successful delete) in the vault with nothing pointing to it.
  db::Transaction transaction = TRY(db::Transaction::begin(connection));
  TRY(connection.execute("DELETE FROM connect_channels WHERE id=?1", id));
  const bool deleted = connection.changes() > 0;
  TRY(connection.execute("DELETE FROM connect_messages WHERE channel_id=?1", id));
  TRY(connection.execute("DELETE FROM connect_inbound_keys WHERE channel_id=?1", id));
  TRY(transaction.commit());
  return deleted;
}

base::Result<bool> set_connect_channel_status(VaultManager& vault, std::string_view id,
                                              std::string_view status) {
  const auto now = static_cast<std::int64_t>(vault.now_ms());
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  TRY(lock.connection().execute(
      "UPDATE connect_channels SET status=?1, last_activity_ms=?2, updated_at_ms=?2 WHERE id=?3",
      status, now, id));
  return lock.connection().changes() > 0;
}

base::Result<std::optional<ConnectChannelDto>> update_connect_channel_runtime(
    VaultManager& vault, std::string_view id, const ConnectConfigChange& change,
    std::optional<std::string> status) {
  if (status) status = trimmed(*status);
  const auto now = static_cast<std::int64_t>(vault.now_ms());
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  db::Transaction transaction = TRY(db::Transaction::begin(connection));
  auto stored = TRY(channel_by_id(connection, id));
  if (!stored) return std::optional<ConnectChannelDto>();
  std::optional<std::string> config_json;
  if (change) config_json = trimmed(change(stored->config_json));
  TRY(connection.execute(
      "UPDATE connect_channels SET config_json=COALESCE(?1, config_json), "
      "status=COALESCE(?2, status), last_activity_ms=?3, updated_at_ms=?3 WHERE id=?4",
      config_json, status, now, id));
  auto updated = TRY(channel_by_id(connection, id));
  TRY(transaction.commit());
  return updated;
}

}  // namespace varmello::vault
