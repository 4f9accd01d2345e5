#pragma once
// What one pull phase takes over from a peer: the comparison of the local state with the
// peer's (already reduced to the paths this side accepts from it). Last writer wins per path by
// record stamp, ties broken on the content hash, tombstones for deletions, and a conflict copy
// when both sides changed a file since they last agreed. Only changes from the peer to this
// side are planned; the peer plans the other direction with the same rules, so exactly one of
// two differing versions wins on both machines. Pure: reads both states, touches nothing.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sync/engine/state.h"

namespace varmello::sync {

struct SyncPlan {
  std::vector<std::string> files_to_download;
  std::vector<std::string> conflict_paths;  // a subset of files_to_download
  std::vector<std::pair<std::string, std::uint64_t>> files_to_delete;
  std::vector<std::pair<std::string, std::uint64_t>> file_tombstones;
  std::vector<std::string> dirs_to_create;
  std::vector<std::pair<std::string, std::uint64_t>> dirs_to_delete;
  std::vector<std::pair<std::string, std::uint64_t>> dir_tombstones;

  friend bool operator==(const SyncPlan&, const SyncPlan&) = default;
};

// The remote state's `last_synced_hashes` are the peer's agreed hashes of the files it edited
// since it last agreed on them (see control::Manifest::agreed_hashes), possibly none.
SyncPlan compute_sync_plan(const SyncState& local, const SyncState& remote);

}  // namespace varmello::sync
