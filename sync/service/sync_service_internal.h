#pragma once
// The shared state behind every clone of a SyncService.

#include "base/async.h"
#include "sync/service/sync_service.h"

namespace varmello::sync {

struct SyncService::Shared {
  base::AsyncRwLock lock;  // over `runtime`; held only to copy or swap
  SyncRuntime runtime;
  // Held by a reload or the shutdown from its start to its end.
  base::AsyncMutex transitions;
  bool shut_down = false;  // under `transitions`
  // The lock of the sync settings directory while this service runs an engine on it (taken,
  // kept and given back by init_runtime and the shutdown, under `transitions`). The destructor
  // joins an engine still running before the members, this lock among them, go.
  std::optional<base::FileLock> engine_lock;
  // Held by a change of the key or the settings from the read of the running configuration
  // until the engine that carries the change is running: a second change made meanwhile would
  // start from the old configuration and write back over the first.
  base::AsyncMutex settings_changes;
  std::uint16_t daemon_port = 0;
  bool enabled = false;
  SyncServiceOptions options;
  // Engine tasks started and not yet ended, whichever mode they belong to now.
  std::shared_ptr<std::atomic<int>> running_engines = std::make_shared<std::atomic<int>>(0);

  Shared() = default;
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
  // Stops an engine still running (no shutdown came) and joins its thread, so that no engine
  // outlives what it reports to.
  ~Shared();
};

inline constexpr std::string_view kSyncSwitchedOff =
    "A P2P szinkronizáló modul jelenleg ki van kapcsolva";
inline constexpr std::string_view kEngineFailedPrefix =
    "A P2P szinkronizáló motor hibával állt le: ";
inline constexpr std::string_view kInvalidFolderName = "Érvénytelen mappanév";
inline constexpr std::string_view kRelativeSyncFolder =
    "A szinkronizálandó mappa csak teljes (abszolút) útvonal lehet (the sync folder needs a full "
    "path): ";

}  // namespace varmello::sync
