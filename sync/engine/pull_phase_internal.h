#pragma once
// What the steps of one pull phase share: apply_pull_phase (pull_phase.cc) runs them in order
// on one PullRun, and the downloads (pull_downloads.cc) are two of them.

#include <sys/stat.h>

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "sync/engine/instant_local_sync.h"
#include "sync/engine/placement_queue.h"
#include "sync/engine/plan.h"
#include "sync/engine/pull_phase.h"
#include "sync/engine/safe_join.h"

namespace varmello::sync::pull_internal {

// One pull phase under way. Lives in the phase's coroutine frame and is never moved: `remote`
// may point into `filtered`.
struct PullRun {
  explicit PullRun(PullInputs& inputs);
  PullRun(const PullRun&) = delete;
  PullRun& operator=(const PullRun&) = delete;

  PullInputs& in;
  NodeCtx& node;
  const std::filesystem::path root;
  const std::string device;
  SyncState& local;
  std::optional<SyncState> filtered;  // made only when some of the peer's records are refused
  const SyncState* remote = nullptr;  // the peer's records this side accepts
  std::uint64_t clock_before = 0;
  std::uint64_t reference_ms = 0;  // what the peer's stamps are judged against (latest_own_time)
  SyncPlan plan;
  std::set<std::string> conflicts;
  std::map<std::string, std::uint64_t> pending_deletions;  // path -> the deletion's stamp
  std::set<std::string> moved_away;  // deleted files already in the trash, or moved aside
  // The downloads look at each folder once; one made by this phase is listed at that look.
  FolderJoiner joiner;
  // Made only when something is to be downloaded: indexing every local file costs a phase of a
  // large folder with nothing to do several milliseconds.
  std::optional<LocalContentIndex> content;
  // How many downloads want each content, counted when a local source is first looked at.
  std::optional<std::map<std::string, std::uint64_t>> download_count;
  std::vector<std::string> to_fetch;  // the downloads the peer is asked for, in order
  // For each of `to_fetch`, what stood at its path when the conflict copy was decided on
  // (nothing: no file): a file that differs from it when the download arrives is kept first.
  std::vector<std::optional<struct stat>> fetch_seen;
  PullOutcome outcome;

  void fail_path(const std::string& path, const base::Error& error);
  std::uint64_t downloads_of(const std::string& sha256);
  // A file from the peer is in place: recorded as agreed. A stamp its answer names further
  // ahead than the filter allows gives way to the stamp of the peer's record this side took.
  void record_arrival(const std::string& path, EntryPresent entry);
  void settle_placements(std::vector<PlacementQueue::Placed> placed);
};

// Whether the file whose lstat is `status` (nothing: no file there) is no longer what the local
// record of `path` says (the user changed, created or replaced it while the session ran): the
// content there is not the version the plan judged.
bool changed_since_scan(const std::optional<struct stat>& status, const SyncState& local,
                        const std::string& path);

// The downloads this machine already holds the content of, taken from here; the rest are left
// in `to_fetch`. Fails only when the local state can no longer be trusted.
boost::asio::awaitable<base::Result<void>> take_local_sources(PullRun& run);

// Requests and receives `to_fetch` from the peer. Fails when the stream is unusable.
boost::asio::awaitable<base::Result<void>> fetch_from_peer(PullRun& run);

}  // namespace varmello::sync::pull_internal
