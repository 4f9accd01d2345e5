#include "ops/rename_apply.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>

#include "base/clock.h"
#include "base/file_io.h"
#include "base/ids.h"
#include "base/json.h"
#include "base/syscall.h"
#include "base/text.h"
#include "ops/rename_preview.h"
#include "vfs/file_system.h"

namespace varmello::ops {
namespace {

namespace fs = std::filesystem;
using base::Error;
using base::path_to_text;
using base::Result;

constexpr std::string_view kTemporaryPrefix = ".vl_rename_tmp_";
constexpr std::string_view kSnapshotPrefix = "rename-";
constexpr std::string_view kSnapshotSuffix = ".json";
constexpr std::size_t kSnapshotIdLength = 10;
constexpr std::size_t kMaxUndoIdLength = 40;

// One entry of a two-phase run and where it stands now.
struct StagedRename {
  enum class Place { old_name, temporary, new_name };
  fs::path source;
  fs::path temporary;
  fs::path destination;
  Place place = Place::old_name;
};

// Takes every staged entry back to its old name, the finalised ones through their temporary
// names again; an entry that cannot go back is put under its new name if it can. Never replaces
// anything. Returns what the failure message adds: where the entries stand.
std::string roll_back(std::vector<StagedRename>& staged, const RenameStep& step) {
  using Place = StagedRename::Place;
  for (auto it = staged.rbegin(); it != staged.rend(); ++it) {
    if (it->place == Place::new_name &&
        step(it->destination, it->temporary, RenamePhase::rollback)) {
      it->place = Place::temporary;
    }
  }
  // Repeated while an entry finds its place: an entry inside a selected folder can only go back
  // once the folder has its old name again, which may come later in the list.
  for (bool moved = true; moved;) {
    moved = false;
    for (StagedRename& entry : staged) {
      if (entry.place != Place::temporary) continue;
      if (step(entry.temporary, entry.source, RenamePhase::rollback)) {
        entry.place = Place::old_name;
        moved = true;
      } else if (step(entry.temporary, entry.destination, RenamePhase::rollback)) {
        entry.place = Place::new_name;
        moved = true;
      }
    }
  }
  std::string restored;
  std::string renamed;
  std::string temporary;
  auto add = [](std::string& list, const std::string& text) {
    list += (list.empty() ? "" : ", ") + text;
  };
  for (const StagedRename& entry : staged) {
    switch (entry.place) {
      case Place::old_name:
        add(restored, path_to_text(entry.source));
        break;
      case Place::new_name:
        add(renamed, path_to_text(entry.destination) + " (was " + path_to_text(entry.source) + ")");
        break;
      case Place::temporary:
        add(temporary, path_to_text(entry.temporary) + " (was " + path_to_text(entry.source) + ")");
        break;
    }
  }
  if (renamed.empty() && temporary.empty()) return "; every entry has its old name again";
  std::string report;
  if (!restored.empty()) report += "; back under the old name: " + restored;
  if (!renamed.empty()) report += "; left under the new name: " + renamed;
  if (!temporary.empty()) report += "; left under a temporary name: " + temporary;
  return report;
}

std::string new_snapshot_id() { return base::new_prefixed_id("").substr(0, kSnapshotIdLength); }

fs::path snapshot_file(const fs::path& snapshot_dir, std::string_view id) {
  return snapshot_dir /
         (std::string(kSnapshotPrefix) + std::string(id) + std::string(kSnapshotSuffix));
}

bool valid_undo_id(std::string_view id) {
  return !id.empty() && id.size() <= kMaxUndoIdLength &&
         std::all_of(id.begin(), id.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '-';
         });
}

// Whether a snapshot entry is a rename the apply could have written: one entry renamed within
// its own folder, both names real ones. A damaged or forged snapshot file could otherwise move
// any entry into another folder, the service's own ones included.
bool is_rename_within_folder(const RenameSnapshotEntry& entry) {
  for (const std::string* text : {&entry.old_path, &entry.new_path}) {
    if (text->find('\0') != std::string::npos) return false;
  }
  const fs::path old_path = entry.old_path;
  const fs::path new_path = entry.new_path;
  for (const fs::path* path : {&old_path, &new_path}) {
    const std::string name = vfs::named_entry(*path).filename().native();
    if (name.empty() || name == "." || name == "..") return false;
  }
  return vfs::parent_folder(old_path) == vfs::parent_folder(new_path);
}

// Writes the snapshot file through a temporary sibling, creating the folder first.
Result<void> write_snapshot(const fs::path& snapshot_dir, const RenameSnapshot& snapshot) {
  TRY(vfs::create_folders(snapshot_dir));
  fs::path file = snapshot_file(snapshot_dir, snapshot.id);
  fs::path temporary = file;
  temporary += ".tmp";
  return base::write_file_atomic_via(file, temporary, base::json::to_json_pretty(snapshot));
}

}  // namespace

RenameStep system_rename_step() {
  return [](const fs::path& from, const fs::path& to, RenamePhase phase) -> Result<void> {
    // Once every source is staged away, a destination of the selection is free; anything
    // found there at the finalising step came from elsewhere after the preview and is kept.
    if (phase != RenamePhase::stage) return vfs::rename_no_replace(from, to);
    return base::sys::rename(from, to);
  };
}

