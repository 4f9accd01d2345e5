#pragma once
// The pure and blocking parts of the speed test: the 4 MiB disk measurement, the link-speed
// estimate from the best round-trip time and the choice of the installer file to time.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "monitor/records.h"

namespace varmello::monitor {

// (write, read) MiB/s of a 4 MiB file in the temporary folder, made anew under a name of its own
// (never through a link or a file put there first); 0 for a failed step.
std::pair<double, double> measure_local_disk_speed();

std::optional<double> estimate_lan_speed_mbps(std::optional<std::uint64_t> best_rtt_ms);

std::string pick_speedtest_binary_url(const nlohmann::json& releases, std::string_view endpoint);

// The process-wide latest result.
std::optional<MonitorSpeedTestResultDto> last_speed_result();
void store_speed_result(const MonitorSpeedTestResultDto& result);

}  // namespace varmello::monitor
