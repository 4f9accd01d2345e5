/*
 * Computes transfer speed and puts a transfer's record into the shared slot or empties it. A
 * reporter's caller adds bytes, asks due with the current time, awaits publish when told to, and
 * awaits finish at the end. With a null slot, due is false and the slot functions do nothing.
 */
#include "sync/engine/transfer_progress.h"

#include <algorithm>
#include <limits>

namespace varmello::sync {

std::uint64_t average_speed_bps(std::uint64_t bytes_done, std::uint64_t resumed_from_bytes,
                                std::chrono::steady_clock::time_point started,
                                std::chrono::steady_clock::time_point now) {
  std::uint64_t moved = bytes_done > resumed_from_bytes ? bytes_done - resumed_from_bytes : 0;
  // The floor avoids a division by zero and tames short runs: 1000 bytes in 1 ms count as 20000
  // per second, not 1000000.
  double seconds = std::max(0.05, std::chrono::duration<double>(now - started).count());
  double speed = static_cast<double>(moved) / seconds;
  if (!(speed > 0)) return 0;
  // Converting a double beyond the integer's range is undefined, so such a speed is capped first.
  if (speed >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(speed);
}

boost::asio::awaitable<void> update_progress(const TransferProgressSlot& slot,
                                             ProgressUpdate update) {
  if (!slot) co_return;
  TransferProgress record{std::move(update.file_path),
                          std::move(update.direction),
                          std::move(update.peer_name),
                          update.bytes_done,
                          update.total_bytes,
                          average_speed_bps(update.bytes_done, update.resumed_from_bytes,
                                            update.started, std::chrono::steady_clock::now()),
                          update.resumed_from_bytes};
  // The record is built before locking, so the lock covers only the move.
  auto guard = co_await slot->lock.write();
  slot->progress = std::move(record);
}

boost::asio::awaitable<void> clear_progress(const TransferProgressSlot& slot) {
  if (!slot) co_return;
  auto guard = co_await slot->lock.write();
  slot->progress.reset();
}

// The start time is read from update_, as the parameter has been moved from by then; update_ must
// stay declared before last_.
ProgressReporter::ProgressReporter(TransferProgressSlot slot, ProgressUpdate update)
    : slot_(std::move(slot)), update_(std::move(update)), last_(update_.started) {
  quiet_ = update_.resumed_from_bytes == 0 && update_.total_bytes <= kQuietTransferBytes;
}

bool ProgressReporter::due(std::chrono::steady_clock::time_point now) const {
  if (!slot_) return false;
  if (!shown_ && !quiet_) return true;
  return now - last_ >= kProgressInterval;
}

boost::asio::awaitable<void> ProgressReporter::publish() {
  shown_ = true;
  last_ = std::chrono::steady_clock::now();
  co_await update_progress(slot_, update_);
}

boost::asio::awaitable<void> ProgressReporter::finish() {
  // A transfer that was not shown leaves the slot alone, as it may hold another's record.
  if (!shown_) co_return;
  shown_ = false;
  co_await clear_progress(slot_);
}

}  // namespace varmello::sync
