#include "sync/service/dashboard_assembly.h"

#include <map>
#include <set>
#include <system_error>

#include "base/blocking.h"
#include "base/text.h"

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;

constexpr int kWalkDepth = 3;

bool skipped_name(const fs::path& name) {
  std::string text = base::path_to_text(name);
  return text == ".git" || text == ".varmello-partial" || text == ".varmello-trash";
}

struct FolderStats {
  std::uint64_t file_count = 0;
  std::uint64_t total_bytes = 0;
};

SyncPeerDto peer_row(const PeerSnapshot& peer) {
  SyncPeerDto row;
  row.endpoint_id = peer.endpoint_id;
  row.short_id = short_peer_id(peer.endpoint_id);
  row.device_name = peer.device_name;
  row.online = peer.online;
  row.connection_kind = peer.connection_kind;
  row.remote_addr = peer.remote_addr;
  row.rtt_ms = peer.rtt_ms;
  row.last_seen_ms = peer.last_seen_ms;
  for (const auto& [path, entry] : peer.manifest) {
    if (is_present(entry)) ++row.file_count;
  }
  return row;
}

SyncFileDto file_row(const std::string& path, const EntryPresent& entry,
                     const PeerSnapshotMap& peers, const FolderPermissions& permissions) {
  SyncFileDto row;
  row.path = path;
  row.size = entry.size;
  row.updated_at_ms = entry.updated_at_ms;
  row.local_only = permissions.is_local_only(path);
  if (row.local_only) return row;
  for (const auto& [id, peer] : peers) {
    if (!permissions.can_peer_read(path, peer.endpoint_id)) continue;
    ++row.total_peers;
    auto held = peer.manifest.find(path);
    const auto* present =
        held == peer.manifest.end() ? nullptr : std::get_if<EntryPresent>(&held->second);
    if (present && present->sha256 == entry.sha256) {
      ++row.synced_peers;
    } else {
      row.missing_peers.push_back(peer.device_name);
    }
  }
  return row;
}

// Plain functions build the pool tasks: g++ 12 mishandles lambdas made inside a coroutine.
boost::asio::awaitable<std::vector<std::string>> walk_on_pool(fs::path sync_dir) {
  return base::blocking([sync_dir] { return walk_sync_folders(sync_dir); });
}

boost::asio::awaitable<base::Result<std::vector<TrashItem>>> trash_on_pool(fs::path sync_dir) {
  return base::blocking([sync_dir] { return list_trash_items(sync_dir); });
}

}  // namespace

std::vector<std::string> walk_sync_folders(const fs::path& sync_dir) {
  std::vector<std::string> names;
  std::error_code error;
  if (!fs::is_directory(sync_dir, error)) return names;
  fs::recursive_directory_iterator walk(sync_dir, fs::directory_options::skip_permission_denied,
                                        error);
  if (error) return names;
  for (auto end = fs::recursive_directory_iterator(); walk != end; walk.increment(error)) {
    if (error) {
      // An unreadable entry: go on with the next one (increment already moved past it).
      error.clear();
      if (walk == end) break;
    }
    const fs::directory_entry& entry = *walk;
    if (skipped_name(entry.path().filename())) {
      if (entry.is_directory(error) && !entry.is_symlink(error)) walk.disable_recursion_pending();
      continue;
    }
    std::error_code type_error;
    bool directory = entry.is_directory(type_error) && !entry.is_symlink(type_error);
    if (!directory) continue;
    // depth() is 0 for the entries directly below the root; they are at depth 1 below it.
    if (walk.depth() + 1 >= kWalkDepth) walk.disable_recursion_pending();
    std::string key =
        normalize_folder_key(base::path_to_text(entry.path().lexically_relative(sync_dir)));
    if (!key.empty()) names.push_back(std::move(key));
  }
  return names;
}

