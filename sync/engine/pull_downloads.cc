#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <variant>

#include "base/clock.h"
#include "base/mount_table.h"
#include "base/syscall.h"
#include "sync/engine/file_stream.h"
#include "sync/engine/folder_tools.h"
#include "sync/engine/pull_phase_internal.h"
#include "sync/engine/safe_join.h"
#include "sync/engine/trash.h"

// The pull phase's downloads: first from this machine's own content, then from the peer.

namespace varmello::sync::pull_internal {
namespace {

namespace fs = std::filesystem;

// How many file requests may wait for their answers at once.
constexpr std::size_t kRequestWindow = 256;

// Keeps the local version of `path` as a conflict copy, saying which copy was made or why none
// could be.
base::Result<fs::path> keep_conflict_copy(const fs::path& root, const std::string& path,
                                          const std::string& device) {
  auto copy = save_conflict_copy(root, path, device);
  if (copy) {
    std::printf("[conflict] Saved local edit before overwrite: %s\n", copy->c_str());
  } else {
    std::fprintf(stderr, "[conflict] Could not save conflict copy for %s: %s\n", path.c_str(),
                 copy.error().to_string().c_str());
  }
  return copy;
}

// A conflict, or a local edit made after this session's scan, where a download is to go: the
// local content is kept as a conflict copy first (files the service writes itself excepted).
// Whether the download may replace what is there: not when the copy could not be made, for the
// local version would then be lost (the path fails this round and keeps its content).
// `status` becomes what stands there once the copy is made.
bool keep_local_edit(PullRun& run, const std::string& path, const fs::path& target,
                     std::optional<struct stat>& status) {
  bool keep_local = (run.conflicts.contains(path) || changed_since_scan(status, run.local, path)) &&
                    !is_machine_written_path(path);
  if (!keep_local || !status) return true;
  run.node.mark_internal_write();
  auto copy = keep_conflict_copy(run.root, path, run.device);
  if (!copy) {
    run.fail_path(path, copy.error());
    return false;
  }
  auto now = base::sys::lstat(target);
  status = now ? std::optional<struct stat>(*now) : std::nullopt;
  return true;
}

// Whether `now` is the file `seen` was.
bool same_file(const std::optional<struct stat>& seen, const struct stat& now) {
  return seen && seen->st_ino == now.st_ino && seen->st_dev == now.st_dev &&
         seen->st_mode == now.st_mode && seen->st_size == now.st_size &&
         seen->st_mtim.tv_sec == now.st_mtim.tv_sec && seen->st_mtim.tv_nsec == now.st_mtim.tv_nsec;
}

// What a download does just before it replaces its destination: a file there that is no longer
// the one seen when the conflict copy was decided on (the user saved it, or made it, while the
// download was under way) is kept as a conflict copy first. Runs where the file is placed.
BeforeReplace keep_edit_made_meanwhile(const PullRun& run, std::size_t index) {
  const std::string& path = run.to_fetch[index];
  if (is_machine_written_path(path)) return {};
  return [root = run.root, path, device = run.device,
          seen = run.fetch_seen[index]](const fs::path& destination) -> base::Result<void> {
    auto now = base::sys::lstat(destination);
    if (!now || !S_ISREG(now->st_mode) || same_file(seen, *now)) return base::ok();
    auto copy = keep_conflict_copy(root, path, device);
    if (!copy) return std::unexpected(copy.error());
    return base::ok();
  };
}

// The next requests of the window, from `next_request` on, in one buffer for one write. A peer
// that resumes is asked to go on from the partial file this side holds of the content.
std::string next_requests(PullRun& run, std::vector<std::uint64_t>& resume_offsets,
                          std::size_t& next_request, std::size_t next_answer) {
  std::string requests;
  while (next_request < run.to_fetch.size() && next_request - next_answer < kRequestWindow) {
    std::size_t index = next_request++;
    const std::string& wanted = run.to_fetch[index];
    const auto* present = std::get_if<EntryPresent>(&run.remote->entries.at(wanted));
    ControlMsg request = control::RequestFile{wanted};
    if (run.in.peer_can_resume && present) {
      std::optional<std::uint64_t> offset;
      if (run.content->may_have_partial(present->sha256))
        offset = existing_partial_offset(run.root, present->sha256, present->size);
      resume_offsets[index] = offset.value_or(0);
      request = control::RequestFileFrom{wanted, offset.value_or(0), present->sha256};
    }
    append_control(requests, request);
  }
  return requests;
}

// The room left free on the sync folder's disk beyond the downloads: a twentieth of the disk, at
// most 64 MiB, so that the state file, the user's programs and the system still find some.
std::uint64_t space_reserve(std::uint64_t disk_bytes) {
  return std::min<std::uint64_t>(std::uint64_t{64} << 20, disk_bytes / 20);
}

// What the download at `index` still takes on disk: its size, less the partial file a resumed
// transfer goes on from.
std::uint64_t bytes_to_take(const PullRun& run, std::size_t index) {
  const auto* present = std::get_if<EntryPresent>(&run.remote->entries.at(run.to_fetch[index]));
  if (!present) return 0;
  std::uint64_t taken = 0;
  if (run.in.peer_can_resume && run.content && run.content->may_have_partial(present->sha256))
    taken = existing_partial_offset(run.root, present->sha256, present->size).value_or(0);
  return present->size - std::min(taken, present->size);
}

// Leaves out of `to_fetch` the downloads the disk has no room for (beyond space_reserve), each
// reported as that path's failure, so that one file too large for the disk neither fills it nor
// keeps the others from arriving. The smallest are kept first: as many files as the room allows
// arrive. Where the free space cannot be read, every download is tried.
void keep_downloads_that_fit(PullRun& run) {
  if (run.to_fetch.empty()) return;
  auto space = base::volume_space(run.root);
  if (!space) return;
  const std::uint64_t reserve = space_reserve(space->total_bytes);
  std::uint64_t room = space->available_bytes > reserve ? space->available_bytes - reserve : 0;
  std::vector<std::uint64_t> needs(run.to_fetch.size());
  std::vector<std::size_t> smallest_first(run.to_fetch.size());
  for (std::size_t i = 0; i < run.to_fetch.size(); ++i) {
    needs[i] = bytes_to_take(run, i);
    smallest_first[i] = i;
  }
  std::stable_sort(smallest_first.begin(), smallest_first.end(),
                   [&](std::size_t a, std::size_t b) { return needs[a] < needs[b]; });
  std::vector<bool> fits(run.to_fetch.size(), false);
  bool all_fit = true;
  for (std::size_t i : smallest_first) {
    if (needs[i] <= room) {
      room -= needs[i];
      fits[i] = true;
    } else {
      all_fit = false;
    }
  }
  if (all_fit) return;
  std::vector<std::string> kept;
  std::vector<std::optional<struct stat>> kept_seen;
  for (std::size_t i = 0; i < run.to_fetch.size(); ++i) {
    if (fits[i]) {
      kept.push_back(std::move(run.to_fetch[i]));
      kept_seen.push_back(run.fetch_seen[i]);
      continue;
    }
    run.fail_path(run.to_fetch[i], not_enough_space_error(needs[i], space->available_bytes));
  }
  run.to_fetch = std::move(kept);
  run.fetch_seen = std::move(kept_seen);
}

}  // namespace

bool changed_since_scan(const std::optional<struct stat>& status, const SyncState& local,
                        const std::string& path) {
  if (!status) return false;  // nothing there to lose
  auto record = local.entries.find(path);
  const auto* present =
      record == local.entries.end() ? nullptr : std::get_if<EntryPresent>(&record->second);
  if (!present) return S_ISREG(status->st_mode);
  return !S_ISREG(status->st_mode) ||
         static_cast<std::uint64_t>(status->st_size) != present->size ||
         modified_ms_of(*status) != present->modified_ms;
}

std::uint64_t PullRun::downloads_of(const std::string& sha256) {
  if (!download_count) {
    download_count.emplace();
    for (const auto& path : plan.files_to_download) {
      auto record = remote->entries.find(path);
      if (record == remote->entries.end()) continue;
      if (const auto* present = std::get_if<EntryPresent>(&record->second))
        ++(*download_count)[present->sha256];
    }
  }
  return (*download_count)[sha256];
}

void PullRun::record_arrival(const std::string& path, EntryPresent entry) {
  // The answer's header is the peer's word as much as its manifest: a stamp there at the
  // ceiling would carry this side's clock past every later change here as well.
  if (peer_stamp_too_far_ahead(entry.updated_at_ms, reference_ms)) {
    auto announced = remote->entries.find(path);
    entry.updated_at_ms =
        announced == remote->entries.end() ? reference_ms : record_stamp(announced->second);
  }
  local.last_synced_hashes[path] = entry.sha256;
  local.entries[path] = entry;
  std::printf("[sync] Synced file from peer: %s\n", path.c_str());
  outcome.changed = true;
}

void PullRun::settle_placements(std::vector<PlacementQueue::Placed> placed) {
  if (!placed.empty()) node.mark_internal_write();
  for (auto& file : placed) {
    const std::string& path = to_fetch[file.tag];
    if (file.failure) {
      fail_path(path, *file.failure);
    } else {
      record_arrival(path, file.entry);
    }
  }
}

boost::asio::awaitable<base::Result<void>> take_local_sources(PullRun& run) {
  if (!run.plan.files_to_download.empty()) run.content.emplace(run.local, run.root);
  for (const auto& path : run.plan.files_to_download) {
    auto target = run.joiner.join(path);
    if (!target) {
      run.fail_path(path, target.error());
      continue;
    }
    // A folder stands where the peer has a file: the folder wins (the peer keeps its file as a
    // conflict copy beside it), or, when the peer deleted the folder, the file comes once the
    // folder is gone.
    if (target->status && S_ISDIR(target->status->st_mode)) continue;
    std::optional<struct stat> seen = target->status;
    if (!keep_local_edit(run, path, target->path, seen)) continue;

    const auto* remote_present = std::get_if<EntryPresent>(&run.remote->entries.at(path));
    if (remote_present && run.content->may_provide(remote_present->sha256)) {
      // The joiner's answer may be some milliseconds old: the target is checked again right
      // before a local source is put there.
      auto checked = safe_join(run.root, path);
      if (!checked) {
        run.fail_path(path, checked.error());
        continue;
      }
      run.node.mark_internal_write();
      InstantLocalSyncInputs local_source{run.node,
                                          run.local,
                                          path,
                                          *remote_present,
                                          run.downloads_of(remote_present->sha256),
                                          run.pending_deletions,
                                          run.moved_away,
                                          &*run.content,
                                          std::move(*checked)};
      auto taken = co_await try_instant_local_sync(local_source);
      if (!taken) co_return std::unexpected(taken.error());
      if (*taken) {
        run.local.last_synced_hashes[path] = remote_present->sha256;
        run.local.entries[path] = **taken;
        run.content->add(path, **taken);
        run.outcome.changed = true;
        continue;
      }
    }
    run.to_fetch.push_back(path);
    run.fetch_seen.push_back(seen);
  }
  co_return base::ok();
}

// Requests go out ahead of the answers, a window at a time: the peer answers them in order, and
// a request's round trip no longer stands between two files. Small files are put in place beside
// the stream (placement_queue.h); a file that goes through its partial file on disk (large or
// resumed) waits until those placements are done, since one of them may use the same partial
// file.
boost::asio::awaitable<base::Result<void>> fetch_from_peer(PullRun& run) {
  keep_downloads_that_fit(run);
  PlacementQueue placements;
  std::vector<std::uint64_t> resume_offsets(run.to_fetch.size(), 0);
  std::size_t next_request = 0;
  base::Result<void> broken = base::ok();
  for (std::size_t next_answer = 0; next_answer < run.to_fetch.size(); ++next_answer) {
    // The window is topped up once half of it is answered, its new requests in one write.
    if (next_request < run.to_fetch.size() && next_request - next_answer <= kRequestWindow / 2) {
      std::string requests = next_requests(run, resume_offsets, next_request, next_answer);
      auto sent = co_await write_frames(run.in.send, requests, run.in.timeouts);
      if (!sent) broken = std::unexpected(sent.error());
    }
    if (!broken) break;
    const std::string& path = run.to_fetch[next_answer];
    const auto* wanted = std::get_if<EntryPresent>(&run.remote->entries.at(path));
    bool on_disk = resume_offsets[next_answer] != 0 || !wanted || wanted->size > kHeldFileLimit;
    if (on_disk && !placements.empty()) {
      std::vector<PlacementQueue::Placed> placed_so_far = co_await placements.drain();
      run.settle_placements(std::move(placed_so_far));
    }
    run.node.mark_internal_write();
    StreamAfterFailure after = StreamAfterFailure::broken;
    auto received = co_await recv_file_stream_held(
        run.in.recv, run.root, path, run.in.peer_name, run.node.progress_slot(), run.in.timeouts,
        &after, keep_edit_made_meanwhile(run, next_answer));
    if (!received) {
      if (after == StreamAfterFailure::broken) {
        broken = std::unexpected(received.error());
        break;
      }
      run.fail_path(path, received.error());
      continue;
    }
    if (!*received) {  // the peer no longer has it, or not as its record said
      run.outcome.held_back = true;
      continue;
    }
    if (auto* held = std::get_if<HeldFile>(&**received)) {
      run.node.mark_internal_write();
      co_await placements.submit(next_answer, std::move(*held));
      continue;
    }
    run.node.mark_internal_write();
    run.record_arrival(path, std::get<EntryPresent>(**received));
  }
  // Every placement ends before the phase goes on (or ends): none runs after what follows.
  std::vector<PlacementQueue::Placed> placed_last = co_await placements.drain();
  run.settle_placements(std::move(placed_last));
  co_return broken;
}

}  // namespace varmello::sync::pull_internal

namespace varmello::sync {

bool is_machine_written_path(std::string_view path) {
  for (std::string_view folder : {kRemoteNodesDirName, kTalkDirName}) {
    if (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/') {
      return true;
    }
  }
  return false;
}

base::Error not_enough_space_error(std::uint64_t needed_bytes, std::uint64_t free_bytes) {
  const std::string needed = std::to_string(needed_bytes);
  const std::string free = std::to_string(free_bytes);
  return base::Error::io(std::string(kNotEnoughSpacePrefix) + needed + " bájt kellene, " + free +
                         " bájt szabad (not enough free space on the disk for the file: it needs " +
                         needed + " bytes, " + free + " are free)");
}

}  // namespace varmello::sync
