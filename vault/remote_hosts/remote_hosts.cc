#include "vault/remote_hosts/remote_hosts.h"

#include "base/ids.h"
#include "base/text.h"
#include "crypto/random.h"
#include "vault/db/record_rows.h"
#include "vault/vault_manager.h"

namespace varmello::vault {
namespace {

constexpr std::string_view kSelect =
    "SELECT id, name, peer_id, host_os, endpoint_url, access_pin, unattended_enabled, kind, "
    "notes, last_seen_ms, created_at_ms FROM remote_hosts ";

}  // namespace

// 100000 to 999999: six digits that never start with 0, so a PIN read out, typed or kept as a
// number elsewhere never loses a leading zero.
std::string generate_pin() {
  constexpr std::uint64_t kLowest = 100'000;
  constexpr std::uint64_t kRange = 900'000;
  const std::uint64_t limit = UINT64_MAX - (UINT64_MAX % kRange);
  std::uint64_t value = crypto::random_u64();
  while (value >= limit) value = crypto::random_u64();
  return std::to_string(kLowest + value % kRange);
}

base::Result<std::vector<RemoteHostDto>> list_remote_hosts(VaultManager& vault) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  return db::query_records<RemoteHostDto>(
      lock.connection(), std::string(kSelect) + "ORDER BY created_at_ms DESC, rowid DESC");
}

std::vector<RemoteHostDto> without_access_pins(std::vector<RemoteHostDto> hosts) {
  for (RemoteHostDto& host : hosts) host.access_pin.clear();
  return hosts;
}

base::Result<RemoteHostDto> upsert_remote_host(VaultManager& vault, UpsertRemoteHostReq request) {
  std::string name(base::trim_white_space(request.name));
  if (name.empty()) return base::Error::invalid("Host name cannot be empty");
  std::string id = request.id && !base::trim_white_space(*request.id).empty()
                       ? *request.id
                       : base::new_prefixed_id("rmt_");
  std::string pin(base::trim_white_space(request.access_pin));
  if (pin.empty()) pin = generate_pin();
  const std::uint64_t now = vault.now_ms();
  RemoteHostDto host{
      .id = std::move(id),
      .name = std::move(name),
      .peer_id = std::move(request.peer_id),
      .host_os = std::move(request.host_os),
      .endpoint_url = std::move(request.endpoint_url),
      .access_pin = std::move(pin),
      .unattended_enabled = request.unattended_enabled,
      .kind = std::move(request.kind),
      .notes = std::move(request.notes),
      .last_seen_ms = now,
      .created_at_ms = now,
  };
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  TRY(db::execute_record(
      lock.connection(),
      "INSERT INTO remote_hosts (id, name, peer_id, host_os, endpoint_url, access_pin, "
      "unattended_enabled, kind, notes, last_seen_ms, created_at_ms) VALUES (:id, :name, "
      ":peer_id, :host_os, :endpoint_url, :access_pin, :unattended_enabled, :kind, :notes, "
      ":last_seen_ms, :created_at_ms) ON CONFLICT(id) DO UPDATE SET name=excluded.name, "
      "peer_id=excluded.peer_id, host_os=excluded.host_os, endpoint_url=excluded.endpoint_url, "
      "access_pin=excluded.access_pin, unattended_enabled=excluded.unattended_enabled, "
      "kind=excluded.kind, notes=excluded.notes, last_seen_ms=excluded.last_seen_ms",
      host));
  return host;
}

base::Result<bool> delete_remote_host(VaultManager& vault, std::string_view id) {
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  TRY(lock.connection().execute("DELETE FROM remote_hosts WHERE id=?1", id));
  return lock.connection().changes() > 0;
}

base::Result<RemoteHostDto> rotate_remote_host_pin(VaultManager& vault, std::string_view id) {
  const std::string pin = generate_pin();
  const std::uint64_t now = vault.now_ms();
  DatabaseLock lock = TRY(vault.lock_database(DatabaseUser::storage_module));
  db::Connection& connection = lock.connection();
  TRY(connection.execute("UPDATE remote_hosts SET access_pin=?1, last_seen_ms=?2 WHERE id=?3", pin,
                         now, id));
  if (connection.changes() == 0) {
    return base::Error::not_found("Remote host " + std::string(id) + " not found");
  }
  auto host =
      TRY(db::query_record<RemoteHostDto>(connection, std::string(kSelect) + "WHERE id=?1", id));
  if (!host) return base::Error::not_found("Remote host " + std::string(id) + " not found");
  return std::move(*host);
}

}  // namespace varmello::vault
