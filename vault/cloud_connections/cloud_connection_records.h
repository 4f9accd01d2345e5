#pragma once
// The records of the stored connections to outside storage: what is stored and returned, and
// what a caller sends to create or change a connection.

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.h"

namespace varmello::vault {

// One stored connection. It names its credential by the vault secret's id, never the secret.
struct CloudConnectionDto {
  std::string id;
  std::string name;
  std::string provider;
  std::string host;
  std::uint16_t port = 0;
  std::string bucket;
  std::string region;
  std::string remote_path;
  std::string username;
  std::string vault_secret_id;
  bool has_secret = false;
  std::string sync_mode;
  std::string usage_mode;
  std::string mount_label;
  std::string mount_local_dir;
  bool mounted = false;
  std::string backup_schedule;
  std::string backup_source_uri;
  std::string status;
  std::uint64_t last_checked_ms = 0;
  std::string last_error;
  std::uint64_t created_at_ms = 0;
  std::uint64_t updated_at_ms = 0;

  friend bool operator==(const CloudConnectionDto&, const CloudConnectionDto&) = default;
};
VARMELLO_RECORD(CloudConnectionDto, JREQ(id), JREQ(name), JREQ(provider), JREQ(host), JREQ(port),
                JREQ(bucket), JREQ(region), JREQ(remote_path), JREQ(username),
                JREQ(vault_secret_id), JREQ(has_secret), JREQ(sync_mode), JREQ(usage_mode),
                JREQ(mount_label), JREQ(mount_local_dir), JREQ(mounted), JREQ(backup_schedule),
                JREQ(backup_source_uri), JREQ(status), JREQ(last_checked_ms), JREQ(last_error),
                JREQ(created_at_ms), JREQ(updated_at_ms));

inline std::string default_root_path() { return "/"; }
inline std::string default_sync_mode() { return "structure"; }
inline std::string default_usage_mode() { return "backup_only"; }
inline std::string default_backup_sched() { return "manual"; }

// A create-or-change request. `secret_plaintext` carries a plain credential that the upsert
// moves into the vault's secret store; it is never stored in the connection's row.
struct UpsertCloudConnectionReq {
  std::optional<std::string> id;
  std::string name;
  std::string provider;
  std::string host;
  std::uint16_t port = 0;
  std::string bucket;
  std::string region;
  std::string remote_path = default_root_path();
  std::string username;
  std::string vault_secret_id;
  std::optional<std::string> secret_plaintext;
  std::string sync_mode = default_sync_mode();
  std::string usage_mode = default_usage_mode();
  std::string mount_label;
  std::string mount_local_dir;
  bool mounted = false;
  std::string backup_schedule = default_backup_sched();
  std::string backup_source_uri;
};
VARMELLO_RECORD(UpsertCloudConnectionReq, JDEF(id), JREQ(name), JREQ(provider), JDEF(host),
                JDEF(port), JDEF(bucket), JDEF(region), JDEF(remote_path), JDEF(username),
                JDEF(vault_secret_id), JDEF(secret_plaintext), JDEF(sync_mode), JDEF(usage_mode),
                JDEF(mount_label), JDEF(mount_local_dir), JDEF(mounted), JDEF(backup_schedule),
                JDEF(backup_source_uri));

}  // namespace varmello::vault
