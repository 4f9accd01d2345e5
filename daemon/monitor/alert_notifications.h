#pragma once
// The fan-out of raised alerts: at most once per five minutes per metric (by collection time),
// to the audit log, the chat notice and the connector channels the rules switch on. Never fails.

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <vector>

#include "monitor/alert_rules.h"
#include "monitor/records.h"

namespace varmello::daemon {

struct AppState;

boost::asio::awaitable<void> notify_monitor_alerts(
    AppState& state, const monitor::MonitorAlertRuleConfig& rules,
    const std::vector<monitor::MonitorAlertEventDto>& alerts, std::uint64_t collected_at_ms,
    std::string host_name, std::string os_name);

}  // namespace varmello::daemon
