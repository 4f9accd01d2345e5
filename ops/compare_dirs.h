#pragma once
// The folder compare of the dual-pane commander: every relative path found on either side of two
// local folders with its status (one side only, equal, different, newer on one side), by
// metadata, BLAKE3 digests or a byte-by-byte read. Reads only; stateless.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "ops/compare_records.h"

namespace varmello::ops {

// Each side of a compare lists at most this many entries.
inline constexpr std::size_t kCompareEntryLimit = 10'000;

// The content modes read a file at most this far past the size it reports when compared.
inline constexpr std::uint64_t kCompareReadRoom = 1 << 20;

// Two copies whose modification times lie at most this far apart count as the same age.
inline constexpr std::uint64_t kCompareTimeToleranceMs = 2000;

// The error of a compare whose own folder on one side cannot be listed: its content is unknown,
// not empty (a mirror of the other side would delete every file there).
inline constexpr std::string_view kUnreadableCompareFolderPrefix =
    "Az összehasonlítandó mappa nem olvasható (the folder to compare cannot be read): ";

struct ScannedEntry {
  std::filesystem::path path;  // the scanned folder joined with the relative path
  std::uint64_t size = 0;      // 0 for a folder
  std::uint64_t modified_ms = 0;
  bool is_dir = false;
};

struct SideScan {
  std::map<std::string, ScannedEntry> entries;  // by relative path, "/"-separated, byte order
  bool truncated = false;                       // the walk stopped at kCompareEntryLimit
  bool unreadable = false;                      // the folder itself could not be listed
  std::vector<std::string> unlisted;            // folders below it that could not be listed
};

// Walks one folder (links never entered, to depth 1 unless recursive, hidden entries only when
// asked). Never fails: what cannot be read is left out, and the folders that could not be
// listed are named.
SideScan scan_side(const std::filesystem::path& folder, bool recursive, bool show_hidden);

// Whether `name` matches the wildcard `pattern` ("?" one character, "*" any run, "/" included),
// ignoring letter case.
bool matches_glob(std::string_view name, std::string_view pattern);

base::Result<DirCompareResponse> compare_directories(const DirCompareRequest& request);

}  // namespace varmello::ops
