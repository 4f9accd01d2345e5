#include "daemon/browse/path_stats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "base/saturating.h"
#include "base/text.h"
#include "daemon/browse/folder_walk.h"

namespace varmello::daemon {

namespace {

namespace fs = std::filesystem;

// The largest selection still sent as one inline file, and only without folders.
constexpr std::uint64_t kInlineFileLimit = 26'214'400;

class BoundedCount {
 public:
  explicit BoundedCount(const PathStatsBounds& bounds)
      : deadline_(std::chrono::steady_clock::now() + bounds.time_limit),
        entry_limit_(bounds.entry_limit) {}

  // True (and the count marked truncated) once a bound is reached.
  bool must_stop() {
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
  walk_folder(folder, std::numeric_limits<std::size_t>::max(), [&](const WalkStep& step) {
    if (count.must_stop()) {
      stopped = true;
      return false;
    }
    count.handled();
    std::error_code error;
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

double estimate_speed_mbps(const std::optional<std::string_view>& target,
                           const std::optional<std::string_view>& peer_transport) {
  if (peer_transport) {
    if (peer_transport->find("lan") != std::string_view::npos) return 85.0;
    if (peer_transport->find("ostrel") != std::string_view::npos) return 18.0;
    if (peer_transport->find("p2p") != std::string_view::npos) return 18.0;
  }
  const std::string key =
      base::ascii_lowercase(base::trim_white_space(target.value_or("murrowen")));
  if (key == "local") return 350.0;
  if (key == "cloud") return 12.0;
  if (key == "brindlet") return 85.0;
  return 24.0;
}

std::uint64_t estimate_eta_seconds(std::uint64_t total_bytes, double mbps) {
  if (total_bytes == 0) return 0;
  const double seconds =
      std::ceil(static_cast<double>(total_bytes) / std::max(mbps * 1'000'000.0, 1.0));
  if (!(seconds < static_cast<double>(std::numeric_limits<std::uint64_t>::max()))) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(seconds));
}

BrowseEstimateDto make_estimate(const PathStats& stats, double mbps) {
  const bool inline_file = stats.folder_count == 0 && stats.total_bytes <= kInlineFileLimit;
  return BrowseEstimateDto{.file_count = stats.file_count,
                           .folder_count = stats.folder_count,
                           .total_bytes = stats.total_bytes,
                           .truncated = stats.truncated,
                           .estimated_mbps = mbps,
                           .eta_seconds = estimate_eta_seconds(stats.total_bytes, mbps),
                           .recommended_mode = inline_file ? "inline_file" : "p2p_package"};
}

}  // namespace varmello::daemon
