#pragma once
// The idle checkpoint of one WAL database: once no write has reached its log for a delay, the
// log is copied into the database file, so that a copy of that file alone (the way users copy
// and back up the vault folder) is at most that much behind.
//
// It holds no thread and no timer: its owner calls `tick` every second or so with the time, and
// `tick` looks at the log file (its inode, size and time of change) and runs the copy it was
// given when one is due.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "base/result.h"
#include "vault/db/wal_checkpoint.h"

namespace varmello::vault::db {

class IdleLogCheckpoint {
 public:
  using CopyLog = std::function<base::Result<LogCopy>()>;
  IdleLogCheckpoint(std::filesystem::path database, std::chrono::milliseconds delay, CopyLog copy)
      : log_(log_path(database)), delay_(delay), copy_(std::move(copy)) {}

  // What one tick did.
  enum class Tick {
    idle,          // nothing new in the log since it was last copied whole
    waiting,       // the log changed less than the delay ago
    copied,        // the copy ran and copied the whole log
    left_partial,  // the copy ran and left frames in the log (tried again next tick)
  };

  // Looks at the log at `now_ms` (any steady time in milliseconds) and copies it into the
  // database when it has not changed for the delay and holds something not copied yet.
  base::Result<Tick> tick(std::uint64_t now_ms);

  // How many copies took the whole log.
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
  static std::filesystem::path log_path(const std::filesystem::path& database);
  base::Result<LogState> read_log_state() const;

  const std::filesystem::path log_;
  const std::chrono::milliseconds delay_;
  CopyLog copy_;
  std::optional<LogState> seen_;     // the log as the last tick found it
  std::uint64_t seen_since_ms_ = 0;  // when it was first found so
  std::optional<LogState> copied_;   // the log as it was before the last complete copy
  std::uint64_t completed_ = 0;
};

}  // namespace varmello::vault::db
