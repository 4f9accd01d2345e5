#pragma once
// The context one running folder-sync engine shares between its main loop, its sessions, their
// two phases and the folder watcher's callback: settings and identity, the state files, the
// handshake's room key, the session lock, the peer store, the peers that have a session now,
// the dashboard handle, and the window in which the engine's own writes are hidden from the
// watcher.

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/async.h"
#include "base/clock.h"
#include "base/result.h"
#include "sync/config/folder_permissions.h"
#include "sync/config/peer_store.h"
#include "sync/config/settings.h"
#include "sync/config/sync_key.h"
#include "sync/engine/engine_status.h"
#include "sync/engine/manifest_memory.h"
#include "sync/engine/reconcile.h"
#include "sync/engine/state.h"
#include "sync/engine/work_count.h"

namespace varmello::sync {

// Holds one peer's place in the set of peers that have a session; releases it when destroyed.
class ActivePeerGuard {
 public:
  ActivePeerGuard(ActivePeerGuard&& other) noexcept
      : peer_id_(std::move(other.peer_id_)),
        serial_(other.serial_),
        active_(std::move(other.active_)) {}
  ActivePeerGuard& operator=(ActivePeerGuard&& other) noexcept;
  ~ActivePeerGuard();
  const std::string& peer_id() const { return peer_id_; }

 private:
  friend class NodeCtx;
  // A session's place: the peer proved it holds the session (`end` set), or our dial has not
  // heard back yet.
  struct Place {
    std::uint64_t serial = 0;
    std::function<void()> end;  // ends the session's connection
  };
  struct ActiveSet {
    std::mutex mutex;
    std::unordered_map<std::string, Place> places;
    std::uint64_t next_serial = 1;
    base::Notify released;
  };
  ActivePeerGuard(std::string peer_id, std::uint64_t serial, std::shared_ptr<ActiveSet> active)
      : peer_id_(std::move(peer_id)), serial_(serial), active_(std::move(active)) {}
  void release();
  std::string peer_id_;
  std::uint64_t serial_ = 0;
  std::shared_ptr<ActiveSet> active_;
};

struct NodePaths {
  std::filesystem::path state;
  std::filesystem::path peers;
  std::filesystem::path snapshots;
  std::filesystem::path permissions;

  // The four files in the sync settings directory `settings_dir`.
  static NodePaths in(const std::filesystem::path& settings_dir);
};

// What tells one version of a file from another: device, inode (a save replaces the file by
// renaming), size and modification time.
struct StateFileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_s = 0;
  std::int64_t modified_ns = 0;
  bool operator==(const StateFileIdentity&) const = default;
};

class NodeCtx {
 public:
  NodeCtx(Config config, std::string endpoint_id, NodePaths paths, RoomAuthKey room_key,
          PeerStore peer_store, std::shared_ptr<DashboardHandle> dashboard,
          base::Clock& clock = base::default_clock());

  const Config& config() const { return config_; }
  const std::string& endpoint_id() const { return endpoint_id_; }
  const NodePaths& paths() const { return paths_; }
  const RoomAuthKey& room_key() const { return room_key_; }
  const std::shared_ptr<DashboardHandle>& dashboard() const { return dashboard_; }
  // The wall clock the engine's stamps start from.
  base::Clock& clock() const { return clock_; }
  TransferProgressSlot progress_slot() const { return dashboard_ ? dashboard_->progress : nullptr; }
  // One session at a time works on the folder state, from its reconciliation to its end. The
  // lock is the dashboard handle's when there is one, so that the sync service's changes to the
  // state wait for a running session too.
  base::AsyncMutex& session_lock() { return *session_lock_; }

  boost::asio::awaitable<void> merge_peers(std::vector<std::string> ids, std::string sender);
  boost::asio::awaitable<std::vector<std::string>> known_peers();
  boost::asio::awaitable<std::size_t> known_peer_count();

