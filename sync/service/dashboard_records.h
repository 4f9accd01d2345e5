#pragma once
// The sync dashboard: the one record of folder synchronisation that the sync service hands to
// the interface and the other modules, its row types (which the bridged service's reply uses
// too), and the reply records of the bridged service.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json_describe.h"
#include "sync/config/folder_permissions.h"
#include "sync/engine/engine_status.h"
#include "sync/engine/transfer_progress.h"
#include "sync/engine/trash.h"

namespace varmello::net {
struct RelayStatus;
}  // namespace varmello::net

namespace varmello::sync {

// The relay of the network mode as a running endpoint reaches it: `state` "none" (the mode names
// no relay), "connecting", "connected" (peers can reach us through `relayed_address`) or
// "unreachable" (`error` says so to the user in Hungarian, the page giving its twins; `reason` in
// the endpoint's own words; direct paths keep working).
struct RelayStatusDto {
  std::string state;
  std::string url;
  std::optional<std::string> relayed_address;
  std::optional<std::string> error;
  std::optional<std::string> reason;
  friend bool operator==(const RelayStatusDto&, const RelayStatusDto&) = default;
};
VARMELLO_RECORD(RelayStatusDto, JREQ(state), JREQ(url), JDEF(relayed_address), JDEF(error),
                JDEF(reason));

inline constexpr const char* kRelayUnreachableText =
    "A közvetítő szerver (relay) nem érhető el, a közvetlen kapcsolatok működnek tovább.";

RelayStatusDto relay_status_record(const net::RelayStatus& status);

struct SyncPeerDto {
  std::string endpoint_id;
  std::string short_id;  // the first eight characters and "…"
  std::string device_name;
  bool online = false;
  std::string connection_kind;
  std::optional<std::string> remote_addr;
  std::optional<std::uint64_t> rtt_ms;
  std::uint64_t last_seen_ms = 0;
  std::uint64_t file_count = 0;  // present files of the peer's last known list
  friend bool operator==(const SyncPeerDto&, const SyncPeerDto&) = default;
};
VARMELLO_RECORD(SyncPeerDto, JREQ(endpoint_id), JREQ(short_id), JREQ(device_name), JREQ(online),
                JREQ(connection_kind), JDEF(remote_addr), JDEF(rtt_ms), JREQ(last_seen_ms),
                JREQ(file_count));

struct SyncFolderDto {
  std::string name;  // folder key
  std::uint64_t file_count = 0;
  std::uint64_t total_bytes = 0;
  FolderVisibility visibility;
  std::vector<std::string> visible_on_peers;  // device names
  bool only_local = false;
  friend bool operator==(const SyncFolderDto&, const SyncFolderDto&) = default;
};
VARMELLO_RECORD(SyncFolderDto, JREQ(name), JREQ(file_count), JREQ(total_bytes), JREQ(visibility),
                JREQ(visible_on_peers), JREQ(only_local));

struct SyncFileDto {
  std::string path;
  std::uint64_t size = 0;
  std::uint64_t updated_at_ms = 0;  // the state entry's stamp, not the file's mtime
  bool local_only = false;
  std::uint64_t synced_peers = 0;
  std::uint64_t total_peers = 0;
  std::vector<std::string> missing_peers;  // device names
  friend bool operator==(const SyncFileDto&, const SyncFileDto&) = default;
};
VARMELLO_RECORD(SyncFileDto, JREQ(path), JREQ(size), JREQ(updated_at_ms), JREQ(local_only),
                JREQ(synced_peers), JREQ(total_peers), JREQ(missing_peers));

inline constexpr std::uint64_t kDashboardDefaultIntervalSecs = 15;

struct SyncDashboardDto {
  std::string engine_mode;
  std::optional<std::string> bridge_url;
  EngineStatus status;
  std::string key;
  std::string role;
  std::string device_name;
  std::string sync_dir;
  std::uint64_t sync_interval_secs = kDashboardDefaultIntervalSecs;
  std::optional<TransferProgress> active_transfer;
  std::vector<SyncPeerDto> peers;
  std::vector<SyncFolderDto> folders;
  std::vector<SyncFileDto> files;
  std::vector<TrashItem> trash;
  std::optional<std::string> last_error;
  // What the last scan left out of the synchronisation (ignore rules, the top-level ".git",
  // names that are not UTF-8 text or hold a backslash, symbolic links): the count and the first
  // paths (a folder ends in "/"), with the reason of those the ignore rules did not keep out
  // ("name_not_utf8", "name_with_backslash", "symbolic_link").
  std::uint64_t left_out_count = 0;
  std::vector<std::string> left_out;
  std::map<std::string, std::string> left_out_reasons;
  // The relay as the running engine's endpoint reaches it; null without a running engine.
  std::optional<RelayStatusDto> relay;
  friend bool operator==(const SyncDashboardDto&, const SyncDashboardDto&) = default;
};
VARMELLO_RECORD(SyncDashboardDto, JREQ(engine_mode), JREQ(bridge_url), JREQ(status), JREQ(key),
                JREQ(role), JREQ(device_name), JREQ(sync_dir), JREQ(sync_interval_secs),
                JREQ(active_transfer), JREQ(peers), JREQ(folders), JREQ(files), JREQ(trash),
                JREQ(last_error), JDEF(left_out_count), JDEF(left_out), JDEF(left_out_reasons),
                JDEF(relay));

// The bridged service's GET "/api/dashboard" reply.
struct BridgeDashboardDto {
  EngineStatus status;
  std::string key;
  std::string device_name;
  std::string sync_dir;
  std::optional<TransferProgress> active_transfer;
  std::vector<SyncPeerDto> peers;
  std::vector<SyncFolderDto> folders;
  std::vector<SyncFileDto> files;
  std::vector<TrashItem> trash;
  friend bool operator==(const BridgeDashboardDto&, const BridgeDashboardDto&) = default;
};
VARMELLO_RECORD(BridgeDashboardDto, JREQ(status), JREQ(key), JREQ(device_name), JREQ(sync_dir),
                JDEF(active_transfer), JDEF(peers), JDEF(folders), JDEF(files), JDEF(trash));

// The bridged service's POST "/api/key/set" reply; every key optional.
struct BridgeKeySetResp {
  bool ok = false;
  std::string key;
  bool restarting = false;
  std::optional<std::string> error;
  friend bool operator==(const BridgeKeySetResp&, const BridgeKeySetResp&) = default;
};
VARMELLO_RECORD(BridgeKeySetResp, JDEF(ok), JDEF(key), JDEF(restarting), JDEF(error));

// The record of a mode without engine data: "disabled", "failed" or "bridged_disconnected".
SyncDashboardDto empty_dashboard(std::string_view mode, std::optional<std::string> bridge_url,
                                 std::optional<std::string> error);

// "abcdef01…": the first eight characters of a peer id and an ellipsis.
std::string short_peer_id(std::string_view endpoint_id);

}  // namespace varmello::sync
