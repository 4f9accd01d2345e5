/*
 * Carries requests and answers as plain values between the file operations and their callers.
 * Beside each struct or enum stands a hand-written list of its fields or enumerators, so a new
 * member has to be added in both places. Optional fields mark what may be absent, which keeps a
 * missing value apart from zero or empty text.
 */
#pragma once
// The records of the folder compare, the two-file diff, the duplicate search and the file
// inspection.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "ops/exif.h"

namespace varmello::ops {

// metadata judges by size and time alone, so equally long files with close times pass as equal
// whatever they hold. The other two modes ignore times and read contents, but files of unequal
// size are different without being read.
enum class CompareMode { metadata, blake3, byte_exact };
VARMELLO_ENUM(CompareMode, (metadata, "metadata"), (blake3, "blake3"), (byte_exact, "byte_exact"));

// The newer_ values apply to entries present on both sides. The zero value is only_left, so a
// status that is merely zero-initialized does not mean equal.
enum class CompareEntryStatus { only_left, only_right, newer_left, newer_right, different, equal };
VARMELLO_ENUM(CompareEntryStatus, (only_left, "only_left"), (only_right, "only_right"),
              (newer_left, "newer_left"), (newer_right, "newer_right"), (different, "different"),
              (equal, "equal"));

struct DirCompareRequest {
  std::string left_uri;
  std::string right_uri;
  CompareMode mode = CompareMode::metadata;
  bool recursive = true;
  bool show_hidden = false;
  // One or more globs separated by ";". They filter files only, and a blank text filters nothing.
  std::optional<std::string> pattern;
  // In metadata mode this leaves the size as the only criterion.
  bool ignore_date = false;
  // None means the whole folder. A list narrows the compare to the named entries and what lies
  // below them, and a list of bare slashes selects nothing.
  std::optional<std::vector<std::string>> selected_rel_paths;
};
VARMELLO_RECORD(DirCompareRequest, JREQ(left_uri), JREQ(right_uri), JDEF(mode), JDEF(recursive),
                JDEF(show_hidden), JDEF(pattern), JDEF(ignore_date), JDEF(selected_rel_paths));

struct DirCompareItem {
  std::string rel_path;
  // False when a folder on one side faces a file on the other.
  bool is_dir = false;
  CompareEntryStatus status = CompareEntryStatus::equal;
  // For an entry missing on the left this names the left folder it would be in, not the entry.
  std::optional<std::string> left_uri;
  std::optional<std::string> right_uri;
  std::optional<std::uint64_t> left_size;
  std::optional<std::uint64_t> right_size;
  std::optional<std::uint64_t> left_modified_ms;
  std::optional<std::uint64_t> right_modified_ms;

  friend bool operator==(const DirCompareItem&, const DirCompareItem&) = default;
};
VARMELLO_RECORD(DirCompareItem, JREQ(rel_path), JREQ(is_dir), JREQ(status), JREQ(left_uri),
                JREQ(right_uri), JREQ(left_size), JREQ(right_size), JREQ(left_modified_ms),
                JREQ(right_modified_ms));

// Six statuses fall into four counters: one newer_left, one newer_right and two different entries
// give different = 4.
struct CompareSummary {
  std::uint64_t only_left = 0;
  std::uint64_t only_right = 0;
  std::uint64_t different = 0;  // newer_left, newer_right and different
  std::uint64_t equal = 0;

  friend bool operator==(const CompareSummary&, const CompareSummary&) = default;
};
VARMELLO_RECORD(CompareSummary, JREQ(only_left), JREQ(only_right), JREQ(different), JREQ(equal));

struct DirCompareResponse {
  std::string left_uri;
  std::string right_uri;
  CompareMode mode = CompareMode::metadata;
  // Set once a side reaches the scan limit. An entry absent from items is then no proof that the
  // file does not exist.
  bool truncated = false;
  std::vector<DirCompareItem> items;
  CompareSummary summary;
};
VARMELLO_RECORD(DirCompareResponse, JREQ(left_uri), JREQ(right_uri), JREQ(mode), JREQ(truncated),
                JREQ(items), JREQ(summary));

struct FileDiffLine {
  std::string kind;  // "same", "add" or "del"
  std::optional<std::uint64_t> left_line;
  std::optional<std::uint64_t> right_line;
  std::string text;