  boost::asio::awaitable<void> mark_peer_online(std::string id, std::string device_name,
                                                std::string kind,
                                                std::optional<std::string> remote_addr,
                                                std::optional<std::uint64_t> rtt_ms);
  boost::asio::awaitable<void> record_peer_snapshot(std::string id, std::string device_name,
                                                    std::string kind,
                                                    std::optional<std::string> remote_addr,
                                                    std::optional<std::uint64_t> rtt_ms,
                                                    std::map<std::string, EntryState> entries);

  // Loads "state.json", scans the sync folder into it and saves it when the scan changed it;
  // the dashboard's copy follows. A missing or damaged state file beside a folder holding
  // anything makes the scan a recovering one (see reconcile.h).
  boost::asio::awaitable<base::Result<SyncState>> reconcile_and_load_state();
  // The same scan, for a caller that needs no copy of the state (a round before its sessions).
  boost::asio::awaitable<base::Result<void>> reconcile();
  // How many walks of the whole folder the scans have begun. A walk begun after a moment has
  // seen every change made before it.
  std::uint64_t walks_begun() const { return walks_begun_->load(std::memory_order_acquire); }
  // The user's "sync now" after its round: walks the folder (under the session lock) for a
  // change the watcher has not reported yet, or never will, unless a walk began since
  // walks_begun() was `seen` or the folder is not watched (every scan walks it then). True when
  // the walk changed a record outside the node markers' folder: a round must take it out.
  boost::asio::awaitable<bool> walk_unless_walked_since(std::uint64_t seen);
  boost::asio::awaitable<void> publish_local_state(const SyncState& state);
  // What the last pull from `peer` could not bring over, for the dashboard.
  boost::asio::awaitable<void> record_sync_failures(std::string peer,
                                                    std::vector<std::string> failures);

  boost::asio::awaitable<FolderPermissions> current_permissions();
  // Takes over the folder rules `sender` announced in its manifest.
  boost::asio::awaitable<void> adopt_folder_scope_updates(
      std::string sender, std::map<std::string, std::vector<std::string>> scopes,
      std::map<std::string, FolderScopeUpdate> updates);

  bool is_peer_active(const std::string& id) const;
  // Whether `id`'s place is held by a dial of ours that the peer has not answered (yet).
  bool is_dial_unanswered(const std::string& id) const;
  std::optional<ActivePeerGuard> try_acquire_peer(const std::string& id);
  // Marks the session holding `id`'s place as one the peer answered, with what ends it.
  void set_peer_session_end(const std::string& id, std::function<void()> end);
  // The place for a new session the peer `id` opened and proved. A peer opens a session only
  // when it has none with us, so a session of ours with it that it answered is one it lost (it
  // was killed and restarted, or its network changed): that session is ended at once and its
  // place taken over as soon as it is released (within `wait`), instead of waiting for its
  // time-out. A dial of ours it has not answered yet is no such proof (both sides may be
  // dialling each other): nothing is given then. `end` ends the new session.
  boost::asio::awaitable<std::optional<ActivePeerGuard>> take_over_peer(
      std::string id, std::function<void()> end, std::chrono::milliseconds wait);

  // The work of the rounds under way that the engine's loop waits for before it takes its next
  // command, change or tick: a round's own reconciliation and each of its sessions whose dial
  // was answered. A dial still waiting for an answer is not counted, so that an unreachable
  // peer holds neither the loop nor the other peers for its whole connect time-out.
  const std::shared_ptr<WorkCount>& round_work() const { return round_work_; }
  // Ends every dial still waiting for an answer, and refuses new ones: the engine stops.
  void stop_dials();
  // What every scan of the folder is given (the engine's stop among them). Set before the
  // first scan; read by the scans' threads.
  void set_scan_hooks(ScanHooks hooks) { scan_hooks_ = std::move(hooks); }
  bool dials_stopped() const { return dials_stopped_.load(std::memory_order_acquire); }
  base::Notify& dials_stop_signal() { return dials_stop_; }

  // Opens (or extends) a 2 s window in which watcher events are the engine's own writes.
  void mark_internal_write();
  bool is_watch_suppressed() const;

