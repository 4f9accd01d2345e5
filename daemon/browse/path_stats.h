#pragma once
// Measuring a selection before it is sent: a count of files, folders and bytes that is bounded
// in time and entries (so that a huge folder answers quickly, as a lower bound), the assumed
// throughput per destination or transport, and what the estimate route derives from both.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "daemon/browse/browse_records.h"

namespace varmello::daemon {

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

// Throughput in units of 1,000,000 bytes per second: the peer transport decides when it names
// the LAN ("lan": 85) or the peer-to-peer link ("ostrel", "p2p": 18), case-sensitively;
// otherwise the target ("murrowen" when absent), trimmed and lower-cased: "local" 350,
// "cloud" 12, "brindlet" 85, anything else 24.
double estimate_speed_mbps(const std::optional<std::string_view>& target,
                           const std::optional<std::string_view>& peer_transport);

// Whole seconds to move `total_bytes` at `mbps`: 0 for nothing, else rounded up and at least 1.
std::uint64_t estimate_eta_seconds(std::uint64_t total_bytes, double mbps);

// The answer of the estimate route for measured statistics and a speed.
BrowseEstimateDto make_estimate(const PathStats& stats, double mbps);

}  // namespace varmello::daemon