DashboardRows build_dashboard_rows(const SyncState& state, const PeerSnapshotMap& peers,
                                   const FolderPermissions& permissions,
                                   const std::vector<std::string>& walked_folders) {
  DashboardRows rows;
  for (const auto& [id, peer] : peers) rows.peers.push_back(peer_row(peer));

  std::set<std::string> folder_names;
  for (const auto& [key, rule] : permissions.rules) folder_names.insert(key);
  folder_names.insert(walked_folders.begin(), walked_folders.end());

  std::map<std::string, FolderStats> stats;
  for (const auto& [path, entry] : state.entries) {
    const auto* present = std::get_if<EntryPresent>(&entry);
    if (!present) continue;
    if (auto slash = path.find('/'); slash != std::string::npos) {
      std::string top = path.substr(0, slash);
      folder_names.insert(top);
      auto& top_stats = stats[top];
      ++top_stats.file_count;
      top_stats.total_bytes += present->size;
    }
    for (const auto& name : folder_names) {
      if (name.find('/') == std::string::npos) continue;
      if (path.size() > name.size() && path.compare(0, name.size(), name) == 0 &&
          path[name.size()] == '/') {
        auto& nested = stats[name];
        ++nested.file_count;
        nested.total_bytes += present->size;
      }
    }
    rows.files.push_back(file_row(path, *present, peers, permissions));
  }

  for (const auto& name : folder_names) {
    SyncFolderDto row;
    row.name = name;
    if (auto found = stats.find(name); found != stats.end()) {
      row.file_count = found->second.file_count;
      row.total_bytes = found->second.total_bytes;
    }
    row.visibility = permissions.rule_for_path(name);
    std::string inside = name + "/_";
    for (const auto& [id, peer] : peers) {
      if (permissions.can_peer_read(inside, peer.endpoint_id)) {
        row.visible_on_peers.push_back(peer.device_name);
      }
    }
    row.only_local = std::holds_alternative<visibility::LocalOnly>(row.visibility);
    rows.folders.push_back(std::move(row));
  }
  return rows;
}

boost::asio::awaitable<SyncDashboardDto> build_embedded_dashboard(
    std::shared_ptr<DashboardHandle> handle) {
  SyncDashboardDto record;
  record.engine_mode = "embedded";
  record.status = handle->status.current();
  SyncState state;
  {
    auto guard = co_await handle->state->lock.read();
    state = handle->state->value;
  }
  PeerSnapshotMap peers;
  {
    auto guard = co_await handle->peers->lock.read();
    peers = handle->peers->value;
  }
  FolderPermissions permissions;
  {
    auto guard = co_await handle->permissions->lock.read();
    permissions = handle->permissions->value;
  }
  {
    auto guard = co_await handle->progress->lock.read();
    record.active_transfer = handle->progress->progress;
  }
  {
    auto guard = co_await handle->left_out->lock.read();
    record.left_out_count = handle->left_out->value.left_out_count;
    record.left_out = handle->left_out->value.left_out;
  }
  const Config& config = handle->config;
  fs::path sync_dir = config.sync_dir;
  std::vector<std::string> walked;
  try {
    walked = co_await walk_on_pool(sync_dir);
  } catch (const std::exception&) {
    // A walk that failed only leaves out the walked names.
  }
  auto rows = build_dashboard_rows(state, peers, permissions, walked);
  record.peers = std::move(rows.peers);
  record.folders = std::move(rows.folders);
  record.files = std::move(rows.files);
  try {
    auto trash = co_await trash_on_pool(sync_dir);
    if (trash) record.trash = std::move(*trash);
  } catch (const std::exception&) {
  }
  record.key = config.key;
  record.role = config.role == Role::Host ? "host" : "peer";
  record.device_name = config.device_name;
  record.sync_dir = base::path_to_text(config.sync_dir);
  record.sync_interval_secs = config.sync_interval_secs;
  co_return record;
}

SyncDashboardDto bridged_dashboard(BridgeDashboardDto reply, std::string bridge_url) {
  SyncDashboardDto record;
  record.engine_mode = "bridged_v056";
  record.bridge_url = std::move(bridge_url);
  record.status = std::move(reply.status);
  record.key = std::move(reply.key);
  record.role = "v0.5.6";
  record.device_name = std::move(reply.device_name);
  record.sync_dir = std::move(reply.sync_dir);
  record.sync_interval_secs = kDashboardDefaultIntervalSecs;
  record.active_transfer = std::move(reply.active_transfer);
  record.peers = std::move(reply.peers);
  record.folders = std::move(reply.folders);
  record.files = std::move(reply.files);
  record.trash = std::move(reply.trash);
  return record;
}

}  // namespace varmello::sync
