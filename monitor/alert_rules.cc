/*
 * Reads and writes the alert rules as a JSON state file; the evaluation thresholds come from the
 * record it yields, and the lenient loader is the strict reader with a fallback to defaults.
 */
#include "monitor/alert_rules.h"

#include "base/file_io.h"
#include "base/log.h"
#include "base/text.h"

namespace varmello::monitor {

base::Result<base::StateFileRead<MonitorAlertRuleConfig>> read_monitor_rules(
    const std::filesystem::path& config_dir) {
  return base::read_state_file<MonitorAlertRuleConfig>(config_dir / kMonitorRulesFile);
}

MonitorAlertRuleConfig load_monitor_rules(const std::filesystem::path& config_dir) {
  auto read = read_monitor_rules(config_dir);
  if (read) return std::move(read->value);
  base::log_warn("monitor rules not read; defaults apply meanwhile", {{"error", read.error()}});
  return MonitorAlertRuleConfig{};
}

base::Result<void> save_monitor_rules(const std::filesystem::path& config_dir,
                                      const MonitorAlertRuleConfig& rules) {
  std::error_code error;
  std::filesystem::create_directories(config_dir, error);
  if (error) {
    return base::Error::io("Failed to create " + base::path_to_text(config_dir) + ": " +
                           error.message());
  }
  auto target = config_dir / kMonitorRulesFile;
  // Runs before the write: a failure returns here with the file untouched. The members it hands
  // back, unknown to the record, are merged into the new text so that saving does not drop them.
  auto unknown = TRY(base::check_state_file_writable<MonitorAlertRuleConfig>(target));
  return base::write_file_atomic_via(
      target, config_dir / "monitor_rules.json.tmp",
      base::with_unknown_state_file_members(base::json::to_json_pretty(rules), unknown));
}

}  // namespace varmello::monitor
