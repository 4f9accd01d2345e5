#pragma once
// The user's alert rules ("monitor_rules.json" in the configuration directory): thresholds,
// where raised alerts are reported, watched applications, alert channels and the security
// section's switches.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/state_file.h"

namespace varmello::monitor {

struct MonitorAlertRuleConfig {
  bool alerts_enabled = true;
  bool audit_on_trigger = true;
  double disk_free_pct_min = 10.0;
  double ram_used_pct_max = 88.0;
  double cpu_used_pct_max = 92.0;
  std::uint64_t lan_rtt_ms_max = 50;
  double internet_mbps_min = 10.0;
  bool notify_in_app = true;
  bool notify_murrowen = false;
  bool notify_os_badge = true;
  bool alert_on_peer_offline = false;
  bool security_section_enabled = true;
  std::map<std::string, bool> enabled_security_plugins;
  std::vector<std::string> watched_apps;
  std::vector<std::string> alert_channel_ids;
  friend bool operator==(const MonitorAlertRuleConfig&, const MonitorAlertRuleConfig&) = default;
};
VARMELLO_RECORD(MonitorAlertRuleConfig, JDEF(alerts_enabled), JDEF(audit_on_trigger),
                JDEF(disk_free_pct_min), JDEF(ram_used_pct_max), JDEF(cpu_used_pct_max),
                JDEF(lan_rtt_ms_max), JDEF(internet_mbps_min), JDEF(notify_in_app),
                JDEF(notify_murrowen), JDEF(notify_os_badge), JDEF(alert_on_peer_offline),
                JDEF(security_section_enabled), JDEF(enabled_security_plugins), JDEF(watched_apps),
                JDEF(alert_channel_ids));

inline constexpr std::string_view kMonitorRulesFile = "monitor_rules.json";

// The rules of the file (base/state_file.h): the defaults when it is missing; a damaged file is
// set aside with a notice; a file that cannot be read is an error.
base::Result<base::StateFileRead<MonitorAlertRuleConfig>> read_monitor_rules(
    const std::filesystem::path& config_dir);
// The same for the monitor's own passes: the defaults, with a warning, when the file cannot be
// read (nothing is written).
MonitorAlertRuleConfig load_monitor_rules(const std::filesystem::path& config_dir);
// Pretty JSON through "monitor_rules.json.tmp", renamed over the file; refused while the file is
// there but cannot be read.
base::Result<void> save_monitor_rules(const std::filesystem::path& config_dir,
                                      const MonitorAlertRuleConfig& rules);

}  // namespace varmello::monitor
