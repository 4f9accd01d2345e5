#pragma once
// The one-line summary of a running folder-sync engine (its endpoint id, peers reached and
// known, paused, the state label, the last sync), the channel that carries it, the engine's
// command queue, and the dashboard handle through which the sync service reads the engine's
// live state.

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/async.h"
#include "base/json_describe.h"
#include "net/endpoint.h"
#include "sync/config/folder_permissions.h"
#include "sync/config/settings.h"
#include "sync/engine/peer_snapshot.h"
#include "sync/engine/reconcile.h"
#include "sync/engine/state.h"
#include "sync/engine/transfer_progress.h"
#include "sync/engine/trash.h"

namespace varmello::sync {

struct EngineStatus {
  std::string endpoint_id;
  std::uint64_t connected_peers = 0;
  std::uint64_t known_peers = 0;
  std::optional<std::string> last_sync;  // local "%H:%M:%S"
  bool paused = false;
  std::string state_label = "Indítás…";
  std::optional<std::string> available_update;
  friend bool operator==(const EngineStatus&, const EngineStatus&) = default;
};
VARMELLO_RECORD(EngineStatus, JREQ(endpoint_id), JREQ(connected_peers), JREQ(known_peers),
                JDEF(last_sync), JREQ(paused), JREQ(state_label), JDEF(available_update));

// A value many read and few replace; readers copy the latest one. Copies share the value.
class StatusWatch {
 public:
  StatusWatch();
  EngineStatus current() const;
  void replace(EngineStatus status);
  // Changes fields in one step.
  void modify(const std::function<void(EngineStatus&)>& change);
  // For waiters that want the next change (tests, the bridge).
  std::uint64_t epoch() const;
  boost::asio::awaitable<void> changed(std::uint64_t seen) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

enum class EngineCommand { sync_now, toggle_pause, shutdown };

// The engine's bounded command queue (32 slots). Sending never waits: a full or closed queue
// refuses, so that callers can report that the engine did not take the command.
class CommandQueue {
 public:
  explicit CommandQueue(std::size_t capacity = 32);
  bool try_send(EngineCommand command);
  // The next command; nothing once the queue is closed and drained.
  boost::asio::awaitable<std::optional<EngineCommand>> receive();
  // The next command if one is queued, without waiting.
  std::optional<EngineCommand> try_receive();
  bool has_pending() const;
  // For a waiter that must not take a command while it waits (see Notify).
  std::uint64_t epoch() const { return notify_.epoch(); }
  boost::asio::awaitable<void> changed(std::uint64_t seen) { return notify_.wait(seen); }
  // Refuses further commands; the receiver drains what is queued.
  void close();
  bool closed() const;

 private:
  mutable std::mutex mutex_;
  std::deque<EngineCommand> queue_;
  std::size_t capacity_;
  bool closed_ = false;
  base::Notify notify_;
};

// A value behind an asynchronous read-write lock, shared by reference.
template <class T>
struct Guarded {
  base::AsyncRwLock lock;
  T value;
  // Raised by every writer of `value`, under the write lock: a reader that kept what it built
  // from the value builds again only when it moved.
  std::atomic<std::uint64_t> generation{0};
  void changed() { generation.fetch_add(1, std::memory_order_acq_rel); }
};

// What the engine's folder watcher has reported, for readers outside the engine that keep what
// they found by walking the sync folder: while `watched` holds and `events` has not moved since
// a walk began, the folder is as that walk found it.
struct FolderWatchCount {
  std::atomic<bool> watched{false};
  std::atomic<std::uint64_t> events{0};
};

// The dashboard's last walk of the sync folder (its folder names and its trash), given again
// while the watcher reported nothing since it began.
struct DashboardRowsCache;  // the dashboard's rows, kept by sync/service
struct DashboardWalkCache {
  std::mutex mutex;
  std::optional<std::uint64_t> events;  // the watcher's count when the walk began
  std::chrono::steady_clock::time_point walked_at;
  std::uint64_t walks = 0;  // counts the walks, so that rows built from one walk are known
  std::vector<std::string> folders;
  std::optional<std::vector<TrashItem>> trash;
  std::shared_ptr<const DashboardRowsCache> rows;
};

// The engine's endpoint while it runs, for readers of its relay status on other threads: the
// engine puts it here once bound and takes it out before it ends (`RelaySlot::Lease`).
class RelaySlot {
 public:
  // Whether the relay is reached, or why not; nothing while no endpoint is bound.
  std::optional<net::RelayStatus> status() const;

  class Lease {
   public:
    Lease(std::shared_ptr<RelaySlot> slot, const net::Endpoint& endpoint);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

   private:
    std::shared_ptr<RelaySlot> slot_;
  };

 private:
  mutable std::mutex mutex_;
  std::optional<net::Endpoint> endpoint_;
};

struct DashboardHandle {
  Config config;
  StatusWatch status;
  std::shared_ptr<Guarded<SyncState>> state = std::make_shared<Guarded<SyncState>>();
  std::shared_ptr<Guarded<PeerSnapshotMap>> peers = std::make_shared<Guarded<PeerSnapshotMap>>();
  std::shared_ptr<Guarded<FolderPermissions>> permissions =
      std::make_shared<Guarded<FolderPermissions>>();
  TransferProgressSlot progress = std::make_shared<TransferProgressCell>();
  std::shared_ptr<CommandQueue> commands;
  // The engine's session lock: held by a session from its scan to its end, and by the sync
  // service while it re-stamps the state, so that neither overwrites the other's state.
  std::shared_ptr<base::AsyncMutex> session_lock = std::make_shared<base::AsyncMutex>();
  // The paths the last session with each peer could not bring over ("<path>: <error>"), by peer
  // endpoint id; a session without failures clears its peer's list.
  std::shared_ptr<Guarded<std::map<std::string, std::vector<std::string>>>> sync_failures =
      std::make_shared<Guarded<std::map<std::string, std::vector<std::string>>>>();
  // What the last scan of the folder left out (the ignore rules, the top-level ".git").
  std::shared_ptr<Guarded<ScanReport>> left_out = std::make_shared<Guarded<ScanReport>>();
  // Raised and counted by the engine's folder watcher.
  std::shared_ptr<FolderWatchCount> folder_watch = std::make_shared<FolderWatchCount>();
  std::shared_ptr<DashboardWalkCache> walk_cache = std::make_shared<DashboardWalkCache>();
  std::shared_ptr<RelaySlot> relay = std::make_shared<RelaySlot>();

  // Starts from "state.json", "peer_snapshots.json" and "permissions.json" of `settings_dir`,
  // each falling back to its empty value on its own (no directory: all empty).
  static std::shared_ptr<DashboardHandle> create(
      Config config, StatusWatch status, std::shared_ptr<CommandQueue> commands,
      const std::optional<std::filesystem::path>& settings_dir);
};

}  // namespace varmello::sync
