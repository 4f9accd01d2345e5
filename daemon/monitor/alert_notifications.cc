/*
 * Fans raised alerts out to the audit log, the chat notice and the connector channels. The monitor
 * passes its alerts to notify_monitor_alerts, which thins them through the alert cooldown and then
 * handles them one after another. The outlets sit in one slot for the whole process, reached under
 * a mutex, and may be replaced or cleared at any time.
 */
#include "daemon/monitor/alert_notifications.h"

#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>

#include "daemon/core/app_state.h"
#include "daemon/core/audit_event.h"
#include "daemon/monitor/alert_outlets.h"
#include "monitor/alert_evaluation.h"

namespace varmello::daemon {

namespace {

std::mutex& outlets_mutex() {
  static std::mutex mutex;
  return mutex;
}
std::shared_ptr<MonitorAlertOutlets>& outlets_slot() {
  static std::shared_ptr<MonitorAlertOutlets> slot;
  return slot;
}

// JSON has no NaN or infinity, so such a reading is recorded as null.
nlohmann::json finite(double value) {
  return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
}

}  // namespace

void set_monitor_alert_outlets(std::shared_ptr<MonitorAlertOutlets> outlets) {
  std::lock_guard lock(outlets_mutex());
  outlets_slot() = std::move(outlets);
}

// Hands out a shared owner, so a fan-out that is already running keeps its outlets alive even if
// the slot is replaced meanwhile.
std::shared_ptr<MonitorAlertOutlets> monitor_alert_outlets() {
  std::lock_guard lock(outlets_mutex());
  return outlets_slot();
}

boost::asio::awaitable<void> notify_monitor_alerts(
    AppState& state, const monitor::MonitorAlertRuleConfig& rules,
    const std::vector<monitor::MonitorAlertEventDto>& alerts, std::uint64_t collected_at_ms,
    std::string host_name, std::string os_name) {
  if (alerts.empty()) co_return;
  // With nothing switched on, this returns before the cooldown is consulted.
  if (!rules.audit_on_trigger && !rules.notify_murrowen && rules.alert_channel_ids.empty()) {
    co_return;
  }
  // The cooldown is asked once for the whole batch, so audit, chat and channels report the same
  // alerts.
  auto report = monitor::alert_audit_cooldown().take_reportable(alerts, collected_at_ms);
  auto outlets = monitor_alert_outlets();
  for (const monitor::MonitorAlertEventDto& alert : report) {
    if (rules.audit_on_trigger) {
      nlohmann::json details = nlohmann::json::object();
      details["current_value"] = finite(alert.current_value);
      details["message"] = alert.message;
      details["severity"] = alert.severity;
      details["threshold_value"] = finite(alert.threshold_value);
      co_await record_audit_event(state.vault, "monitor_alert_triggered", alert.metric,
                                  std::move(details));
    }
    if (!outlets) continue;
    try {
      if (rules.notify_murrowen) {
        MonitorAlertChatNotice notice{.body = "[Kelvastrope · " + host_name + "] " + alert.message,
                                      .sender_device_name = host_name,
                                      .sender_device_os = os_name};
        co_await outlets->post_chat_notice(state, std::move(notice));
      }
      if (!rules.alert_channel_ids.empty()) {
        co_await outlets->dispatch_to_channels(state, rules.alert_channel_ids, host_name, alert);
      }
    } catch (const std::exception&) {
      // A failed notice is not the snapshot's failure: the next alert is still reported.
    }
  }
}

}  // namespace varmello::daemon
