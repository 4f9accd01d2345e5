#include "sync/engine/node_context.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "base/blocking.h"
#include "base/log.h"
#include "base/syscall.h"
#include "base/with_timeout.h"
#include "sync/config/ignore.h"
#include "sync/config/settings_dir.h"
#include "sync/engine/reconcile.h"
#include "sync/engine/sync_folder_device.h"

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;

boost::asio::awaitable<bool> notified_after(base::Notify& notify, std::uint64_t seen) {
  co_await notify.wait(seen);
  co_return true;
}

// Whether the folder holds anything besides the engine's own working folders.
bool holds_user_content(const fs::path& folder) {
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    auto name = it->path().filename().native();
    if (name != ".varmello-partial" && name != ".varmello-trash") return true;
  }
  return false;
}

// The work of saving `map` to `path` (both outlive it). Made outside the coroutines: g++ 12
// mishandles the captures of a lambda made inside one.
auto snapshot_save(fs::path path, const PeerSnapshotMap& map) {
  return [path = std::move(path), &map] { return save_peer_snapshots(path, map); };
}

// Frees `state` on the blocking pool (made outside the coroutines, as above).
void free_on_pool(SyncState state) {
  base::post_to_blocking_pool(
      [old = std::move(state)]() mutable { SyncState gone = std::move(old); });
}

}  // namespace

boost::asio::awaitable<base::Result<void>> save_peer_snapshots_on_pool(fs::path path,
                                                                       const PeerSnapshotMap& map) {
  co_return co_await base::blocking(snapshot_save(std::move(path), map));
}

ActivePeerGuard& ActivePeerGuard::operator=(ActivePeerGuard&& other) noexcept {
  if (this != &other) {
    release();
    peer_id_ = std::move(other.peer_id_);
    serial_ = other.serial_;
    active_ = std::move(other.active_);
  }
  return *this;
}

ActivePeerGuard::~ActivePeerGuard() { release(); }

void ActivePeerGuard::release() {
  if (!active_) return;
  std::function<void()> end;  // dropped outside the lock: it holds a connection
  {
    std::lock_guard lock(active_->mutex);
    auto place = active_->places.find(peer_id_);
    if (place != active_->places.end() && place->second.serial == serial_) {
      end = std::move(place->second.end);
      active_->places.erase(place);
    }
  }
  active_->released.notify_all();
  active_.reset();
}

NodePaths NodePaths::in(const fs::path& settings_dir) {
  return {settings_dir / kStateFileName, settings_dir / kPeersFileName,
          settings_dir / kPeerSnapshotsFileName, settings_dir / kPermissionsFileName};
}

NodeCtx::NodeCtx(Config config, std::string endpoint_id, NodePaths paths, RoomAuthKey room_key,
                 PeerStore peer_store, std::shared_ptr<DashboardHandle> dashboard,
                 base::Clock& clock)
    : config_(std::move(config)),
      endpoint_id_(std::move(endpoint_id)),
      paths_(std::move(paths)),
      room_key_(room_key),
      clock_(clock),
      peer_store_(std::move(peer_store)),
      dashboard_(std::move(dashboard)) {
  session_lock_ = dashboard_ && dashboard_->session_lock ? dashboard_->session_lock
                                                         : std::make_shared<base::AsyncMutex>();
}

boost::asio::awaitable<void> NodeCtx::merge_peers(std::vector<std::string> ids,
                                                  std::string sender) {
  ids.push_back(std::move(sender));
  auto permit = co_await peer_store_lock_.lock();
  auto merged = peer_store_.merge_and_save_to(paths_.peers, ids, endpoint_id_);
  if (!merged) base::log_warn("[peers] Failed to save peers: " + merged.error().to_string());
}

boost::asio::awaitable<std::vector<std::string>> NodeCtx::known_peers() {
  auto permit = co_await peer_store_lock_.lock();
  co_return std::vector<std::string>(peer_store_.peers().begin(), peer_store_.peers().end());
}

boost::asio::awaitable<std::size_t> NodeCtx::known_peer_count() {
  auto permit = co_await peer_store_lock_.lock();
  co_return peer_store_.peers().size();
}