Result<void> execute_two_phase_renames(const RenamePairs& pairs, const RenameStep& step) {
  std::vector<StagedRename> staged;
  for (const auto& [source, destination] : pairs) {
    if (source == destination) continue;
    fs::path folder = vfs::parent_folder(source).value_or(".");
    fs::path temporary = folder / (std::string(kTemporaryPrefix) + base::new_uuid_v4());
    auto moved = step(source, temporary, RenamePhase::stage);
    if (!moved) {
      std::string report = roll_back(staged, step);
      return Error::io("Failed to stage rename " + path_to_text(source) + report)
          .with_cause(std::move(moved).error());
    }
    staged.push_back({source, std::move(temporary), destination, StagedRename::Place::temporary});
  }
  for (StagedRename& entry : staged) {
    auto moved = step(entry.temporary, entry.destination, RenamePhase::finalize);
    if (!moved) {
      std::string report = roll_back(staged, step);
      return Error::io("Failed to finalize rename -> " + path_to_text(entry.destination) + report)
          .with_cause(std::move(moved).error());
    }
    entry.place = StagedRename::Place::new_name;
  }
  return base::ok();
}

Result<RenameSnapshot> apply_multi_rename(const MultiRenameRequest& request,
                                          const fs::path& snapshot_dir, const RenameStep& step) {
  PlannedRename plan = TRY(plan_multi_rename(request));
  if (plan.preview.conflict_count != 0) {
    return Error::conflict("Nem hajtható végre: " + std::to_string(plan.preview.conflict_count) +
                           " névütközés van az előnézetben.");
  }
  RenamePairs pairs;
  RenameSnapshot snapshot;
  for (std::size_t i = 0; i < plan.preview.items.size(); ++i) {
    const RenamePreviewItem& item = plan.preview.items[i];
    if (!item.changed) continue;
    pairs.push_back(plan.paths[i]);
    snapshot.entries.push_back({item.source_path, item.dest_path});
  }
  if (pairs.empty()) return Error::invalid("Nincs módosuló fájlnév a kijelölésben.");
  TRY(execute_two_phase_renames(pairs, step));

  snapshot.id = new_snapshot_id();
  snapshot.created_at_ms = base::unix_ms();
  snapshot.count = snapshot.entries.size();
  auto recorded = write_snapshot(snapshot_dir, snapshot);
  if (!recorded) {
    // A rename without its snapshot could not be undone: it is taken back, and the error says
    // where the entries stand.
    RenamePairs back;
    for (const auto& [source, destination] : pairs) back.emplace_back(destination, source);
    auto restored = execute_two_phase_renames(back, step);
    std::string report = restored
                             ? std::string("; every entry has its old name again")
                             : "; taking the rename back failed: " + restored.error().message();
    return Error::io("Failed to record the rename snapshot" + report)
        .with_cause(std::move(recorded).error());
  }
  return snapshot;
}

Result<std::vector<RenameSnapshot>> list_rename_snapshots(const fs::path& snapshot_dir) {
  std::vector<RenameSnapshot> snapshots;
  if (!base::sys::stat(snapshot_dir)) return snapshots;
  vfs::FolderReader reader = TRY(vfs::FolderReader::open(snapshot_dir));
  while (auto entry = reader.next()) {
    std::string_view name = entry->name;
    if (!base::is_valid_utf8(name) || !name.starts_with(kSnapshotPrefix) ||
        !name.ends_with(kSnapshotSuffix)) {
      continue;
    }
    auto text = base::read_file(snapshot_dir / name);
    if (!text) continue;
    auto snapshot = base::json::from_json<RenameSnapshot>(*text);
    if (snapshot) snapshots.push_back(std::move(*snapshot));
  }
  std::stable_sort(snapshots.begin(), snapshots.end(),
                   [](const RenameSnapshot& a, const RenameSnapshot& b) {
                     return a.created_at_ms > b.created_at_ms;
                   });
  if (snapshots.size() > kSnapshotListLimit) snapshots.resize(kSnapshotListLimit);
  return snapshots;
}

Result<std::uint64_t> undo_rename_snapshot(std::string_view id, const fs::path& snapshot_dir,
                                           const RenameStep& step) {
  std::string_view trimmed = base::trim_white_space(id);
  if (!valid_undo_id(trimmed)) return Error::invalid("Érvénytelen snapshot azonosító");
  fs::path file = snapshot_file(snapshot_dir, trimmed);
  if (!base::sys::stat(file)) {
    return Error::not_found("Snapshot nem található: " + std::string(trimmed));
  }
  std::string text = TRY(base::read_file(file));
  RenameSnapshot snapshot = TRY(base::json::from_json<RenameSnapshot>(text));

  RenamePairs pairs;
  std::set<fs::path> renamed_paths;
  for (const RenameSnapshotEntry& entry : snapshot.entries) {
    if (!is_rename_within_folder(entry)) {
      return Error::invalid("Érvénytelen snapshot bejegyzés: " + entry.new_path + " -> " +
                            entry.old_path);
    }
    pairs.emplace_back(entry.new_path, entry.old_path);
    renamed_paths.insert(entry.new_path);
  }
  for (const auto& [current, old] : pairs) {
    if (!base::sys::stat(current)) {
      return Error::not_found("A visszaállítandó fájl már nem található: " + path_to_text(current));
    }
  }
  // An old name taken meanwhile by something outside the snapshot is never replaced.
  for (const auto& [current, old] : pairs) {
    if (current != old && !renamed_paths.contains(old) && base::sys::lstat(old)) {
      return Error::conflict("A célfájl már létezik: " + path_to_text(old));
    }
  }
  TRY(execute_two_phase_renames(pairs, step));
  (void)base::sys::unlink(file);
  return static_cast<std::uint64_t>(snapshot.entries.size());
}

}  // namespace varmello::ops
