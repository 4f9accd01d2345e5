#pragma once
// The monitor's readings that need the service state: the configuration directory, the four
// security sensors (cached for a minute) and the list of machines (this one, the sync peers and
// the mesh peers).

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "monitor/records.h"

namespace varmello::daemon {

struct AppState;

std::filesystem::path monitor_config_dir(const AppState& state);

// Blocking (vault, files). `force` skips the cache.
std::vector<monitor::MonitorSecuritySensorDto> detect_security_sensors_cached(AppState& state,
                                                                              bool force);
void invalidate_security_sensor_cache();

boost::asio::awaitable<std::vector<monitor::MonitorPeerLinkDto>> gather_network_peers(
    AppState& state, std::string host_name, std::string os_name,
    std::optional<std::string> primary_lan_ip);

}  // namespace varmello::daemon
