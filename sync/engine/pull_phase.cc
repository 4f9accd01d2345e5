#include "sync/engine/pull_phase.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <type_traits>
#include <unordered_set>

#include "base/clock.h"
#include "base/syscall.h"
#include "sync/config/ignore.h"
#include "sync/engine/file_stream.h"
#include "sync/engine/folder_tools.h"
#include "sync/engine/plan.h"
#include "sync/engine/pull_phase_internal.h"
#include "sync/engine/reconcile.h"
#include "sync/engine/safe_join.h"
#include "sync/engine/trash.h"

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;

std::size_t depth(const std::string& path) { return std::count(path.begin(), path.end(), '/'); }

// The folders the plan needs: those to make, and those that hold a file to download where this
// side has no folder on record (its scan found none), parents before children.
std::set<std::string> folders_wanted(const SyncPlan& plan, const SyncState& local) {
  std::set<std::string> wanted(plan.dirs_to_create.begin(), plan.dirs_to_create.end());
  for (const auto& path : plan.files_to_download) {
    for (auto slash = path.rfind('/'); slash != std::string::npos && slash > 0;
         slash = path.rfind('/', slash - 1)) {
      std::string parent = path.substr(0, slash);
      auto known = local.dirs.find(parent);
      if (known != local.dirs.end() && is_present(known->second)) break;
      if (!wanted.insert(std::move(parent)).second) break;  // its parents are in already
    }
  }
  return wanted;
}

}  // namespace

namespace {

// Whether this side accepts the peer's record of `path` stamped `stamp` (see
// filter_remote_for_pull).
bool accepted_from_peer(const std::string& path, std::uint64_t stamp,
                        const FolderPermissions& permissions, const std::string& peer_id,
                        std::uint64_t reference_ms) {
  return !peer_stamp_too_far_ahead(stamp, reference_ms) && is_plain_relative_path(path) &&
         !should_ignore(path) && !permissions.is_local_only(path) &&
         permissions.can_peer_write(path, peer_id);
}

// Whether filter_remote_for_pull would keep every record of `remote`: then the pull phase works
// on the peer's state as it is instead of a copy of it.
bool accepts_all(const SyncState& remote, const FolderPermissions& permissions,
                 const std::string& peer_id, std::uint64_t reference_ms) {
  for (const auto& [path, record] : remote.entries) {
    if (!accepted_from_peer(path, record_stamp(record), permissions, peer_id, reference_ms))
      return false;
  }
  for (const auto& [path, record] : remote.dirs) {
    if (!accepted_from_peer(path, record_stamp(record), permissions, peer_id, reference_ms))
      return false;
  }
  return true;
}

}  // namespace

std::uint64_t latest_own_time(const SyncState& local, base::Clock& clock) {
  return std::max(clock.now_ms(), local.logical_clock_ms);
}

SyncState filter_remote_for_pull(const SyncState& remote, const FolderPermissions& permissions,
                                 const std::string& peer_id, std::uint64_t reference_ms) {
  SyncState filtered;
  for (const auto& [path, record] : remote.entries) {
    if (accepted_from_peer(path, record_stamp(record), permissions, peer_id, reference_ms))
      filtered.entries.emplace_hint(filtered.entries.end(), path, record);
  }
  for (const auto& [path, agreed] : remote.last_synced_hashes) {
    if (filtered.entries.contains(path)) filtered.last_synced_hashes.emplace(path, agreed);
  }
  for (const auto& [path, record] : remote.dirs) {
    if (accepted_from_peer(path, record_stamp(record), permissions, peer_id, reference_ms))
      filtered.dirs.emplace_hint(filtered.dirs.end(), path, record);
  }
  return filtered;
}

namespace pull_internal {

PullRun::PullRun(PullInputs& inputs)
    : in(inputs),
      node(inputs.node),
      root(inputs.node.config().sync_dir),
      device(inputs.node.config().device_name),
      local(inputs.local),
      joiner(root) {}

void PullRun::fail_path(const std::string& path, const base::Error& error) {
  outcome.failures.push_back(path + ": " + error.to_string());
  std::fprintf(stderr, "[sync] Could not sync %s: %s\n", path.c_str(), error.to_string().c_str());
}

}  // namespace pull_internal