boost::asio::awaitable<void> NodeCtx::store_snapshot(PeerSnapshot snapshot, bool keep_manifest) {
  if (!dashboard_) co_return;
  auto guard = co_await dashboard_->peers->lock.write();
  auto& map = dashboard_->peers->value;
  if (keep_manifest) {
    auto existing = map.find(snapshot.endpoint_id);
    // Moved, not copied: the entry is replaced just below.
    if (existing != map.end()) snapshot.manifest = std::move(existing->second.manifest);
  }
  std::string id = snapshot.endpoint_id;
  map[id] = std::move(snapshot);
  dashboard_->peers->changed();
  // Written on the pool under the map's lock: the file holds every peer's whole file list, and
  // encoding and writing it would hold the engine thread at each connection. A failed save is
  // not reported: the map keeps the change for the next save.
  (void)co_await save_peer_snapshots_on_pool(paths_.snapshots, map);
}

boost::asio::awaitable<void> NodeCtx::mark_peer_online(std::string id, std::string device_name,
                                                       std::string kind,
                                                       std::optional<std::string> remote_addr,
                                                       std::optional<std::uint64_t> rtt_ms) {
  PeerSnapshot snapshot{
      std::move(id), std::move(device_name), true, std::move(kind), std::move(remote_addr),
      rtt_ms,        clock_.now_ms(),        {}};
  co_await store_snapshot(std::move(snapshot), true);
}

boost::asio::awaitable<void> NodeCtx::record_peer_snapshot(
    std::string id, std::string device_name, std::string kind,
    std::optional<std::string> remote_addr, std::optional<std::uint64_t> rtt_ms,
    std::map<std::string, EntryState> entries) {
  PeerSnapshot snapshot{std::move(id),   std::move(device_name), true,
                        std::move(kind), std::move(remote_addr), rtt_ms,
                        clock_.now_ms(), std::move(entries)};
  co_await store_snapshot(std::move(snapshot), false);
}