  friend bool operator==(const FileDiffLine&, const FileDiffLine&) = default;
};
VARMELLO_RECORD(FileDiffLine, JREQ(kind), JREQ(left_line), JREQ(right_line), JREQ(text));

struct HexDiffRow {
  std::uint64_t offset = 0;
  std::string left_hex;
  std::string right_hex;
  std::string left_ascii;
  std::string right_ascii;
  bool differs = false;

  friend bool operator==(const HexDiffRow&, const HexDiffRow&) = default;
};
VARMELLO_RECORD(HexDiffRow, JREQ(offset), JREQ(left_hex), JREQ(right_hex), JREQ(left_ascii),
                JREQ(right_ascii), JREQ(differs));

struct FileDiffResponse {
  std::string left_name;
  std::string right_name;
  std::uint64_t left_size = 0;
  std::uint64_t right_size = 0;
  bool identical = false;
  bool is_binary = false;
  std::string left_blake3;
  std::string right_blake3;
  std::vector<FileDiffLine> text_lines;
  std::vector<HexDiffRow> hex_rows;
  bool truncated = false;
};
VARMELLO_RECORD(FileDiffResponse, JREQ(left_name), JREQ(right_name), JREQ(left_size),
                JREQ(right_size), JREQ(identical), JREQ(is_binary), JREQ(left_blake3),
                JREQ(right_blake3), JREQ(text_lines), JREQ(hex_rows), JREQ(truncated));

struct DuplicateFileEntry {
  std::string uri;
  std::string path;
  std::string name;
  std::uint64_t modified_ms = 0;

  friend bool operator==(const DuplicateFileEntry&, const DuplicateFileEntry&) = default;
};
VARMELLO_RECORD(DuplicateFileEntry, JREQ(uri), JREQ(path), JREQ(name), JREQ(modified_ms));

struct DuplicateGroup {
  std::string blake3;
  std::uint64_t size = 0;
  // The space all copies but one take: three files of 1000 bytes waste 2000. It stops at the
  // largest value instead of wrapping.
  std::uint64_t wasted_bytes = 0;
  std::vector<DuplicateFileEntry> files;
};
VARMELLO_RECORD(DuplicateGroup, JREQ(blake3), JREQ(size), JREQ(wasted_bytes), JREQ(files));

struct DuplicateScanResponse {
  std::string root_uri;
  // Counts the regular files the walk met, including empty ones and those below the minimum size,
  // so it can be far larger than the number of files hashed.
  std::uint64_t scanned_files = 0;
  // The same number as groups.size().
  std::uint64_t total_groups = 0;
  std::uint64_t total_wasted_bytes = 0;
  std::vector<DuplicateGroup> groups;
};
VARMELLO_RECORD(DuplicateScanResponse, JREQ(root_uri), JREQ(scanned_files), JREQ(total_groups),
                JREQ(total_wasted_bytes), JREQ(groups));

struct FileInspectResponse {
  std::string uri;
  std::string name;
  std::uint64_t size = 0;
  std::uint64_t modified_ms = 0;
  bool is_dir = false;
  std::optional<std::string> blake3;
  std::optional<ExifMeta> exif;
  std::optional<std::uint64_t> line_count;
};
VARMELLO_RECORD(FileInspectResponse, JREQ(uri), JREQ(name), JREQ(size), JREQ(modified_ms),
                JREQ(is_dir), JREQ(blake3), JREQ(exif), JREQ(line_count));

}  // namespace varmello::ops
