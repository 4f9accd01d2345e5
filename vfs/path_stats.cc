/*
 * Counts the files, folders and bytes of a selection until a time or entry bound is reached.
 * compute_bounded_path_stats creates one BoundedCount and hands it to count_below for each folder,
 * so the deadline and the entry budget cover the whole selection and do not restart for each path.
 */
#include "vfs/path_stats.h"

#include <limits>
#include <system_error>

#include "base/saturating.h"
#include "vfs/folder_walk.h"

namespace varmello::vfs {

namespace {

namespace fs = std::filesystem;

class BoundedCount {
 public:
  explicit BoundedCount(const PathStatsBounds& bounds)
      : deadline_(std::chrono::steady_clock::now() + bounds.time_limit),
        entry_limit_(bounds.entry_limit) {}

  // True (and the count marked truncated) once a bound is reached.
  bool must_stop() {
    // This is asked before an item and not after it: with a limit of 2, two selected files end
    // untruncated, and a third sets the mark.
    if (handled_ >= entry_limit_ || std::chrono::steady_clock::now() >= deadline_) {
      stats_.truncated = true;
      return true;
    }
    return false;
  }
  void add_file(std::uint64_t size) {
    ++stats_.file_count;
    base::saturating_accumulate(stats_.total_bytes, static_cast<std::uint64_t>(size));
  }
  void add_folder() { ++stats_.folder_count; }
  void handled() { ++handled_; }
  PathStats result() const { return stats_; }

 private:
  std::chrono::steady_clock::time_point deadline_;
  std::uint64_t entry_limit_;
  std::uint64_t handled_ = 0;
  PathStats stats_;
};

// Walks below `folder`; false when a bound ended the walk.
bool count_below(const fs::path& folder, BoundedCount& count) {
  bool stopped = false;
  walk_folder(folder, std::numeric_limits<std::size_t>::max(), [&](const FolderWalkStep& step) {
    if (count.must_stop()) {
      // The flag carries the reason out of the callback, so that the caller also skips the
      // remaining paths.
      stopped = true;
      return false;
    }
    // Counted before the status is read, so links and unreadable entries use up the budget too.
    count.handled();
    std::error_code error;
    // symlink_status does not follow a link, so a link to a folder is neither entered nor counted
    // as one.
    const fs::file_status status = step.entry.symlink_status(error);
    if (error) return true;
    if (fs::is_directory(status)) {
      count.add_folder();
    } else if (fs::is_regular_file(status)) {
      const std::uintmax_t size = step.entry.file_size(error);
      if (!error) count.add_file(size);
    }
    return true;
  });
  return !stopped;
}

}  // namespace

PathStats compute_bounded_path_stats(const std::vector<fs::path>& paths,
                                     const PathStatsBounds& bounds) {
  BoundedCount count(bounds);
  for (const auto& path : paths) {
    if (count.must_stop()) break;
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error) continue;
    if (fs::is_regular_file(status)) {
      const std::uintmax_t size = fs::file_size(path, error);
      count.add_file(error ? 0 : size);
      count.handled();
    } else if (fs::is_directory(status)) {
      count.add_folder();
      if (!count_below(path, count)) break;
    }
  }
  return count.result();
}

}  // namespace varmello::vfs
