#include "vault/db/idle_log_checkpoint.h"

#include <sys/stat.h>

#include "base/syscall.h"

namespace varmello::vault::db {

std::filesystem::path IdleLogCheckpoint::log_path(const std::filesystem::path& database) {
  std::filesystem::path log = database;
  log += "-wal";
  return log;
}

base::Result<IdleLogCheckpoint::LogState> IdleLogCheckpoint::read_log_state() const {
  auto info = base::sys::stat(log_);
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

base::Result<IdleLogCheckpoint::Tick> IdleLogCheckpoint::tick(std::uint64_t now_ms) {
  const LogState state = TRY(read_log_state());
  if (!seen_ || *seen_ != state) {
    seen_ = state;
    seen_since_ms_ = now_ms;
  }
  // An empty or missing log holds nothing; one the last complete copy left as it is holds
  // nothing new.
  if (!state.exists || state.size == 0 || (copied_ && *copied_ == state)) return Tick::idle;
  const std::uint64_t unchanged_ms = now_ms > seen_since_ms_ ? now_ms - seen_since_ms_ : 0;
  if (unchanged_ms < static_cast<std::uint64_t>(delay_.count())) return Tick::waiting;

  const LogCopy copy = TRY(copy_());
  if (copy != LogCopy::complete) return Tick::left_partial;
  // The state read before the copy: a write that came in after that look changed the log, and
  // is copied (again, if the copy took it already) once the log has been still again.
  copied_ = state;
  ++completed_;
  return Tick::copied;
}

}  // namespace varmello::vault::db
