#pragma once
// The engine's record of the sync folder: for every file and folder below it, keyed by its
// "/"-separated relative path, whether it exists and the stamp of its last change, with the
// content hash each file had at its last synchronisation and a logical clock. One value
// describes the local folder and is kept as "state.json"; the same records describe a peer's
// folder inside the manifest.
//
// Stamps are unsigned milliseconds since the Unix epoch. A stamp this node issues is never
// lower than the wall clock and always higher than every stamp already in the state, so stamps
// order changes even when clocks go backwards or differ between machines.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/clock.h"
#include "base/json_describe.h"
#include "base/result.h"

namespace varmello::sync {

namespace entry {
struct Present {
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;  // 0 when unavailable or before the epoch
  std::string sha256;             // 64 lower-case hex digits
  std::uint64_t updated_at_ms = 0;
  friend bool operator==(const Present&, const Present&) = default;
};
VARMELLO_RECORD(Present, JREQ(size), JREQ(modified_ms), JREQ(sha256), JREQ(updated_at_ms));

// A tombstone. `sha256` is the content the deletion removed: a delete removes only the version
// it saw, so a different version elsewhere outlives it whatever the stamps. Tombstones written
// before it was kept (and those of peers that do not send it) have none; the key is left out
// then, so what older readers and peers take stays as it was.
struct Deleted {
  std::uint64_t deleted_at_ms = 0;
  std::optional<std::string> sha256;

  Deleted() = default;
  explicit Deleted(std::uint64_t deleted_at,
                   std::optional<std::string> deleted_sha256 = std::nullopt)
      : deleted_at_ms(deleted_at), sha256(std::move(deleted_sha256)) {}
  friend bool operator==(const Deleted&, const Deleted&) = default;
};
VARMELLO_RECORD(Deleted, JREQ(deleted_at_ms), JOMIT(sha256));

using EntryState = std::variant<Present, Deleted>;
VARMELLO_TAGGED(EntryState, "EntryState", "kind", "present", "deleted");
}  // namespace entry

namespace dir {
struct Present {
  std::uint64_t updated_at_ms = 0;
  friend bool operator==(const Present&, const Present&) = default;
};
VARMELLO_RECORD(Present, JREQ(updated_at_ms));

struct Deleted {
  std::uint64_t deleted_at_ms = 0;
  friend bool operator==(const Deleted&, const Deleted&) = default;
};
VARMELLO_RECORD(Deleted, JREQ(deleted_at_ms));

using DirState = std::variant<Present, Deleted>;
VARMELLO_TAGGED(DirState, "DirState", "kind", "present", "deleted");
}  // namespace dir

using dir::DirState;
using entry::EntryState;
using EntryPresent = entry::Present;
using EntryDeleted = entry::Deleted;
using DirPresent = dir::Present;
using DirDeleted = dir::Deleted;

// The stamp of a record: its updated_at_ms when present, its deleted_at_ms when deleted.
std::uint64_t record_stamp(const EntryState& entry);
std::uint64_t record_stamp(const DirState& dir);
inline bool is_present(const EntryState& entry) {
  return std::holds_alternative<EntryPresent>(entry);
}
inline bool is_present(const DirState& dir) { return std::holds_alternative<DirPresent>(dir); }

struct SyncState {
  // std::map orders keys byte-wise, which is the order of iteration, of the file and of every
  // list derived from the state.
  std::map<std::string, EntryState> entries;
  std::map<std::string, DirState> dirs;
  std::map<std::string, std::string> last_synced_hashes;
  std::uint64_t logical_clock_ms = 0;

  friend bool operator==(const SyncState&, const SyncState&) = default;

  // A missing file gives the default state. An unreadable one (permission, a folder in its
  // place) is "Failed to read state file {path}". A file that does not decode (text that is not
  // UTF-8 included) gives the default state too; it is first set aside as "<name>.corrupt-<unix ms>" so
  // that the next save cannot replace what it held, and `damaged` (when given) is set.
  static base::Result<SyncState> load(const std::filesystem::path& path, bool* damaged = nullptr);

  // Writes the pretty form through "<name>.json.tmp", flushed to disk, renamed over `path`
  // (and the folder flushed), creating the parent folders first.
  base::Result<void> save(const std::filesystem::path& path) const;

  // The largest of the clock and every record stamp (tombstones included).
  std::uint64_t max_timestamp() const;

  // Re-stamps the folder `folder` (normalised as a folder key) and every present record below
  // it with one new stamp, raising the clock even when nothing is re-stamped. An empty key
  // changes nothing. Whether a record changed.
  bool bump_folder_timestamps(std::string_view folder, base::Clock& clock = base::default_clock());
};
VARMELLO_RECORD(SyncState, JREQ(entries), JDEF(dirs), JDEF(last_synced_hashes),
                JDEF(logical_clock_ms));

// The pretty text of the state file (two-space indentation, no final newline).
std::string state_file_text(const SyncState& state);

// The next stamp: the larger of max_timestamp() + 1 (saturating) and the wall clock.
std::uint64_t next_stamp(const SyncState& state, base::Clock& clock);

}  // namespace varmello::sync
