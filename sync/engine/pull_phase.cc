#include "sync/engine/pull_phase.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "base/clock.h"
#include "base/syscall.h"
#include "sync/config/ignore.h"
#include "sync/engine/file_stream.h"
#include "sync/engine/folder_tools.h"
#include "sync/engine/instant_local_sync.h"
#include "sync/engine/placement_queue.h"
#include "sync/engine/plan.h"
#include "sync/engine/safe_join.h"
#include "sync/engine/trash.h"

namespace varmello::sync {
namespace {

namespace fs = std::filesystem;

// How many file requests may wait for their answers at once.
constexpr std::size_t kRequestWindow = 256;

std::size_t depth(const std::string& path) { return std::count(path.begin(), path.end(), '/'); }

bool in_remote_nodes(const std::string& path) {
  return path.size() > kRemoteNodesDirName.size() && path.starts_with(kRemoteNodesDirName) &&
         path[kRemoteNodesDirName.size()] == '/';
}

// Whether the file whose lstat is `status` (nothing: no file there) is no longer what the local
// record of `path` says (the user changed, created or replaced it while the session ran): its
// content must be kept before replacing.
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

// Whether this side accepts the peer's record of `path` (see filter_remote_for_pull).
bool accepted_from_peer(const std::string& path, const FolderPermissions& permissions,
                        const std::string& peer_id) {
  return !should_ignore(path) && !permissions.is_local_only(path) &&
         permissions.can_peer_write(path, peer_id);
}

// Whether filter_remote_for_pull would keep every record of `remote`: then the pull phase works
// on the peer's state as it is instead of a copy of it.
bool accepts_all(const SyncState& remote, const FolderPermissions& permissions,
                 const std::string& peer_id) {
  for (const auto& [path, record] : remote.entries) {
    if (!accepted_from_peer(path, permissions, peer_id)) return false;
  }
  for (const auto& [path, record] : remote.dirs) {
    if (!accepted_from_peer(path, permissions, peer_id)) return false;
  }
  return true;
}

}  // namespace

SyncState filter_remote_for_pull(const SyncState& remote, const FolderPermissions& permissions,
                                 const std::string& peer_id) {
  SyncState filtered;
  for (const auto& [path, record] : remote.entries) {
    if (accepted_from_peer(path, permissions, peer_id))
      filtered.entries.emplace_hint(filtered.entries.end(), path, record);
  }
  for (const auto& [path, agreed] : remote.last_synced_hashes) {
    if (filtered.entries.contains(path)) filtered.last_synced_hashes.emplace(path, agreed);
  }
  for (const auto& [path, record] : remote.dirs) {
    if (accepted_from_peer(path, permissions, peer_id))
      filtered.dirs.emplace_hint(filtered.dirs.end(), path, record);
  }
  return filtered;
}

boost::asio::awaitable<base::Result<PullOutcome>> apply_pull_phase(PullInputs in) {
  NodeCtx& node = in.node;
  const fs::path root = node.config().sync_dir;
  const std::string device = node.config().device_name;
  SyncState& local = in.local;
  PullOutcome outcome;
  auto fail_path = [&](const std::string& path, const base::Error& error) {
    outcome.failures.push_back(path + ": " + error.to_string());
    std::fprintf(stderr, "[sync] Could not sync %s: %s\n", path.c_str(), error.to_string().c_str());
  };

  // 1-3. Filter, clock, plan.
  std::optional<SyncState> filtered;
  if (!accepts_all(in.remote, in.permissions, in.peer_id))
    filtered = filter_remote_for_pull(in.remote, in.permissions, in.peer_id);
  const SyncState& remote = filtered ? *filtered : in.remote;
  std::uint64_t clock_before = local.logical_clock_ms;
  local.logical_clock_ms = std::max(local.logical_clock_ms, remote.max_timestamp());
  SyncPlan plan = compute_sync_plan(local, remote);
  std::set<std::string> conflicts(plan.conflict_paths.begin(), plan.conflict_paths.end());

  // 4-5. Tombstones, with the content each deletion removed.
  for (const auto& [path, stamp] : plan.file_tombstones) {
    local.entries[path] = remote.entries.at(path);
    local.last_synced_hashes.erase(path);
    outcome.changed = true;
  }
  for (const auto& [path, stamp] : plan.dir_tombstones) {
    local.dirs[path] = DirDeleted{stamp};
    outcome.changed = true;
  }

  std::map<std::string, std::uint64_t> pending_deletions(plan.files_to_delete.begin(),
                                                         plan.files_to_delete.end());
  std::set<std::string> moved_away;

  // A file where one of the peer's folders is to go (one to make, or one that holds a file to
  // download): the folder wins. A file the peer deleted goes to the trash at once; any other is
  // kept beside the folder as a conflict copy and recorded as gone, so that a file turned into a
  // folder on one side against an edit of it on the other keeps the edit and the round goes on.
  for (const auto& path : folders_wanted(plan, local)) {
    auto folder = safe_join(root, path);
    if (!folder) continue;  // refused again, and reported, where the folder is made or used
    auto status = base::sys::lstat(*folder);
    if (!status || !S_ISREG(status->st_mode)) continue;
    auto record = local.entries.find(path);
    const auto* present =
        record == local.entries.end() ? nullptr : std::get_if<EntryPresent>(&record->second);
    std::optional<std::string> held;
    if (present) held = present->sha256;
    node.mark_internal_write();
    if (auto deletion = pending_deletions.find(path); deletion != pending_deletions.end()) {
      auto moved = move_to_trash(root, path);
      if (!moved) {
        fail_path(path, moved.error());
        continue;
      }
      local.entries[path] = EntryDeleted{deletion->second, std::move(held)};
      moved_away.insert(path);
      std::printf("[sync] Moved deleted file to trash: %s\n", path.c_str());
    } else {
      auto kept = move_aside_as_conflict_copy(root, path, device);
      if (!kept) {
        fail_path(path, kept.error());
        continue;
      }
      local.entries[path] = EntryDeleted{next_stamp(local, node.clock()), std::move(held)};
      std::printf("[conflict] Kept file that a folder replaces as: %s\n", kept->c_str());
    }
    local.last_synced_hashes.erase(path);
    outcome.changed = true;
  }

  // 6. Folders, parents first.
  std::vector<std::string> to_create = plan.dirs_to_create;
  std::sort(to_create.begin(), to_create.end(), [](const std::string& a, const std::string& b) {
    return depth(a) != depth(b) ? depth(a) < depth(b) : a < b;
  });
  // The downloads below look at each folder once; one made here is listed at that look, since
  // the files that go into it are most of what it will hold.
  FolderJoiner joiner(root);
  for (const auto& path : to_create) {
    auto folder = safe_join(root, path);
    if (!folder) {
      fail_path(path, folder.error());
      continue;
    }
    node.mark_internal_write();
    std::error_code error;
    if (fs::create_directories(*folder, error)) joiner.mark_fresh(path);
    if (error || !fs::is_directory(*folder)) {
      fail_path(path,
                base::Error::io("create folder " + folder->native())
                    .with_cause(base::Error::io(error ? error.message() : "a file is in the way")));
      continue;
    }
    auto record = remote.dirs.find(path);
    const auto* present =
        record == remote.dirs.end() ? nullptr : std::get_if<DirPresent>(&record->second);
    local.dirs[path] = DirPresent{present ? present->updated_at_ms : base::unix_ms()};
    outcome.changed = true;
  }

  // 7-8. Downloads.
  // How many downloads want each content, counted when a local source is first looked at.
  std::optional<std::map<std::string, std::uint64_t>> download_count;
  auto downloads_of = [&](const std::string& sha256) {
    if (!download_count) {
      download_count.emplace();
      for (const auto& path : plan.files_to_download) {
        auto record = remote.entries.find(path);
        if (record == remote.entries.end()) continue;
        if (const auto* present = std::get_if<EntryPresent>(&record->second))
          ++(*download_count)[present->sha256];
      }
    }
    return (*download_count)[sha256];
  };
  std::vector<std::string> to_fetch;
  // Made only when something is to be downloaded: indexing every local file costs a phase of a
  // large folder with nothing to do several milliseconds.
  std::optional<LocalContentIndex> content;
  if (!plan.files_to_download.empty()) content.emplace(local, root);
  for (const auto& path : plan.files_to_download) {
    auto target = joiner.join(path);
    if (!target) {
      fail_path(path, target.error());
      continue;
    }
    // A folder stands where the peer has a file: the folder wins (the peer keeps its file as a
    // conflict copy beside it), or, when the peer deleted the folder, the file comes once the
    // folder is gone.
    if (target->status && S_ISDIR(target->status->st_mode)) continue;
    // A conflict, or a local edit made after this session's scan: keep the local content.
    bool keep_local =
        (conflicts.contains(path) || changed_since_scan(target->status, local, path)) &&
        !in_remote_nodes(path);
    if (keep_local && target->status) {
      node.mark_internal_write();
      auto copy = save_conflict_copy(root, path, device);
      if (copy) {
        std::printf("[conflict] Saved local edit before overwrite: %s\n", copy->c_str());
      } else {
        std::fprintf(stderr, "[conflict] Could not save conflict copy for %s: %s\n", path.c_str(),
                     copy.error().to_string().c_str());
      }
    }

    const EntryState& remote_record = remote.entries.at(path);
    const auto* remote_present = std::get_if<EntryPresent>(&remote_record);
    if (remote_present && content->may_provide(remote_present->sha256)) {
      // The joiner's answer may be some milliseconds old: the target is checked again right
      // before a local source is put there.
      auto checked = safe_join(root, path);
      if (!checked) {
        fail_path(path, checked.error());
        continue;
      }
      node.mark_internal_write();
      InstantLocalSyncInputs local_source{node,
                                          local,
                                          path,
                                          *remote_present,
                                          downloads_of(remote_present->sha256),
                                          pending_deletions,
                                          moved_away,
                                          &*content,
                                          std::move(*checked)};
      auto taken = co_await try_instant_local_sync(local_source);
      if (!taken) co_return std::unexpected(taken.error());
      if (*taken) {
        local.last_synced_hashes[path] = remote_present->sha256;
        local.entries[path] = **taken;
        content->add(path, **taken);
        outcome.changed = true;
        continue;
      }
    }

    to_fetch.push_back(path);
  }

  // The rest comes from the peer. Requests go out ahead of the answers, a window at a time: the
  // peer answers them in order, and a request's round trip no longer stands between two files.
  // Small files are put in place beside the stream (placement_queue.h); a file that goes
  // through its partial file on disk (large or resumed) waits until those placements are done,
  // since one of them may use the same partial file.
  PlacementQueue placements;
  auto record_arrival = [&](const std::string& path, const EntryPresent& entry) {
    local.last_synced_hashes[path] = entry.sha256;
    local.entries[path] = entry;
    std::printf("[sync] Synced file from peer: %s\n", path.c_str());
    outcome.changed = true;
  };
  auto settle_placements = [&](std::vector<PlacementQueue::Placed> placed) {
    if (!placed.empty()) node.mark_internal_write();
    for (auto& file : placed) {
      const std::string& path = to_fetch[file.tag];
      if (file.failure) {
        fail_path(path, *file.failure);
      } else {
        record_arrival(path, file.entry);
      }
    }
  };
  std::vector<std::uint64_t> resume_offsets(to_fetch.size(), 0);
  std::size_t next_request = 0;
  base::Result<void> broken = base::ok();
  for (std::size_t next_answer = 0; next_answer < to_fetch.size(); ++next_answer) {
    // The window is topped up once half of it is answered, its new requests in one write.
    if (next_request < to_fetch.size() && next_request - next_answer <= kRequestWindow / 2) {
      std::string requests;
      while (next_request < to_fetch.size() && next_request - next_answer < kRequestWindow) {
        std::size_t index = next_request++;
        const std::string& wanted = to_fetch[index];
        const auto* present = std::get_if<EntryPresent>(&remote.entries.at(wanted));
        ControlMsg request = control::RequestFile{wanted};
        if (in.peer_can_resume && present) {
          std::optional<std::uint64_t> offset;
          if (content->may_have_partial(present->sha256))
            offset = existing_partial_offset(root, present->sha256, present->size);
          resume_offsets[index] = offset.value_or(0);
          request = control::RequestFileFrom{wanted, offset.value_or(0), present->sha256};
        }
        append_control(requests, request);
      }
      auto sent = co_await write_frames(in.send, requests, in.timeouts);
      if (!sent) broken = std::unexpected(sent.error());
    }
    if (!broken) break;
    const std::string& path = to_fetch[next_answer];
    const auto* wanted = std::get_if<EntryPresent>(&remote.entries.at(path));
    bool on_disk = resume_offsets[next_answer] != 0 || !wanted || wanted->size > kHeldFileLimit;
    if (on_disk && !placements.empty()) {
      std::vector<PlacementQueue::Placed> placed_so_far = co_await placements.drain();
      settle_placements(std::move(placed_so_far));
    }
    node.mark_internal_write();
    StreamAfterFailure after = StreamAfterFailure::broken;
    auto received = co_await recv_file_stream_held(in.recv, root, path, in.peer_name,
                                                   node.progress_slot(), in.timeouts, &after);
    if (!received) {
      if (after == StreamAfterFailure::broken) {
        broken = std::unexpected(received.error());
        break;
      }
      fail_path(path, received.error());
      continue;
    }
    if (!*received) continue;  // the peer no longer has it
    if (auto* held = std::get_if<HeldFile>(&**received)) {
      node.mark_internal_write();
      co_await placements.submit(next_answer, std::move(*held));
      continue;
    }
    node.mark_internal_write();
    record_arrival(path, std::get<EntryPresent>(**received));
  }
  // Every placement ends before the phase goes on (or ends): none runs after what follows.
  std::vector<PlacementQueue::Placed> placed_last = co_await placements.drain();
  settle_placements(std::move(placed_last));
  if (!broken) co_return std::unexpected(broken.error());

  // 9. Deletions into the trash.
  for (const auto& [path, stamp] : plan.files_to_delete) {
    if (moved_away.contains(path)) continue;
    node.mark_internal_write();
    auto moved = move_to_trash(root, path);
    if (!moved) {
      std::fprintf(stderr, "[trash] Could not move %s to trash: %s\n", path.c_str(),
                   moved.error().to_string().c_str());
      continue;
    }
    // The tombstone names the content removed here when the peer's names none.
    EntryDeleted tombstone = std::get<EntryDeleted>(remote.entries.at(path));
    if (auto mine = local.entries.find(path); !tombstone.sha256 && mine != local.entries.end()) {
      if (const auto* present = std::get_if<EntryPresent>(&mine->second))
        tombstone.sha256 = present->sha256;
    }
    local.entries[path] = std::move(tombstone);
    local.last_synced_hashes.erase(path);
    std::printf("[sync] Moved deleted file to trash: %s\n", path.c_str());
    outcome.changed = true;
  }

  // 10. Folders, children first.
  auto to_remove = plan.dirs_to_delete;
  std::stable_sort(to_remove.begin(), to_remove.end(), [](const auto& a, const auto& b) {
    if (depth(a.first) != depth(b.first)) return depth(a.first) > depth(b.first);
    return a.first.size() > b.first.size();
  });
  for (const auto& [path, stamp] : to_remove) {
    node.mark_internal_write();
    auto removed = remove_empty_dir_safely(root, path);
    if (!removed) {
      std::fprintf(stderr, "[sync] Could not remove empty folder %s: %s\n", path.c_str(),
                   removed.error().to_string().c_str());
      continue;
    }
    if (*removed) {
      local.dirs[path] = DirDeleted{stamp};
      outcome.changed = true;
    }
  }

  // 11. What both sides now agree on.
  for (const auto& [path, record] : local.entries) {
    if (should_ignore(path) || in.permissions.is_local_only(path)) continue;
    auto theirs = remote.entries.find(path);
    if (theirs == remote.entries.end()) continue;
    const auto* mine = std::get_if<EntryPresent>(&record);
    const auto* other = std::get_if<EntryPresent>(&theirs->second);
    if (mine && other && mine->sha256 == other->sha256)
      local.last_synced_hashes[path] = mine->sha256;
  }

  // 12-13. Save, publish, end the phase.
  if (outcome.changed || local.logical_clock_ms > clock_before) {
    auto saved = local.save(node.paths().state);
    if (!saved) co_return std::unexpected(saved.error());
    co_await node.publish_local_state(local);
  }
  ControlMsg done = control::PhaseDone{};
  auto sent = co_await send_control(in.send, done, in.timeouts);
  if (!sent) co_return std::unexpected(sent.error());
  co_return outcome;
}

}  // namespace varmello::sync