  // The folder watcher's side of the scan reuse: while the whole sync folder is watched, a walk
  // of it made less than kScanReuse ago, the paths the watcher reported since and the state
  // file as the engine left it are what a new walk would find, so reconcile_and_load_state
  // looks at those paths alone (`reconcile_changed_paths`), or at nothing when there are none,
  // instead of walking the folder once more.
  void set_folder_watched(bool watched);
  // Every watcher report (any path, the engine's own writes included) counts, for the dashboard.
  void note_folder_event();
  // The paths (relative to the sync folder) a watcher report names: the next scan looks at
  // them. More than kMaxChangedPaths since a scan make it a walk.
  void note_changed_paths(const std::vector<std::string>& paths);
  // A change the watcher could not name (its queue overflowed, a path outside the folder): the
  // next scan walks the folder.
  void note_unnamed_change();

  // The pull phase saved `state` (what it brought over, in step with the disk): the next scan
  // starts from it instead of reading the file again. `user_content` tells whether a record
  // outside the node markers' folder changed.
  void note_state_saved(const SyncState& state, bool user_content);
  // Writes the state file when a scan of reported paths changed the user's content and no pull
  // phase has saved since (a scan leaves that to the end of its round). Call it holding the
  // session lock.
  boost::asio::awaitable<void> save_unsaved_state();

  // The manifests last sent to each peer and received from it, for manifests of changes.
  ManifestMemory& manifest_memory() { return manifest_memory_; }

  // Whether this machine's folder is known to be in step with `peer`'s: the last session with it
  // ended without a failure, since then no record outside the node markers' folder changed here
  // and the folder rules did not change, this machine's last dial of it that ended so is less
  // than kInStepRecheck old, and the peer itself dialled this machine less than
  // kPeerDialledUsWithin ago. A timer round or a change round then need not exchange manifests
  // with it: whatever the peer changes, its own rounds bring over (a node marker rewrite, every
  // minute or two, goes with the next session). A peer that has not dialled this machine lately
  // may be unable to (a network that lets only this side dial): the rounds keep reaching it.
  bool in_step_with(const std::string& peer) const;
  // Who opened a session.
  enum class SessionOrigin { dialled_by_us, dialled_by_peer };
  // A session with `peer` ended; `clean` when neither side's pull failed a path. Call it while
  // still holding the session lock.
  void note_session_ended(const std::string& peer, bool clean, SessionOrigin origin);
  // Whether the rounds of the timer and the watcher leave `peer` out for now: its last dials
  // failed (the group's host while that machine is away), the first 15 s after a failure, then
  // twice as long after each further one, at most kLongestDialPause. A peer that comes back
  // dials this machine itself; "sync now" dials it at once.
  bool dial_paused(const std::string& peer) const;
  // How the last dial of `peer` went (a session it opened counts as reached).
  void note_dial(const std::string& peer, bool reached);

 private:
  boost::asio::awaitable<void> store_snapshot(PeerSnapshot snapshot, bool keep_manifest);
  enum class StateCopy { given, not_given };
  boost::asio::awaitable<base::Result<SyncState>> scan_folder(StateCopy copy);
  // publish_local_state of a copy the caller made.
  boost::asio::awaitable<void> publish_owned_state(SyncState state);
  void adopt_into(FolderPermissions& permissions, const std::string& sender,
                  const std::map<std::string, std::vector<std::string>>& scopes,
                  const std::map<std::string, FolderScopeUpdate>& updates);

