#include "vault/catalog_idle_checkpoint.h"

#include <sys/stat.h>

#include "base/syscall.h"
#include "vault/db/wal_checkpoint.h"

namespace varmello::vault {

base::Result<CatalogIdleCheckpoint::LogState> CatalogIdleCheckpoint::read_log_state() const {
  std::filesystem::path log = vault_.vault_dir() / kCatalogDbFileName;
  log += "-wal";
  auto info = base::sys::stat(log);
  if (!info) {
    // No log (never written, or the database left WAL mode for a while): nothing to copy.
    if (info.error().kind() == base::ErrorKind::not_found) return LogState{};
    return std::move(info).error();
  }
  return LogState{
      .exists = true,
      .inode = info->st_ino,
      .size = info->st_size,
      .changed_ns = std::int64_t{info->st_mtim.tv_sec} * 1'000'000'000 + info->st_mtim.tv_nsec};
}

base::Result<CatalogIdleCheckpoint::Tick> CatalogIdleCheckpoint::tick(std::uint64_t now_ms) {
  const LogState state = TRY(read_log_state());
  if (!seen_ || *seen_ != state) {
    seen_ = state;
    seen_since_ms_ = now_ms;
  }
  // An empty or missing log holds nothing; one the last complete copy left as it is holds
  // nothing new.
  if (!state.exists || state.size == 0 || (copied_ && *copied_ == state)) return Tick::idle;
  const std::uint64_t unchanged_ms = now_ms > seen_since_ms_ ? now_ms - seen_since_ms_ : 0;
  if (unchanged_ms < static_cast<std::uint64_t>(kCatalogIdleCheckpointDelay.count())) {
    return Tick::waiting;
  }

  LogState after;
  {
    DatabaseLock lock = TRY(vault_.lock_database(DatabaseUser::vault_core));
    const db::LogCopy copy = TRY(db::copy_log_into_database(lock.connection()));
    if (copy != db::LogCopy::complete) return Tick::left_partial;
    // Read under the lock, so that no write of this process comes between the copy and the
    // look: a write that came in after the look above went into the copy, and the log as it is
    // now is the one the copy left.
    after = TRY(read_log_state());
  }
  copied_ = after;
  if (after != state) {
    seen_ = after;
    seen_since_ms_ = now_ms;
  }
  ++completed_;
  return Tick::copied;
}

}  // namespace varmello::vault
