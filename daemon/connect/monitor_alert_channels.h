#pragma once
// The connector outlet of monitor alerts: each alert is sent through every enabled channel the
// alert settings name, one after another, and recorded in that channel's message list as a
// "system_alert" with the status "sent", "received" (nothing delivered) or "failed".

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>
#include <vector>

#include "daemon/monitor/alert_outlets.h"
#include "monitor/records.h"

namespace varmello::daemon {

struct AppState;

boost::asio::awaitable<void> dispatch_monitor_alert_to_channels(
    AppState& state, std::vector<std::string> channel_ids, std::string host_name,
    monitor::MonitorAlertEventDto alert);

// Outlets whose chat notices go to `chat` (none: no notice) and whose channel fan-out is the one
// above.
std::shared_ptr<MonitorAlertOutlets> connect_monitor_alert_outlets(
    std::shared_ptr<MonitorAlertOutlets> chat);

}  // namespace varmello::daemon
