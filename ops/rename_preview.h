#pragma once
// The bulk-rename preview: for a selection of local entries, the name each would receive from
// the request's mask, search and replace, accent folding and case style, its destination path,
// and whether that rename would collide with something. Reads names, metadata and EXIF data;
// never changes anything on disk.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "ops/rename_records.h"

namespace varmello::ops {

// The values a mask's tokens stand for, for one entry.
struct MaskValues {
  std::string stem;                        // [N], and the ranges [Na-b]
  std::string extension;                   // [E], without the dot
  std::string folder_name;                 // [P]
  std::string date_text;                   // [YMD]: the modification time's local date, "%Y-%m-%d"
  std::string time_text;                   // [hms]: its local time, "%H%M%S"
  std::optional<std::string> exif_date;    // [EXIF_DATE], else the date text
  std::optional<std::string> model_token;  // [EXIF_MODEL], else empty
};

// The longest name a bulk rename builds: no file system takes a name past 255 bytes, and a mask
// or a replacement can repeat a text without end; a longer one is cut here and is a conflict.
inline constexpr std::size_t kMaxBuiltNameBytes = 1024;

// Expands a mask from left to right; unknown tokens, invalid ranges and "[]" stay as written.
// The result stops one byte past `max_bytes` (a mask can repeat a token a million times).
std::string expand_mask(std::string_view mask, const MaskValues& values, std::int64_t counter,
                        std::size_t counter_width, std::size_t max_bytes = SIZE_MAX);

// Replaces every occurrence of `find` (non-overlapping, left to right), letter case ignored
// unless `case_sensitive`. The result stops one byte past `max_bytes`.
std::string replace_occurrences(std::string_view name, std::string_view find,
                                std::string_view replacement, bool case_sensitive,
                                std::size_t max_bytes = SIZE_MAX);

// Accented Latin letters of the fold table become their plain letters.
std::string strip_accents(std::string_view name);

std::string apply_case_mode(std::string_view name, RenameCaseMode mode);

// The new name of one entry: the expanded mask trimmed of white space and trailing dots, then
// search and replace, accent folding, the case style, and NUL, "/" and "\" turned into "_".
std::string build_new_name(const MultiRenameRequest& request, std::string_view effective_mask,
                           const MaskValues& values, std::int64_t counter,
                           std::size_t counter_width);

// The preview with the real paths of the entries (names that are not UTF-8 included), which
// the apply renames.
struct PlannedRename {
  MultiRenamePreview preview;
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> paths;  // per item
};
base::Result<PlannedRename> plan_multi_rename(const MultiRenameRequest& request);

base::Result<MultiRenamePreview> preview_multi_rename(const MultiRenameRequest& request);

}  // namespace varmello::ops
