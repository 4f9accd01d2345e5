/*
 * Reads and writes the folder's record as JSON and issues the stamps that order its changes.
 * Loading ends in the decoded state, the default state, or an error when the file cannot be read
 * or its damaged text cannot be kept. New stamps come from the highest stamp held anywhere in the
 * state and from the wall clock. Bumping a folder spreads one such stamp over its present records,
 * in memory only until save is called.
 */
#include "sync/engine/state.h"

#include <limits>
#include <system_error>

#include "base/file_io.h"
#include "base/json.h"
#include "base/log.h"
#include "base/set_aside.h"
#include "base/syscall.h"
#include "base/text.h"
#include "sync/config/folder_permissions.h"
#include "sync/engine/state_file_internal.h"

namespace varmello::sync {

std::uint64_t record_stamp(const EntryState& entry) {
  if (const auto* present = std::get_if<EntryPresent>(&entry)) return present->updated_at_ms;
  return std::get<EntryDeleted>(entry).deleted_at_ms;
}

std::uint64_t record_stamp(const DirState& dir) {
  if (const auto* present = std::get_if<DirPresent>(&dir)) return present->updated_at_ms;
  return std::get<DirDeleted>(dir).deleted_at_ms;
}

base::Result<SyncState> SyncState::load(const std::filesystem::path& path, bool* damaged) {
  if (damaged) *damaged = false;
  // A directory in the file's place passes this check and fails in read_file, so it gives an error
  // and not a default state.
  if (!base::sys::stat(path)) return SyncState{};
  auto text = base::read_file(path);
  if (!text) {
    return std::unexpected(
        base::Error::io("Failed to read state file " + path.native()).with_cause(text.error()));
  }
  std::string reason;
  if (!base::is_valid_utf8(*text)) {
    reason = "stream did not contain valid UTF-8";
  } else {
    auto state = base::json::read_json<SyncState>(*text);
    if (state) return std::move(*state);
    reason = state.error().message();
  }

  // A damaged file reads as the default state. Keep what it held: the next save would replace
  // it otherwise, and the user's history of the folder would be gone for good. A file that
  // cannot be set aside is an error, so that no save writes over it.
  auto aside = base::set_damaged_file_aside(path, reason);
  if (!aside) {
    return std::unexpected(
        base::Error::io("Failed to set damaged state file aside " + path.native())
            .with_cause(std::move(aside).error()));
  }
  if (damaged) *damaged = true;
  return SyncState{};
}

std::string state_file_text(const SyncState& state) { return base::json::to_json_pretty(state); }

base::Result<void> SyncState::save(const std::filesystem::path& path) const {
  return internal::write_engine_state_file(path, state_file_text(*this));
}

std::uint64_t SyncState::max_timestamp() const {
  std::uint64_t highest = logical_clock_ms;
  for (const auto& [path, record] : entries) highest = std::max(highest, record_stamp(record));
  for (const auto& [path, record] : dirs) highest = std::max(highest, record_stamp(record));
  return highest;
}

std::uint64_t next_stamp(const SyncState& state, base::Clock& clock) {
  std::uint64_t highest = state.max_timestamp();
  // At the top of the range the stamp stays there, since adding one would wrap to 0 and sort below
  // the others.
  std::uint64_t after =
      highest == std::numeric_limits<std::uint64_t>::max() ? highest : highest + 1;
  return std::max(after, clock.now_ms());
}

namespace {

bool is_below(std::string_view path, std::string_view key) {
  // The length test keeps the index in range, and the slash stops key "docs" from matching
  // "docs2/c.txt".
  return path.size() > key.size() && path.starts_with(key) && path[key.size()] == '/';
}

}  // namespace

bool SyncState::bump_folder_timestamps(std::string_view folder, base::Clock& clock) {
  std::string key = normalize_folder_key(folder);
  if (key.empty()) return false;
  // Taken once before the loops: a call per record would see the stamp just written and issue a
  // higher one each time.
  std::uint64_t stamp = next_stamp(*this, clock);
  logical_clock_ms = stamp;
  bool changed = false;
  for (auto& [path, record] : dirs) {
    if (path != key && !is_below(path, key)) continue;
    if (auto* present = std::get_if<DirPresent>(&record)) {
      present->updated_at_ms = stamp;
      changed = true;
    }
  }
  for (auto& [path, record] : entries) {
    // A file record named exactly like the key is not inside the folder, so only paths below it
    // count.
    if (!is_below(path, key)) continue;
    if (auto* present = std::get_if<EntryPresent>(&record)) {
      present->updated_at_ms = stamp;
      changed = true;
    }
  }
  return changed;
}

}  // namespace varmello::sync