namespace {

StateFileIdentity identity_of(const struct stat& status) {
  return {status.st_dev, status.st_ino, static_cast<std::uint64_t>(status.st_size),
          status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

// What the watcher named since the last scan, taken by the scan that starts now.
struct TakenChanges {
  std::set<std::string> paths;
  bool walk = true;
};

}  // namespace

boost::asio::awaitable<base::Result<SyncState>> NodeCtx::reconcile_and_load_state() {
  co_return co_await scan_folder(StateCopy::given);
}

boost::asio::awaitable<base::Result<void>> NodeCtx::reconcile() {
  auto scanned = co_await scan_folder(StateCopy::not_given);
  if (!scanned) co_return std::unexpected(scanned.error());
  co_return base::ok();
}

boost::asio::awaitable<base::Result<SyncState>> NodeCtx::scan_folder(StateCopy copy) {
  struct Scanned {
    SyncState state;
    bool reused = false;
    SyncState published;               // the dashboard's copy, made on the pool (when not reused)
    std::optional<ScanReport> report;  // a walk's
  };
  auto work = [state_path = paths_.state, sync_dir = config_.sync_dir, &clock = clock_,
               cache = state_cache_, changes = folder_changes_, generation = content_generation_,
               walks = walks_begun_, watched = folder_watched_.load(),
               give = copy == StateCopy::given, hooks = scan_hooks_]() -> base::Result<Scanned> {
    // Taken before anything else is read: a report that comes during this scan is the next
    // one's to look at.
    TakenChanges taken;
    {
      std::lock_guard lock(changes->mutex);
      taken.paths.swap(changes->paths);
      taken.walk = changes->walk;
      changes->walk = false;
    }
    // A scan that fails leaves what it took to a walk.
    struct WalkUnlessDone {
      FolderChanges& changes;
      bool done = false;
      ~WalkUnlessDone() {
        if (done) return;
        std::lock_guard lock(changes.mutex);
        changes.walk = true;
      }
    } walk_unless_done{*changes};
    auto status = base::sys::stat(state_path);
    bool existed = status.has_value();
    bool damaged = false;
    std::optional<SyncState> cached;
    bool build_on_walk = false;
    if (status) {
      std::lock_guard lock(cache->mutex);
      if (cache->identity == identity_of(*status)) {
        build_on_walk = watched && cache->walk_reusable && !taken.walk &&
                        std::chrono::steady_clock::now() - cache->scan_ended < kScanReuse;
        if (build_on_walk && taken.paths.empty()) {
          walk_unless_done.done = true;
          return Scanned{give ? cache->state : SyncState{}, true, {}, std::nullopt};
        }
        if (build_on_walk) {
          // The reported paths are looked at in the cached state itself: a marker's rewrite
          // then copies no state of 100,000 records. Scans and the pull phase's saves take
          // their turns under the session lock, so this lock keeps no one waiting. What only a
          // walk can judge changes nothing here (and a failure leaves the next scan a walk).
          auto looked = reconcile_changed_paths(sync_dir, cache->state, taken.paths, clock, hooks);
          if (!looked) return std::unexpected(looked.error());
          if (!looked->walk_needed) {
            walk_unless_done.done = true;
            if (!looked->user_content_changed) {
              // Nothing, or only the node markers (rewritten every minute or two) or a file's
              // time: kept in memory, written with the next change that matters, the
              // dashboard's copy left as it is. Whatever replaces the file meanwhile makes the
              // next scan a walk, which finds the same.
              return Scanned{give ? cache->state : SyncState{}, true, {}, std::nullopt};
            }
            // The file is written once the round's sessions are done (save_unsaved_state), or
            // by the pull phase before: its two flushes to the disk are no longer in the way of
            // the change on its way to the peers. A state file that lags behind the folder only
            // makes the next start's walk find the same changes again. The dashboard's copy
            // is made with the file's (or the pull phase's), not here: a copy of the whole state
            // is not in the way either.
            generation->fetch_add(1, std::memory_order_acq_rel);
            cache->unsaved = true;
            return Scanned{give ? cache->state : SyncState{}, true, {}, std::nullopt};
          }
        }
        cached = cache->state;
      }
    }
    walks->fetch_add(1, std::memory_order_acq_rel);
    const bool from_cache = cached.has_value();
    SyncState state = from_cache ? std::move(*cached) : TRY(SyncState::load(state_path, &damaged));
    ScanTrust trust = (!existed || damaged) && holds_user_content(sync_dir) ? ScanTrust::recovering
                                                                            : ScanTrust::trusted;
    // An empty folder of another device in the folder's place (a drive's bare mount point) is
    // not scanned: it would record every file as deleted.
    const fs::path device_file = state_path.parent_path() / kSyncFolderDeviceFileName;
    TRY(refuse_other_sync_folder(sync_dir, state, device_file));
    ScanReport report;
    bool user_content = false;
    bool changed =
        TRY(reconcile_local_dir(sync_dir, state, clock, trust, hooks, &report, &user_content));
    remember_sync_folder_device(sync_dir, device_file);
    if (changed || trust == ScanTrust::recovering) {
      TRY(state.save(state_path));
      status = base::sys::stat(state_path);
    }
    // A state read from its file may hold anything: this machine is in step with no one yet.
    if (!from_cache || user_content) generation->fetch_add(1, std::memory_order_acq_rel);
    // Remembered with the file's identity as read (or as written here): the next call parses
    // the file again only when something replaced it since.
    std::lock_guard lock(cache->mutex);
    cache->unsaved = false;  // what was kept in memory only is in the walk's state (or lost)
    if (status && !damaged) {
      cache->identity = identity_of(*status);
      cache->state = state;
      cache->scan_ended = std::chrono::steady_clock::now();
      cache->walk_reusable = watched;
    } else {
      cache->identity.reset();
      cache->walk_reusable = false;
    }
    walk_unless_done.done = true;
    if (!give) return Scanned{SyncState{}, false, std::move(state), std::move(report)};
    SyncState published = state;
    return Scanned{std::move(state), false, std::move(published), std::move(report)};
  };
  auto scanned = co_await base::blocking(std::move(work));
  if (!scanned) co_return std::unexpected(scanned.error());
  // A scan given again was published when it was made; one whose changes are kept in memory
  // is published with their save.
  if (!scanned->reused) {
    co_await publish_owned_state(std::move(scanned->published));
    if (dashboard_ && scanned->report) {
      auto guard = co_await dashboard_->left_out->lock.write();
      dashboard_->left_out->value = std::move(*scanned->report);
      dashboard_->left_out->changed();
    }
  }
  co_return std::move(scanned->state);
}

boost::asio::awaitable<bool> NodeCtx::walk_unless_walked_since(std::uint64_t seen) {
  if (!folder_watched_.load(std::memory_order_acquire)) co_return false;
  auto lock = co_await session_lock().lock();
  if (walks_begun() != seen) co_return false;
  const std::uint64_t generation = content_generation_->load(std::memory_order_acquire);
  note_unnamed_change();
  if (auto walked = co_await reconcile(); !walked) {
    std::fprintf(stderr, "[reconcile] Error: %s\n", walked.error().to_string().c_str());
    co_return false;
  }
  co_return content_generation_->load(std::memory_order_acquire) != generation;
}

void NodeCtx::note_state_saved(const SyncState& state, bool user_content) {
  if (user_content) content_generation_->fetch_add(1, std::memory_order_acq_rel);
  auto status = base::sys::stat(paths_.state);
  std::lock_guard lock(state_cache_->mutex);
  state_cache_->unsaved = false;
  if (!status) {
    state_cache_->identity.reset();
    return;
  }
  state_cache_->identity = identity_of(*status);
  state_cache_->state = state;
}

boost::asio::awaitable<void> NodeCtx::save_unsaved_state() {
  // The copy written is the dashboard's next one, whether or not the write succeeds.
  struct Saved {
    std::optional<SyncState> state;
    base::Result<void> written = base::ok();
  };
  auto work = [cache = state_cache_, path = paths_.state]() -> Saved {
    Saved saved;
    {
      std::lock_guard lock(cache->mutex);
      if (!cache->unsaved) return saved;
      saved.state = cache->state;
    }
    saved.written = saved.state->save(path);
    if (!saved.written) return saved;
    auto status = base::sys::stat(path);
    std::lock_guard lock(cache->mutex);
    cache->unsaved = false;
    if (status) {
      cache->identity = identity_of(*status);
    } else {
      cache->identity.reset();
    }
    return saved;
  };
  Saved saved = co_await base::blocking(std::move(work));
  if (!saved.written) {
    std::fprintf(stderr, "[reconcile] Could not save the state: %s\n",
                 saved.written.error().to_string().c_str());
  }
  if (saved.state) co_await publish_owned_state(std::move(*saved.state));
}

std::optional<StateFileIdentity> NodeCtx::permissions_identity() const {
  auto status = base::sys::stat(paths_.permissions);
  if (!status) return std::nullopt;
  return identity_of(*status);
}

bool NodeCtx::in_step_with(const std::string& peer) const {
  auto permissions = permissions_identity();
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(in_step_mutex_);
  auto found = in_step_.find(peer);
  if (found == in_step_.end()) return false;
  const InStep& step = found->second;
  auto dialled_us = dialled_us_.find(peer);
  return step.generation == content_generation_->load(std::memory_order_acquire) &&
         step.permissions == permissions && step.dialled_at &&
         now - *step.dialled_at < kInStepRecheck && dialled_us != dialled_us_.end() &&
         now - dialled_us->second < kPeerDialledUsWithin;
}

void NodeCtx::note_session_ended(const std::string& peer, bool clean, SessionOrigin origin) {
  auto permissions = permissions_identity();
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(in_step_mutex_);
  // Whatever it found, a session the peer opened shows that it can reach this machine.
  if (origin == SessionOrigin::dialled_by_peer) dialled_us_.insert_or_assign(peer, now);
  if (!clean) {
    in_step_.erase(peer);
    return;
  }
  InStep& step = in_step_[peer];
  step.generation = content_generation_->load(std::memory_order_acquire);
  step.permissions = permissions;
  if (origin == SessionOrigin::dialled_by_us) step.dialled_at = now;
}

boost::asio::awaitable<void> NodeCtx::publish_local_state(const SyncState& state) {
  if (!dashboard_) co_return;
  co_await publish_owned_state(SyncState(state));
}

boost::asio::awaitable<void> NodeCtx::publish_owned_state(SyncState state) {
  if (!dashboard_) co_return;
  {
    auto guard = co_await dashboard_->state->lock.write();
    std::swap(dashboard_->state->value, state);
    dashboard_->state->changed();
  }
  // The state it replaced is freed on the pool: for a large folder that is milliseconds the
  // engine thread and the session waiting on it need not spend.
  free_on_pool(std::move(state));
}

boost::asio::awaitable<void> NodeCtx::record_sync_failures(std::string peer,
                                                           std::vector<std::string> failures) {
  if (!dashboard_) co_return;
  auto guard = co_await dashboard_->sync_failures->lock.write();
  if (failures.empty()) {
    dashboard_->sync_failures->value.erase(peer);
  } else {
    dashboard_->sync_failures->value[peer] = std::move(failures);
  }
}

boost::asio::awaitable<FolderPermissions> NodeCtx::current_permissions() {
  if (dashboard_) {
    auto guard = co_await dashboard_->permissions->lock.read();
    co_return dashboard_->permissions->value;
  }
  auto loaded = FolderPermissions::load(paths_.permissions);
  co_return loaded ? std::move(*loaded) : FolderPermissions{};
}

void NodeCtx::adopt_into(FolderPermissions& permissions, const std::string& sender,
                         const std::map<std::string, std::vector<std::string>>& scopes,
                         const std::map<std::string, FolderScopeUpdate>& updates) {
  bool changed = permissions.apply_scope_updates(endpoint_id_, sender, updates);
  for (const auto& [folder, listed] : scopes) {
    if (updates.contains(folder)) continue;
    std::string key = normalize_folder_key(folder);
    if (key.empty() || should_ignore(key)) continue;
    // A folder any rule ever touched is never adopted from scopes.
    if (permissions.rules.contains(key) || permissions.rule_updated_at_ms.contains(key)) continue;
    std::vector<std::string> allowed;
    for (const auto& id : listed) {
      if (!id.empty() && id != endpoint_id_) allowed.push_back(id);
    }
    if (allowed.empty()) continue;
    // A scope only narrows what the folder has from the rule above it: never into a local-only
    // folder, never to a peer that rule leaves out, and a peer that may only read there still
    // only reads.
    visibility::SelectedPeers adopted{std::move(allowed), {}};
    FolderVisibility above = permissions.rule_for_path(key);
    if (std::holds_alternative<visibility::LocalOnly>(above)) continue;
    if (const auto* selected = std::get_if<visibility::SelectedPeers>(&above)) {
      auto listed_there = [](const std::vector<std::string>& ids, const std::string& id) {
        return std::find(ids.begin(), ids.end(), id) != ids.end();
      };
      bool wider = false;
      for (const auto& id : adopted.allowed_peers) {
        if (!listed_there(selected->allowed_peers, id)) wider = true;
        if (listed_there(selected->read_only_peers, id)) adopted.read_only_peers.push_back(id);
      }
      if (wider) continue;
    }
    // Stamp 1: any stamped rule a peer announces later replaces it.
    permissions.set_rule_at(key, std::move(adopted), 1);
    changed = true;
  }
  if (!changed) return;
  if (auto saved = permissions.save(paths_.permissions); !saved) {
    base::log_warn("[permissions] Failed to save adopted scopes: " + saved.error().to_string());
  }
}

boost::asio::awaitable<void> NodeCtx::adopt_folder_scope_updates(
    std::string sender, std::map<std::string, std::vector<std::string>> scopes,
    std::map<std::string, FolderScopeUpdate> updates) {
  if (scopes.empty() && updates.empty()) co_return;
  if (dashboard_) {
    auto guard = co_await dashboard_->permissions->lock.write();
    adopt_into(dashboard_->permissions->value, sender, scopes, updates);
    dashboard_->permissions->changed();
    co_return;
  }
  auto loaded = FolderPermissions::load(paths_.permissions);
  FolderPermissions permissions = loaded ? std::move(*loaded) : FolderPermissions{};
  adopt_into(permissions, sender, scopes, updates);
}

bool NodeCtx::is_peer_active(const std::string& id) const {
  std::lock_guard lock(active_->mutex);
  return active_->places.contains(id);
}

void NodeCtx::stop_dials() {
  dials_stopped_.store(true, std::memory_order_release);
  dials_stop_.notify_all();
}

bool NodeCtx::is_dial_unanswered(const std::string& id) const {
  std::lock_guard lock(active_->mutex);
  auto place = active_->places.find(id);
  return place != active_->places.end() && !place->second.end;
}

std::optional<ActivePeerGuard> NodeCtx::try_acquire_peer(const std::string& id) {
  std::lock_guard lock(active_->mutex);
  std::uint64_t serial = active_->next_serial++;
  if (!active_->places.try_emplace(id, ActivePeerGuard::Place{serial, {}}).second)
    return std::nullopt;
  return ActivePeerGuard(id, serial, active_);
}

void NodeCtx::set_peer_session_end(const std::string& id, std::function<void()> end) {
  std::lock_guard lock(active_->mutex);
  if (auto place = active_->places.find(id); place != active_->places.end())
    place->second.end = std::move(end);
}

boost::asio::awaitable<std::optional<ActivePeerGuard>> NodeCtx::take_over_peer(
    std::string id, std::function<void()> end, std::chrono::milliseconds wait) {
  auto deadline = std::chrono::steady_clock::now() + wait;
  bool ended_old = false;
  for (;;) {
    std::uint64_t seen = active_->released.epoch();
    std::function<void()> end_old;
    std::optional<std::uint64_t> taken;
    bool unanswered_dial = false;
    {
      std::lock_guard lock(active_->mutex);
      auto place = active_->places.find(id);
      if (place == active_->places.end()) {
        taken = active_->next_serial++;
        active_->places.emplace(id, ActivePeerGuard::Place{*taken, std::move(end)});
      } else if (!place->second.end) {
        unanswered_dial = true;
      } else if (!ended_old) {
        end_old = place->second.end;
      }
    }
    if (taken) co_return ActivePeerGuard(id, *taken, active_);
    if (unanswered_dial) co_return std::nullopt;
    if (end_old) {
      end_old();
      ended_old = true;
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) co_return std::nullopt;
    (void)co_await base::with_timeout(notified_after(active_->released, seen), deadline - now);
  }
}

void NodeCtx::mark_internal_write() {
  std::lock_guard lock(suppress_mutex_);
  suppress_watch_until_ = std::chrono::steady_clock::now() + kWatchSuppression;
}

void NodeCtx::set_folder_watched(bool watched) {
  // Reports that came before the watch was complete say nothing of what it missed.
  folder_events_->fetch_add(1, std::memory_order_acq_rel);
  note_unnamed_change();
  folder_watched_.store(watched, std::memory_order_release);
  if (dashboard_) {
    dashboard_->folder_watch->events.fetch_add(1, std::memory_order_acq_rel);
    dashboard_->folder_watch->watched.store(watched, std::memory_order_release);
  }
}

bool NodeCtx::dial_paused(const std::string& peer) const {
  std::lock_guard lock(in_step_mutex_);
  auto found = failed_dials_.find(peer);
  return found != failed_dials_.end() && std::chrono::steady_clock::now() < found->second.until;
}

void NodeCtx::note_dial(const std::string& peer, bool reached) {
  std::lock_guard lock(in_step_mutex_);
  if (reached) {
    failed_dials_.erase(peer);
    return;
  }
  FailedDials& failed = failed_dials_[peer];
  std::chrono::steady_clock::duration pause = std::chrono::seconds(15);
  for (std::uint32_t i = 0; i < failed.count && pause < kLongestDialPause; ++i) pause *= 2;
  failed.count = std::min<std::uint32_t>(failed.count + 1, 32);
  failed.until = std::chrono::steady_clock::now() +
                 std::min<std::chrono::steady_clock::duration>(pause, kLongestDialPause);
}

void NodeCtx::note_folder_event() {
  folder_events_->fetch_add(1, std::memory_order_acq_rel);
  if (dashboard_) dashboard_->folder_watch->events.fetch_add(1, std::memory_order_acq_rel);
}

void NodeCtx::note_changed_paths(const std::vector<std::string>& paths) {
  std::lock_guard lock(folder_changes_->mutex);
  if (folder_changes_->walk) return;
  for (const auto& path : paths) {
    folder_changes_->paths.insert(path);
    if (folder_changes_->paths.size() > kMaxChangedPaths) {
      folder_changes_->paths.clear();
      folder_changes_->walk = true;
      return;
    }
  }
}

void NodeCtx::note_unnamed_change() {
  std::lock_guard lock(folder_changes_->mutex);
  folder_changes_->paths.clear();
  folder_changes_->walk = true;
}

bool NodeCtx::is_watch_suppressed() const {
  std::lock_guard lock(suppress_mutex_);
  return suppress_watch_until_ && std::chrono::steady_clock::now() < *suppress_watch_until_;
}

}  // namespace varmello::sync
