#include "monitor/alert_rules.h"

#include "base/file_io.h"
#include "base/text.h"

namespace varmello::monitor {

namespace {

// A settings file of the configuration directory: the record, or its defaults when the file is
// missing, unreadable, not UTF-8 or not a valid record.
template <class T>
T load_settings_file(const std::filesystem::path& path) {
  auto text = base::read_file_limited(path, 1 << 20);
  if (!text || !base::is_valid_utf8(*text)) return T{};
  auto record = base::json::read_json<T>(*text);
  return record ? std::move(*record) : T{};
}

}  // namespace

MonitorAlertRuleConfig load_monitor_rules(const std::filesystem::path& config_dir) {
  return load_settings_file<MonitorAlertRuleConfig>(config_dir / kMonitorRulesFile);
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
  return base::write_file_atomic_via(target, config_dir / "monitor_rules.json.tmp",
                                     base::json::to_json_pretty(rules));
}

}  // namespace varmello::monitor
