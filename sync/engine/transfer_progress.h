#pragma once
// The one file transfer in progress, as the dashboard shows it, and the engine-wide slot that
// holds it. Serving and pulling sides replace it at most every 250 ms while bytes flow, and
// empty it when their transfer ends. A transfer of at most 1 MiB from its start is shown only
// once it has lasted 250 ms: most take microseconds, and two updates of the slot for each such
// file cost more than moving it.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/async.h"
#include "base/json_describe.h"

namespace varmello::sync {

struct TransferProgress {
  std::string file_path;
  std::string direction;  // "upload" or "download"
  std::string peer_name;
  std::uint64_t bytes_done = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t speed_bps = 0;
  std::uint64_t resumed_from_bytes = 0;
  friend bool operator==(const TransferProgress&, const TransferProgress&) = default;
};
VARMELLO_RECORD(TransferProgress, JREQ(file_path), JREQ(direction), JREQ(peer_name),
                JREQ(bytes_done), JREQ(total_bytes), JREQ(speed_bps), JDEF(resumed_from_bytes));

struct TransferProgressCell {
  base::AsyncRwLock lock;
  std::optional<TransferProgress> progress;
};
// Shared by the engine's sessions and the dashboard; absent where nobody watches.
using TransferProgressSlot = std::shared_ptr<TransferProgressCell>;

inline constexpr std::chrono::milliseconds kProgressInterval{250};

// The average speed of this run: the bytes moved since the start (resumed bytes left out) over
// the time since `started`, taken as at least 0.05 s.
std::uint64_t average_speed_bps(std::uint64_t bytes_done, std::uint64_t resumed_from_bytes,
                                std::chrono::steady_clock::time_point started,
                                std::chrono::steady_clock::time_point now);

struct ProgressUpdate {
  std::string file_path;
  std::string direction;
  std::string peer_name;
  std::uint64_t bytes_done = 0;
  std::uint64_t total_bytes = 0;
  std::uint64_t resumed_from_bytes = 0;
  std::chrono::steady_clock::time_point started;
};

boost::asio::awaitable<void> update_progress(const TransferProgressSlot& slot,
                                             ProgressUpdate update);
boost::asio::awaitable<void> clear_progress(const TransferProgressSlot& slot);

// Transfers up to this size from their start are shown only once they last an interval.
inline constexpr std::uint64_t kQuietTransferBytes = 1024 * 1024;

// One transfer's reports to the slot, as above: `due` is a clock read and a comparison, so the
// caller awaits `publish` only when there is something to show.
class ProgressReporter {
 public:
  // `update.started` is the transfer's start.
  ProgressReporter(TransferProgressSlot slot, ProgressUpdate update);

  void add(std::uint64_t bytes) { update_.bytes_done += bytes; }
  std::uint64_t bytes_done() const { return update_.bytes_done; }
  // Whether the slot should be replaced now: at the start of a large transfer, then once an
  // interval has passed since the start or the last report.
  bool due(std::chrono::steady_clock::time_point now) const;
  boost::asio::awaitable<void> publish();
  // Empties the slot when this transfer was shown in it.
  boost::asio::awaitable<void> finish();

 private:
  TransferProgressSlot slot_;
  ProgressUpdate update_;
  std::chrono::steady_clock::time_point last_;
  bool quiet_ = false;  // small: shown only once it lasts an interval
  bool shown_ = false;
};

}  // namespace varmello::sync
