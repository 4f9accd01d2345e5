/*
 * Compares a drive's previous catalogue with the rows of a new walk and returns one event per
 * difference, with a count for each kind. Files at known paths are judged at once; files at new
 * paths wait until the vanished ones are known, because a matching hash turns such a pair into a
 * rename. What is left over is added or deleted.
 */
#include "vault/drives/change_classification.h"

#include <unordered_set>

#include "base/ids.h"

namespace varmello::vault {
namespace {

// Points into the caller's `rows`, so it must not outlive the call.
struct Candidate {
  const RowData* row;
  std::string hash;
};

struct Missing {
  std::string hash;
  std::uint64_t size = 0;
};

}  // namespace

DriveChangeSet classify_drive_changes(const PreviousCatalog& previous,
                                      const std::vector<RowData>& rows, bool force_rehash,
                                      std::string_view snapshot_id, std::string_view drive_id,
                                      std::uint64_t detected_at_ms, WalkCoverage coverage) {
  DriveChangeSet changes;
  const auto event = [&](std::string_view type, std::string rel_path, std::string old_rel_path,
                         std::uint64_t size, std::string old_blake3, std::string new_blake3) {
    DriveChangeEventDto e;
    e.id = base::new_uuid_v4();
    e.snapshot_id = std::string(snapshot_id);
    e.drive_id = std::string(drive_id);
    e.event_type = std::string(type);
    e.rel_path = std::move(rel_path);
    e.old_rel_path = std::move(old_rel_path);
    e.size = size;
    e.old_blake3 = std::move(old_blake3);
    e.new_blake3 = std::move(new_blake3);
    e.detected_at_ms = detected_at_ms;
    changes.events.push_back(std::move(e));
  };

  std::unordered_set<std::string_view> current;
  std::vector<Candidate> candidates;
  for (const RowData& row : rows) {
    if (row.is_dir) continue;
    current.insert(row.rel_path);
    // An empty hash stands for an unknown one and never takes part in rename matching.
    const std::string hash = row.blake3.value_or("");
    auto found = previous.find(row.rel_path);
    if (found == previous.end()) {
      candidates.push_back({&row, hash});
      continue;
    }
    const PreviousRow& before = found->second;
    if (before.is_dir) continue;
    // A new size is enough. With the size unchanged, a new time counts only if the hash differs
    // too, so a file that was merely touched gives no event.
    if (before.size != row.size ||
        (before.modified_ms != row.modified_ms && before.blake3 != hash)) {
      event("modified", row.rel_path, "", row.size, before.blake3, hash);
      ++changes.modified;
    } else if (before.modified_ms == row.modified_ms && force_rehash && !before.blake3.empty() &&
               !hash.empty() && before.blake3 != hash) {
      event("bitrot", row.rel_path, "", row.size, before.blake3, hash);
      ++changes.bitrot;
    }
  }

  std::unordered_map<std::string, Missing> missing;
  // After an incomplete walk an unseen file may still exist, so nothing is reported as deleted or
  // renamed; new paths become "added".
  if (coverage == WalkCoverage::complete) {
    for (const auto& [rel_path, before] : previous) {
      if (!before.is_dir && !current.contains(rel_path)) {
        missing.emplace(rel_path, Missing{before.blake3, before.size});
      }
    }
  }
  std::unordered_map<std::string, std::vector<std::string>> by_hash;
  for (const auto& [rel_path, gone] : missing) {
    if (!gone.hash.empty()) by_hash[gone.hash].push_back(rel_path);
  }

  for (const Candidate& candidate : candidates) {
    auto paths = candidate.hash.empty() ? by_hash.end() : by_hash.find(candidate.hash);
    if (paths != by_hash.end() && !paths->second.empty()) {
      // Each vanished path serves one rename: with one gone file and two new copies of it, the
      // first copy is "renamed" and the second "added". Erasing it from `missing` prevents a
      // "deleted" event as well, and has to happen before the path is moved away.
      std::string old_path = std::move(paths->second.back());
      paths->second.pop_back();
      missing.erase(old_path);
      event("renamed", candidate.row->rel_path, std::move(old_path), candidate.row->size,
            candidate.hash, candidate.hash);
      ++changes.renamed;
    } else {
      event("added", candidate.row->rel_path, "", candidate.row->size, "", candidate.hash);
      ++changes.added;
    }
  }
  for (auto& [rel_path, gone] : missing) {
    event("deleted", rel_path, "", gone.size, gone.hash, "");
    ++changes.deleted;
  }
  return changes;
}

}  // namespace varmello::vault
