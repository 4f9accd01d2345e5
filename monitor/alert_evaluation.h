#pragma once
// Turning the measured state into alerts against the rules, and the per-metric cool-down that
// keeps a polled snapshot from reporting the same alert more than once per five minutes.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "monitor/alert_rules.h"
#include "monitor/records.h"

namespace varmello::monitor {

// Processor, memory, disk, peer round-trip, internet and offline-peer alerts, in this order.
std::vector<MonitorAlertEventDto> evaluate_monitor_alerts(
    const MonitorAlertRuleConfig& rules, const std::vector<MonitorDiskDto>& disks,
    const std::vector<MonitorPeerLinkDto>& peers, double cpu_usage_pct, double ram_used_pct,
    const std::optional<MonitorSpeedTestResultDto>& speed_test, std::uint64_t collected_at_ms);

// The watched applications whose usage is not "normal" (whatever `alerts_enabled` says).
std::vector<MonitorAlertEventDto> software_anomaly_alerts(
    const std::vector<MonitorSoftwareItemDto>& software, std::uint64_t collected_at_ms);

inline constexpr std::uint64_t kAlertCooldownMs = 300'000;

// The last report time of each metric, by collection time.
class AlertCooldown {
 public:
  // The alerts whose metric was not reported in the last five minutes (the first of a metric
  // within one list); their metrics are stamped with `collected_at_ms`.
  std::vector<MonitorAlertEventDto> take_reportable(const std::vector<MonitorAlertEventDto>& alerts,
                                                    std::uint64_t collected_at_ms);

 private:
  std::mutex mutex_;
  std::map<std::string, std::uint64_t> last_reported_;
};

// The process-wide cool-down.
AlertCooldown& alert_audit_cooldown();

}  // namespace varmello::monitor
