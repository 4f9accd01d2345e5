#include "sync/service/dashboard_assembly.h"

#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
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

// How long the dashboard gives its last walk of a watched folder again while the watcher
// reported nothing: every change of the folder is reported, so a walk in between would find
// nothing new; the bound walks an idle folder now and then in case the system dropped a report.
constexpr std::chrono::minutes kWalkReuse{5};

struct FolderListing {
  std::vector<std::string> folders;
  std::optional<std::vector<TrashItem>> trash;
  std::uint64_t walk = 0;  // which walk found them
};

FolderListing walk_folder(const fs::path& sync_dir) {
  FolderListing listing;
  try {
    listing.folders = walk_sync_folders(sync_dir);
  } catch (const std::exception&) {
    // A walk that failed only leaves out the walked names.
  }
  try {
    auto trash = list_trash_items(sync_dir);
    if (trash) listing.trash = std::move(*trash);
  } catch (const std::exception&) {
  }
  return listing;
}

// The folder's names and trash: the last walk again while the engine's watcher watches the
// whole folder and has reported nothing since that walk began (the page asks every few
// seconds, and a walk of a large folder costs far more than the answer), else a new walk.
FolderListing folder_listing(const DashboardHandle& handle) {
  const FolderWatchCount& watch = *handle.folder_watch;
  DashboardWalkCache& cache = *handle.walk_cache;
  const bool watched = watch.watched.load(std::memory_order_acquire);
  const std::uint64_t events = watch.events.load(std::memory_order_acquire);
  if (watched) {
    std::lock_guard lock(cache.mutex);
    if (cache.events == events && std::chrono::steady_clock::now() - cache.walked_at < kWalkReuse) {
      return {cache.folders, cache.trash, cache.walks};
    }
  }
  FolderListing listing = walk_folder(handle.config.sync_dir);
  std::lock_guard lock(cache.mutex);
  listing.walk = ++cache.walks;
  // Counted before the walk began: a change during the walk makes the next call walk again.
  cache.events = watched ? std::optional<std::uint64_t>(events) : std::nullopt;
  cache.walked_at = std::chrono::steady_clock::now();
  cache.folders = listing.folders;
  cache.trash = listing.trash;
  return listing;
}

// A plain function builds the pool task: g++ 12 mishandles lambdas made inside a coroutine.
boost::asio::awaitable<FolderListing> listing_on_pool(std::shared_ptr<DashboardHandle> handle) {
  return base::blocking([handle] { return folder_listing(*handle); });
}

// What the rows were built from: the generations of the state, the snapshots and the rules, and
// the walk of the folder.
using RowsKey = std::array<std::uint64_t, 4>;

}  // namespace

// The rows of the last answer and what they were built from, so that the page's requests while
// nothing changed are answered without copying the state and building a row per file again.
struct DashboardRowsCache {
  RowsKey key;
  DashboardRows rows;
};

namespace {

std::shared_ptr<const DashboardRowsCache> cached_rows(DashboardWalkCache& cache,
                                                      const RowsKey& key) {
  std::lock_guard lock(cache.mutex);
  return cache.rows && cache.rows->key == key ? cache.rows : nullptr;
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
  {
    auto guard = co_await handle->progress->lock.read();
    record.active_transfer = handle->progress->progress;
  }
  {
    auto guard = co_await handle->left_out->lock.read();
    record.left_out_count = handle->left_out->value.left_out_count;
    record.left_out = handle->left_out->value.left_out;
    record.left_out_reasons = handle->left_out->value.reasons;
  }
  const Config& config = handle->config;
  FolderListing listing = co_await listing_on_pool(handle);
  const RowsKey wanted = {handle->state->generation.load(), handle->peers->generation.load(),
                          handle->permissions->generation.load(), listing.walk};
  std::shared_ptr<const DashboardRowsCache> built = cached_rows(*handle->walk_cache, wanted);
  if (!built) {
    // Each copy is taken with the generation it had under its lock.
    RowsKey key = wanted;
    SyncState state;
    {
      auto guard = co_await handle->state->lock.read();
      state = handle->state->value;
      key[0] = handle->state->generation.load();
    }
    PeerSnapshotMap peers;
    {
      auto guard = co_await handle->peers->lock.read();
      peers = handle->peers->value;
      key[1] = handle->peers->generation.load();
    }
    FolderPermissions permissions;
    {
      auto guard = co_await handle->permissions->lock.read();
      permissions = handle->permissions->value;
      key[2] = handle->permissions->generation.load();
    }
    auto made = std::make_shared<DashboardRowsCache>(
        DashboardRowsCache{key, build_dashboard_rows(state, peers, permissions, listing.folders)});
    {
      std::lock_guard lock(handle->walk_cache->mutex);
      handle->walk_cache->rows = made;
    }
    built = std::move(made);
  }
  record.peers = built->rows.peers;
  record.folders = built->rows.folders;
  record.files = built->rows.files;
  if (listing.trash) record.trash = std::move(*listing.trash);
  record.key = config.key;
  record.role = config.role == Role::Host ? "host" : "peer";
  record.device_name = config.device_name;
  record.sync_dir = base::path_to_text(config.sync_dir);
  record.sync_interval_secs = config.sync_interval_secs;
  if (auto relay = handle->relay->status()) record.relay = relay_status_record(*relay);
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
