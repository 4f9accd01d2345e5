#include "sync/engine/plan.h"

#include "sync/config/ignore.h"

namespace varmello::sync {
namespace {

// Whether a differing remote present version replaces the local one. The stamps decide, ties
// by the larger hash text; except where the last agreed content tells more: a side whose
// content is still what both last agreed on did not change it, so the other side's edit wins
// whatever the stamps (a re-stamp of an unchanged file, after a visibility change say, must not
// carry old content over a newer edit). Both sides record the same agreed hash, so both reach
// the same verdict.
bool remote_wins(const EntryPresent& local, const EntryPresent& remote, const std::string* agreed) {
  if (agreed && !agreed->empty()) {
    bool local_unchanged = *agreed == local.sha256;
    bool remote_unchanged = *agreed == remote.sha256;
    if (local_unchanged != remote_unchanged) return local_unchanged;
  }
  if (remote.updated_at_ms != local.updated_at_ms)
    return remote.updated_at_ms > local.updated_at_ms;
  return remote.sha256 > local.sha256;
}

// Whether a deletion removes a present version, the same answer from either side. A deletion
// removes only the content it saw: a version it names another content of outlives it whatever
// the stamps (an edit the deleting side never saw, or made while its clock ran ahead, comes
// back to it). A deletion of this very content, or one that names none (written before
// tombstones named it), wins when it is the later change; on equal stamps the present version
// wins, so that no content is lost.
bool deletion_wins(const EntryPresent& present, const EntryDeleted& deletion) {
  if (deletion.sha256 && *deletion.sha256 != present.sha256) return false;
  return deletion.deleted_at_ms > present.updated_at_ms;
}

// Finds the records of paths asked for in increasing order by stepping on from the last one
// found: the peer's records and the local ones mostly list the same paths in the same order, and
// a few steps cost less than a search from the top (a far jump still searches).
template <class Map>
class ForwardFinder {
 public:
  explicit ForwardFinder(const Map& map) : map_(map), at_(map.begin()) {}
  typename Map::const_iterator find(const std::string& key) {
    for (int step = 0; step < 8 && at_ != map_.end() && at_->first < key; ++step) ++at_;
    if (at_ != map_.end() && at_->first < key) at_ = map_.lower_bound(key);
    return at_ != map_.end() && at_->first == key ? at_ : map_.end();
  }

 private:
  const Map& map_;
  typename Map::const_iterator at_;
};

void plan_file(const std::string& path, const EntryState& remote_record, const SyncState& local,
               const SyncState& remote, ForwardFinder<std::map<std::string, EntryState>>& finder,
               SyncPlan& plan) {
  auto found = finder.find(path);
  const auto* remote_present = std::get_if<EntryPresent>(&remote_record);
  if (found == local.entries.end()) {
    if (remote_present) {
      plan.files_to_download.push_back(path);
    } else {
      plan.file_tombstones.emplace_back(path, std::get<EntryDeleted>(remote_record).deleted_at_ms);
    }
    return;
  }
  const EntryState& mine = found->second;
  if (const auto* local_present = std::get_if<EntryPresent>(&mine)) {
    if (remote_present) {
      if (remote_present->sha256 == local_present->sha256) return;
      auto agreed_entry = local.last_synced_hashes.find(path);
      const std::string* agreed =
          agreed_entry == local.last_synced_hashes.end() ? nullptr : &agreed_entry->second;
      // The peer says its version is an edit of exactly this one (it took this content from
      // here, which this side does not know until it hears back): the edit wins, nothing to
      // keep. The peer, seeing its own agreed hash equal this side's content, agrees.
      auto remote_base = remote.last_synced_hashes.find(path);
      if (remote_base != remote.last_synced_hashes.end() &&
          remote_base->second == local_present->sha256) {
        plan.files_to_download.push_back(path);
        return;
      }
      if (!remote_wins(*local_present, *remote_present, agreed)) return;
      // Two versions that were never agreed on (both sides made the path before they met, or a
      // local record that could not be trusted, marked by an empty agreed hash), or both
      // changed since their last agreement: the local one is kept beside the winner.
      if (!agreed || (*agreed != local_present->sha256 && *agreed != remote_present->sha256)) {
        plan.conflict_paths.push_back(path);
      }
      plan.files_to_download.push_back(path);
    } else if (deletion_wins(*local_present, std::get<EntryDeleted>(remote_record))) {
      plan.files_to_delete.emplace_back(path, std::get<EntryDeleted>(remote_record).deleted_at_ms);
    }
    return;
  }
  const EntryDeleted& local_deleted = std::get<EntryDeleted>(mine);
  if (remote_present) {
    if (!deletion_wins(*remote_present, local_deleted)) plan.files_to_download.push_back(path);
  } else {
    std::uint64_t deleted_at = std::get<EntryDeleted>(remote_record).deleted_at_ms;
    if (deleted_at > local_deleted.deleted_at_ms)
      plan.file_tombstones.emplace_back(path, deleted_at);
  }
}

void plan_dir(const std::string& path, const DirState& remote, const SyncState& local,
              ForwardFinder<std::map<std::string, DirState>>& finder, SyncPlan& plan) {
  auto found = finder.find(path);
  const auto* remote_present = std::get_if<DirPresent>(&remote);
  std::uint64_t remote_deleted_at = remote_present ? 0 : std::get<DirDeleted>(remote).deleted_at_ms;
  if (found == local.dirs.end()) {
    if (remote_present) {
      plan.dirs_to_create.push_back(path);
    } else {
      plan.dir_tombstones.emplace_back(path, remote_deleted_at);
    }
    return;
  }
  if (const auto* local_present = std::get_if<DirPresent>(&found->second)) {
    if (!remote_present && remote_deleted_at > local_present->updated_at_ms) {
      plan.dirs_to_delete.emplace_back(path, remote_deleted_at);
    }
    return;
  }
  std::uint64_t local_deleted_at = std::get<DirDeleted>(found->second).deleted_at_ms;
  if (remote_present) {
    if (remote_present->updated_at_ms >= local_deleted_at) plan.dirs_to_create.push_back(path);
  } else if (remote_deleted_at > local_deleted_at) {
    plan.dir_tombstones.emplace_back(path, remote_deleted_at);
  }
}

}  // namespace

SyncPlan compute_sync_plan(const SyncState& local, const SyncState& remote) {
  SyncPlan plan;
  ForwardFinder local_entries(local.entries);
  for (const auto& [path, record] : remote.entries) {
    if (!should_ignore(path)) plan_file(path, record, local, remote, local_entries, plan);
  }
  ForwardFinder local_dirs(local.dirs);
  for (const auto& [path, record] : remote.dirs) {
    if (!should_ignore(path)) plan_dir(path, record, local, local_dirs, plan);
  }
  return plan;
}

}  // namespace varmello::sync
