#pragma once
// Estimating a transfer before it is sent: the assumed throughput per destination or transport,
// and what the estimate route derives from it and the bounded count of vfs/path_stats.h.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "daemon/browse/browse_records.h"
#include "vfs/path_stats.h"

namespace varmello::daemon {

using vfs::compute_bounded_path_stats;
using vfs::PathStats;
using vfs::PathStatsBounds;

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