  Config config_;
  std::string endpoint_id_;
  NodePaths paths_;
  RoomAuthKey room_key_;
  base::Clock& clock_;
  std::shared_ptr<base::AsyncMutex> session_lock_;
  base::AsyncMutex peer_store_lock_;
  PeerStore peer_store_;
  std::shared_ptr<ActivePeerGuard::ActiveSet> active_ =
      std::make_shared<ActivePeerGuard::ActiveSet>();
  std::shared_ptr<DashboardHandle> dashboard_;
  std::shared_ptr<WorkCount> round_work_ = WorkCount::create();
  std::atomic<bool> dials_stopped_{false};
  base::Notify dials_stop_;
  ScanHooks scan_hooks_;
  // The state file as last read or written by reconcile_and_load_state, so that an unchanged
  // file is not parsed again at every session (tens of milliseconds for a large folder).
  struct StateCache {
    std::mutex mutex;
    std::optional<StateFileIdentity> identity;
    SyncState state;
    // Whether the last walk may be built on (it was made while the folder was watched), and
    // when it ended.
    bool walk_reusable = false;
    std::chrono::steady_clock::time_point scan_ended;
    // Whether `state` holds changes of the user's content its file does not have yet.
    bool unsaved = false;
  };
  std::shared_ptr<StateCache> state_cache_ = std::make_shared<StateCache>();
  // The paths the watcher named since the last scan took them, or that a walk is needed.
  struct FolderChanges {
    std::mutex mutex;
    std::set<std::string> paths;
    bool walk = true;
  };
  std::shared_ptr<FolderChanges> folder_changes_ = std::make_shared<FolderChanges>();
  // Counts the changes of records outside the node markers' folder (scans, pulls).
  std::shared_ptr<std::atomic<std::uint64_t>> content_generation_ =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  // Counts the walks of the whole folder begun (see walks_begun).
  std::shared_ptr<std::atomic<std::uint64_t>> walks_begun_ =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  struct InStep {
    std::uint64_t generation = 0;
    std::optional<StateFileIdentity> permissions;
    // When the last session this machine dialled ended cleanly (none since the record began).
    std::optional<std::chrono::steady_clock::time_point> dialled_at;
  };
  std::optional<StateFileIdentity> permissions_identity() const;
  mutable std::mutex in_step_mutex_;
  std::unordered_map<std::string, InStep> in_step_;
  // When each peer's last session with this machine, opened by the peer, ended.
  std::unordered_map<std::string, std::chrono::steady_clock::time_point>
      dialled_us_;  // under in_step_mutex_
  struct FailedDials {
    std::uint32_t count = 0;
    std::chrono::steady_clock::time_point until;
  };
  std::unordered_map<std::string, FailedDials> failed_dials_;  // under in_step_mutex_
  ManifestMemory manifest_memory_;
  std::atomic<bool> folder_watched_{false};
  std::shared_ptr<std::atomic<std::uint64_t>> folder_events_ =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  mutable std::mutex suppress_mutex_;
  std::optional<std::chrono::steady_clock::time_point> suppress_watch_until_;
};

// save_peer_snapshots on the blocking pool: the file holds every peer's whole file list, too
// much to encode and write on the engine thread. `map` must not change until it is done (the
// callers hold the map's write lock).
boost::asio::awaitable<base::Result<void>> save_peer_snapshots_on_pool(std::filesystem::path path,
                                                                       const PeerSnapshotMap& map);

inline constexpr std::chrono::seconds kWatchSuppression{2};
// How old a scan may be and still be given again when the watcher reported nothing since: every
// change of the watched folder is reported, so a walk in between would find nothing new; the
// bound only walks an idle folder now and then, in case the system dropped a report. (Two
// seconds made every timer round and every session a peer started walk the whole folder; five
// minutes were a third of the idle cost of a folder of 100,000 files, see bench/history.md.)
inline constexpr std::chrono::minutes kScanReuse{30};
// At most this many changed paths are looked at one by one; more make the next scan a walk.
inline constexpr std::size_t kMaxChangedPaths = 4096;
// How long a session this machine dialled that found both sides in step stands for one: past it
// the next round exchanges manifests with the peer again. Each side of a pair dials once in this
// time, which tells the other that it still can. A session of 100,000 records costs each side
// about half a second of a core: once in ten minutes was a third of the idle goal.
inline constexpr std::chrono::minutes kInStepRecheck{30};
// How recent a peer's own dial of this machine must be for the rounds to leave it out when in
// step: its dial every kInStepRecheck, with room for a late round.
inline constexpr std::chrono::minutes kPeerDialledUsWithin =
    kInStepRecheck + std::chrono::minutes{5};
inline constexpr std::chrono::minutes kLongestDialPause{5};

}  // namespace varmello::sync
