/*
 * Derives a transfer estimate in two steps: a fixed speed picked from the transport or target
 * text, then a duration from the byte count at that speed. No state is shared, and the caller
 * passes the speed into the final answer.
 */
#include "daemon/browse/path_stats.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "base/text.h"

namespace varmello::daemon {

namespace {

namespace fs = std::filesystem;

// The largest selection still sent as one inline file, and only without folders.
constexpr std::uint64_t kInlineFileLimit = 26'214'400;

}  // namespace

double estimate_speed_mbps(const std::optional<std::string_view>& target,
                           const std::optional<std::string_view>& peer_transport) {
  if (peer_transport) {
    // Substrings are tested in this order, so "p2p-lan" gives 85, not 18. An unrecognised
    // transport falls through to the target.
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
  // The lower bound of 1.0 keeps a zero or negative speed from dividing by zero or giving a
  // negative time. Example: 26,214,400 bytes at 18 take 1.46 s, rounded up to 2.
  const double seconds =
      std::ceil(static_cast<double>(total_bytes) / std::max(mbps * 1'000'000.0, 1.0));
  // Written negated so that NaN lands here too; casting NaN or a too large value to an integer is
  // undefined.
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