namespace {

using pull_internal::PullRun;

// The peer's records this side accepts, the logical clock moved past them, the plan, and the
// peer's tombstones taken over.
void prepare_plan(PullRun& run) {
  run.reference_ms = latest_own_time(run.local, run.node.clock());
  if (!accepts_all(run.in.remote, run.in.permissions, run.in.peer_id, run.reference_ms)) {
    run.filtered =
        filter_remote_for_pull(run.in.remote, run.in.permissions, run.in.peer_id, run.reference_ms);
  }
  run.remote = run.filtered ? &*run.filtered : &run.in.remote;
  const SyncState& remote = *run.remote;
  SyncState& local = run.local;
  run.clock_before = local.logical_clock_ms;
  local.logical_clock_ms = std::max(local.logical_clock_ms, remote.max_timestamp());
  run.plan = compute_sync_plan(local, remote);
  run.conflicts =
      std::set<std::string>(run.plan.conflict_paths.begin(), run.plan.conflict_paths.end());

  for (const auto& [path, stamp] : run.plan.file_tombstones) {
    local.entries[path] = remote.entries.at(path);
    local.last_synced_hashes.erase(path);
    run.outcome.changed = true;
  }
  for (const auto& [path, stamp] : run.plan.dir_tombstones) {
    local.dirs[path] = DirDeleted{stamp};
    run.outcome.changed = true;
  }
  run.pending_deletions = std::map<std::string, std::uint64_t>(run.plan.files_to_delete.begin(),
                                                               run.plan.files_to_delete.end());
}

// A file where one of the peer's folders is to go (one to make, or one that holds a file to
// download): the folder wins. A file the peer deleted goes to the trash at once; any other (or
// one saved here since the scan) is kept beside the folder as a conflict copy and recorded as gone,
// so that a file turned into a folder on one side against an edit of it on the other keeps the edit
// and the round goes on.
void clear_files_in_folders_way(PullRun& run) {
  SyncState& local = run.local;
  for (const auto& path : folders_wanted(run.plan, local)) {
    auto folder = safe_join(run.root, path);
    if (!folder) continue;  // refused again, and reported, where the folder is made or used
    auto status = base::sys::lstat(*folder);
    if (!status || !S_ISREG(status->st_mode)) continue;
    auto record = local.entries.find(path);
    const auto* present =
        record == local.entries.end() ? nullptr : std::get_if<EntryPresent>(&record->second);
    std::optional<std::string> held;
    if (present) held = present->sha256;
    run.node.mark_internal_write();
    // The peer's deletion removes the version the scan saw: a file saved here since then is kept
    // as a conflict copy like any other file in the folder's way.
    auto deletion =
        pull_internal::changed_since_scan(std::optional<struct stat>(*status), local, path)
            ? run.pending_deletions.end()
            : run.pending_deletions.find(path);
    if (deletion != run.pending_deletions.end()) {
      auto moved = move_to_trash(run.root, path);
      if (!moved) {
        run.fail_path(path, moved.error());
        continue;
      }
      local.entries[path] = EntryDeleted{deletion->second, std::move(held)};
      run.moved_away.insert(path);
      std::printf("[sync] Moved deleted file to trash: %s\n", path.c_str());
    } else {
      auto kept = move_aside_as_conflict_copy(run.root, path, run.device);
      if (!kept) {
        run.fail_path(path, kept.error());
        continue;
      }
      local.entries[path] = EntryDeleted{next_stamp(local, run.node.clock()), std::move(held)};
      // The file has left the path: a deletion of it the peer sent is settled, and the folder
      // that takes its place is not the deletion step's to trash.
      if (run.pending_deletions.contains(path)) run.moved_away.insert(path);
      std::printf("[conflict] Kept file that a folder replaces as: %s\n", kept->c_str());
    }
    local.last_synced_hashes.erase(path);
    run.outcome.changed = true;
  }
}

// The peer's new folders, parents first. One made here is listed at the downloads' first look
// at it, since the files that go into it are most of what it will hold.
void make_folders(PullRun& run) {
  std::vector<std::string> to_create = run.plan.dirs_to_create;
  std::sort(to_create.begin(), to_create.end(), [](const std::string& a, const std::string& b) {
    return depth(a) != depth(b) ? depth(a) < depth(b) : a < b;
  });
  for (const auto& path : to_create) {
    auto folder = safe_join(run.root, path);
    if (!folder) {
      run.fail_path(path, folder.error());
      continue;
    }
    run.node.mark_internal_write();
    std::error_code error;
    if (fs::create_directories(*folder, error)) run.joiner.mark_fresh(path);
    if (error || !fs::is_directory(*folder)) {
      run.fail_path(
          path, base::Error::io("create folder " + folder->native())
                    .with_cause(base::Error::io(error ? error.message() : "a file is in the way")));
      continue;
    }
    auto record = run.remote->dirs.find(path);
    const auto* present =
        record == run.remote->dirs.end() ? nullptr : std::get_if<DirPresent>(&record->second);
    run.local.dirs[path] = DirPresent{present ? present->updated_at_ms : base::unix_ms()};
    run.outcome.changed = true;
  }
}

// The files the peer deleted, into the trash (those the folders' step moved there already
// aside).
void move_deletions_to_trash(PullRun& run) {
  SyncState& local = run.local;
  std::optional<TrashMover> mover;
  for (const auto& [path, stamp] : run.plan.files_to_delete) {
    if (run.moved_away.contains(path)) continue;
    // The deletion removes the version the scan saw. A file saved here since then is a later
    // change than the deletion: it stays, and the next scan records it with a stamp of its own,
    // which the peer's tombstone (naming the old content) does not beat.
    if (auto target = run.joiner.join(path); target) {
      if (pull_internal::changed_since_scan(target->status, local, path)) {
        std::printf("[sync] Kept file changed here against the peer's deletion: %s\n",
                    path.c_str());
        continue;
      }
    }
    run.node.mark_internal_write();
    if (!mover) mover.emplace(run.root);
    auto moved = mover->move(path);
    if (!moved) {
      std::fprintf(stderr, "[trash] Could not move %s to trash: %s\n", path.c_str(),
                   moved.error().to_string().c_str());
      continue;
    }
    // The tombstone names the content removed here when the peer's names none.
    EntryDeleted tombstone = std::get<EntryDeleted>(run.remote->entries.at(path));
    if (auto mine = local.entries.find(path); !tombstone.sha256 && mine != local.entries.end()) {
      if (const auto* present = std::get_if<EntryPresent>(&mine->second))
        tombstone.sha256 = present->sha256;
    }
    local.entries[path] = std::move(tombstone);
    local.last_synced_hashes.erase(path);
    std::printf("[sync] Moved deleted file to trash: %s\n", path.c_str());
    run.outcome.changed = true;
  }
}

// The folders the peer deleted, children first, each only while it is empty.
void remove_folders(PullRun& run) {
  auto to_remove = run.plan.dirs_to_delete;
  std::stable_sort(to_remove.begin(), to_remove.end(), [](const auto& a, const auto& b) {
    if (depth(a.first) != depth(b.first)) return depth(a.first) > depth(b.first);
    return a.first.size() > b.first.size();
  });
  for (const auto& [path, stamp] : to_remove) {
    run.node.mark_internal_write();
    auto removed = remove_empty_dir_safely(run.root, path);
    if (!removed) {
      std::fprintf(stderr, "[sync] Could not remove empty folder %s: %s\n", path.c_str(),
                   removed.error().to_string().c_str());
      continue;
    }
    if (*removed) {
      run.local.dirs[path] = DirDeleted{stamp};
      run.outcome.changed = true;
    }
  }
}

// What both sides now agree on.
void record_agreement(PullRun& run) {
  const SyncState& remote = *run.remote;
  auto& agreed = run.local.last_synced_hashes;
  // The three maps are walked side by side, in path order; the rules are asked only about a
  // path whose agreed hash would change, which after the first session is almost none.
  auto theirs = remote.entries.begin();
  auto known = agreed.begin();
  for (const auto& [path, record] : run.local.entries) {
    const auto* mine = std::get_if<EntryPresent>(&record);
    if (!mine) continue;
    while (theirs != remote.entries.end() && theirs->first < path) ++theirs;
    if (theirs == remote.entries.end()) break;
    if (theirs->first != path) continue;
    const auto* other = std::get_if<EntryPresent>(&theirs->second);
    if (!other || mine->sha256 != other->sha256) continue;
    while (known != agreed.end() && known->first < path) ++known;
    const bool listed = known != agreed.end() && known->first == path;
    if (listed && known->second == mine->sha256) continue;
    if (should_ignore(path) || run.in.permissions.is_local_only(path)) continue;
    if (listed) {
      known->second = mine->sha256;
    } else {
      known = agreed.emplace_hint(known, path, mine->sha256);
    }
  }
}

// The state saved and published when anything changed, and the peer told the phase is done.
// Whether the plan changes a record outside the node markers' folder.
bool plan_touches_user_content(const SyncPlan& plan) {
  auto outside = [](const auto& items) {
    return std::any_of(items.begin(), items.end(), [](const auto& item) {
      if constexpr (std::is_same_v<std::decay_t<decltype(item)>, std::string>) {
        return !is_node_marker_path(item);
      } else {
        return !is_node_marker_path(item.first);
      }
    });
  };
  return outside(plan.files_to_download) || outside(plan.files_to_delete) ||
         outside(plan.file_tombstones) || outside(plan.dirs_to_create) ||
         outside(plan.dirs_to_delete) || outside(plan.dir_tombstones);
}

boost::asio::awaitable<base::Result<void>> save_and_end(PullRun& run) {
  if (run.outcome.changed || run.local.logical_clock_ms > run.clock_before) {
    auto saved = run.local.save(run.node.paths().state);
    if (!saved) co_return std::unexpected(saved.error());
    run.node.note_state_saved(run.local, plan_touches_user_content(run.plan));
    co_await run.node.publish_local_state(run.local);
  }
  ControlMsg done = control::PhaseDone{};
  co_return co_await send_control(run.in.send, done, run.in.timeouts);
}

// Partial downloads of what the peer no longer offers (deleted, or changed since) are of no use
// any more, and one of a large file would hold the disk for days: they go, unless another peer
// offered that content when it was last seen (the partial file may be its transfer, to resume).
// The others are kept for the next request to resume.
boost::asio::awaitable<void> remove_partials_no_peer_offers(PullRun& run) {
  std::vector<fs::path> stale = partials_not_offered(run.root, run.in.remote);
  if (stale.empty()) co_return;
  std::unordered_set<std::string> elsewhere;
  if (const auto& dashboard = run.node.dashboard()) {
    auto guard = co_await dashboard->peers->lock.read();
    for (const auto& [peer, snapshot] : dashboard->peers->value) {
      if (peer == run.in.peer_id) continue;
      for (const auto& [path, record] : snapshot.manifest) {
        if (const auto* present = std::get_if<EntryPresent>(&record))
          elsewhere.insert(partial_file_path(run.root, present->sha256).filename().native());
      }
    }
  }
  for (const fs::path& partial : stale) {
    if (!elsewhere.contains(partial.filename().native())) (void)base::sys::unlink(partial);
  }
}

}  // namespace

boost::asio::awaitable<base::Result<PullOutcome>> apply_pull_phase(PullInputs in) {
  PullRun run(in);
  prepare_plan(run);
  clear_files_in_folders_way(run);
  make_folders(run);
  auto local_sources = co_await pull_internal::take_local_sources(run);
  if (!local_sources) co_return std::unexpected(local_sources.error());
  auto fetched = co_await pull_internal::fetch_from_peer(run);
  if (!fetched) co_return std::unexpected(fetched.error());
  co_await remove_partials_no_peer_offers(run);
  move_deletions_to_trash(run);
  remove_folders(run);
  record_agreement(run);
  auto ended = co_await save_and_end(run);
  if (!ended) co_return std::unexpected(ended.error());
  co_return std::move(run.outcome);
}

}  // namespace varmello::sync
