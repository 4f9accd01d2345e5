#pragma once
// Measuring a selection: a count of files, folders and bytes that is bounded in time and
// entries, so that a huge folder answers quickly, as a lower bound.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace varmello::vfs {

struct PathStats {
  std::uint64_t file_count = 0;
  std::uint64_t folder_count = 0;
  std::uint64_t total_bytes = 0;
  bool truncated = false;
  friend bool operator==(const PathStats&, const PathStats&) = default;
};

struct PathStatsBounds {
  std::chrono::steady_clock::duration time_limit = std::chrono::milliseconds(1500);
  std::uint64_t entry_limit = 5000;
};

// Each path followed through links: a file counts once with its size, a folder once and then
// every folder and regular file below it (links inside are not followed and count nowhere).
// Before each path and each entry below a folder it stops, setting `truncated`, when the time
// limit has passed or `entry_limit` entries have been handled. Unreadable paths and entries
// are left out. The byte total saturates. Blocking.
PathStats compute_bounded_path_stats(const std::vector<std::filesystem::path>& paths,
                                     const PathStatsBounds& bounds = {});

}  // namespace varmello::vfs
