#pragma once
// The idle checkpoint of "catalog.db": once no write has reached its write-ahead log for
// kCatalogIdleCheckpointDelay, the log is copied into the file, so that a copy of "catalog.db"
// alone (the way users copy and back up the vault) is at most that much behind. Without it the
// recent commits live in "catalog.db-wal" until the log outgrows SQLite's limit or the service
// stops.
//
// The watcher holds no thread and no timer: the service's loop calls `tick` on the blocking pool
// every second or so, with the time, and `tick` looks at the log file (its size, its time of
// change) and runs the checkpoint when it is due.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>

#include "base/result.h"
#include "vault/vault_manager.h"

namespace varmello::vault {

// How long the log must stay unchanged before it is copied into "catalog.db".
inline constexpr std::chrono::milliseconds kCatalogIdleCheckpointDelay{3'000};

class CatalogIdleCheckpoint {
 public:
  explicit CatalogIdleCheckpoint(VaultManager vault) : vault_(std::move(vault)) {}

  // What one tick did.
  enum class Tick {
    idle,          // nothing new in the log since it was last copied whole
    waiting,       // the log changed less than the delay ago
    copied,        // the checkpoint ran and copied the whole log
    left_partial,  // the checkpoint ran and left frames in the log (tried again next tick)
  };

  // Looks at the log at `now_ms` (any steady time in milliseconds) and copies it into the
  // database when it has not changed for the delay and holds something not yet copied. Takes
  // the database lock only to copy; never runs while a transaction of the connection is open.
  base::Result<Tick> tick(std::uint64_t now_ms);

  // How many checkpoints copied the whole log.
  std::uint64_t completed() const { return completed_; }

 private:
  // What identifies one state of the log file.
  struct LogState {
    bool exists = false;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t changed_ns = 0;
    bool operator==(const LogState&) const = default;
  };
  base::Result<LogState> read_log_state() const;

  VaultManager vault_;
  std::optional<LogState> seen_;     // the log as the last tick found it
  std::uint64_t seen_since_ms_ = 0;  // when it was first found so
  std::optional<LogState> copied_;   // the log as the last complete copy left it
  std::uint64_t completed_ = 0;
};

}  // namespace varmello::vault
