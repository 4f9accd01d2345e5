#pragma once
// The records of bulk rename: the request of a preview or apply, the preview with one item per
// entry, and the undo snapshot of an applied rename with its entries.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace varmello::ops {

// The mask of a bulk rename when the request gives none: the old name and its extension.
std::string default_mask();

enum class RenameCaseMode { unchanged, lower, upper, title, snake, kebab };
VARMELLO_ENUM(RenameCaseMode, (unchanged, "unchanged"), (lower, "lower"), (upper, "upper"),
              (title, "title"), (snake, "snake"), (kebab, "kebab"));

struct MultiRenameRequest {
  std::vector<std::string> uris;  // location texts, in processing order
  std::string mask = default_mask();
  std::string find;
  std::string replace;
  bool case_sensitive = false;
  std::int64_t counter_start = 1;
  std::int64_t counter_step = 1;
  std::uint64_t counter_pad = 3;
  RenameCaseMode case_mode = RenameCaseMode::unchanged;
  bool strip_accents = false;
};
VARMELLO_RECORD(MultiRenameRequest, JREQ(uris), JDEF(mask), JDEF(find), JDEF(replace),
                JDEF(case_sensitive), JDEF(counter_start), JDEF(counter_step), JDEF(counter_pad),
                JDEF(case_mode), JDEF(strip_accents));

// The conflicts a preview item can carry.
inline constexpr std::string_view kConflictEmptyName = "Üres fájlnév";
inline constexpr std::string_view kConflictWithinSelection =
    "Ütköző célfájlnév a kijelölésen belül";
inline constexpr std::string_view kConflictTargetExists = "A célfájl már létezik";
// A built name that names no entry of its own ("." or ".."), which would leave the folder.
inline constexpr std::string_view kConflictInvalidName = "Érvénytelen fájlnév";
// A built name past kMaxBuiltNameBytes, which no file system takes; it is shown cut there.
inline constexpr std::string_view kConflictNameTooLong = "Túl hosszú fájlnév";

struct RenamePreviewItem {
  std::string source_uri;
  std::string source_path;
  std::string old_name;
  std::string new_name;
  std::string dest_path;
  bool changed = false;
  std::optional<std::string> conflict;
  std::optional<std::string> exif_date;
  std::optional<std::string> exif_model;

  friend bool operator==(const RenamePreviewItem&, const RenamePreviewItem&) = default;
};
VARMELLO_RECORD(RenamePreviewItem, JREQ(source_uri), JREQ(source_path), JREQ(old_name),
                JREQ(new_name), JREQ(dest_path), JREQ(changed), JREQ(conflict), JREQ(exif_date),
                JREQ(exif_model));

struct MultiRenamePreview {
  std::vector<RenamePreviewItem> items;
  std::uint64_t changed_count = 0;
  std::uint64_t conflict_count = 0;
};
VARMELLO_RECORD(MultiRenamePreview, JREQ(items), JREQ(changed_count), JREQ(conflict_count));

struct RenameSnapshotEntry {
  std::string old_path;
  std::string new_path;

  friend bool operator==(const RenameSnapshotEntry&, const RenameSnapshotEntry&) = default;
};
VARMELLO_RECORD(RenameSnapshotEntry, JREQ(old_path), JREQ(new_path));

struct RenameSnapshot {
  std::string id;  // ten lower-case hexadecimal digits
  std::uint64_t created_at_ms = 0;
  std::uint64_t count = 0;
  std::vector<RenameSnapshotEntry> entries;

  friend bool operator==(const RenameSnapshot&, const RenameSnapshot&) = default;
};
VARMELLO_RECORD(RenameSnapshot, JREQ(id), JREQ(created_at_ms), JREQ(count), JREQ(entries));

}  // namespace varmello::ops
