/*
 * Compares one round of measurements with the user's rules and turns each breach into an alert
 * record with a Hungarian message, then decides which of those records are due to be reported. The
 * evaluators keep no state: equal inputs and timestamp give equal alerts. Repetition is handled
 * separately by the cool-down, which remembers report times under a mutex and keys them by the
 * alert's metric string. Metric strings are therefore more than labels: changing one starts a new
 * cool-down entry, and putting a varying value into one would defeat the suppression.
 */
#include "monitor/alert_evaluation.h"

#include <cmath>

#include "monitor/numbers.h"
#include "monitor/software_catalog.h"

namespace varmello::monitor {

namespace {

std::string at(std::string_view prefix, std::uint64_t ts) {
  return std::string(prefix) + std::to_string(ts);
}

}  // namespace

std::vector<MonitorAlertEventDto> evaluate_monitor_alerts(
    const MonitorAlertRuleConfig& rules, const std::vector<MonitorDiskDto>& disks,
    const std::vector<MonitorPeerLinkDto>& peers, double cpu_usage_pct, double ram_used_pct,
    const std::optional<MonitorSpeedTestResultDto>& speed_test, std::uint64_t ts) {
  std::vector<MonitorAlertEventDto> alerts;
  // The switch covers the whole function, so offline-peer alerts also stay silent with it off,
  // even when their own flag is set.
  if (!rules.alerts_enabled) return alerts;
  // Reaching the limit is enough: 92.0 against 92.0 warns. The 98.0 step is fixed and is looked at
  // once the limit is met, so with a limit of 99 a load of 98.5 raises nothing. NaN compares false
  // and raises nothing.
  if (cpu_usage_pct >= rules.cpu_used_pct_max) {
    alerts.push_back({.id = at("alert_cpu_", ts),
                      .severity = cpu_usage_pct >= 98.0 ? "critical" : "warn",
                      .metric = "cpu_usage_pct",
                      .message = "Magas CPU terhelés: " + fixed(cpu_usage_pct, 1) +
                                 "% (küszöb: " + fixed(rules.cpu_used_pct_max, 1) + "%)",
                      .current_value = round_to(cpu_usage_pct, 1),
                      .threshold_value = rules.cpu_used_pct_max,
                      .ts_ms = ts});
  }
  if (ram_used_pct >= rules.ram_used_pct_max) {
    alerts.push_back({.id = at("alert_ram_", ts),
                      .severity = ram_used_pct >= 95.0 ? "critical" : "warn",
                      .metric = "ram_used_pct",
                      .message = "Memória telítődés: " + fixed(ram_used_pct, 1) +
                                 "% (küszöb: " + fixed(rules.ram_used_pct_max, 1) + "%)",
                      .current_value = round_to(ram_used_pct, 1),
                      .threshold_value = rules.ram_used_pct_max,
                      .ts_ms = ts});
  }
  for (const MonitorDiskDto& disk : disks) {
    // An entry without a size is skipped whatever its used percentage claims.
    if (disk.total_bytes == 0) continue;
    double free = 100.0 - disk.used_pct;
    // A NaN percentage counts as a full disk, and more than 100 % used is cut to zero free: 120
    // gives -20, then 0.0, which is critical.
    if (std::isnan(free) || free < 0.0) free = 0.0;
    // Equality alerts here too: 90 % used leaves 10.0 free, which is not above the minimum of
    // 10.0, so a warning follows.
    if (free > rules.disk_free_pct_min) continue;
    alerts.push_back({.id = "alert_disk_" + disk.mount_point + "_" + std::to_string(ts),
                      .severity = free <= 4.0 ? "critical" : "warn",
                      .metric = "disk:" + disk.mount_point,
                      .message = "Kevés szabad tárhely (" + disk.mount_point +
                                 "): " + fixed(free, 1) +
                                 "% maradt (min: " + fixed(rules.disk_free_pct_min, 1) + "%)",
                      .current_value = round_to(free, 1),
                      .threshold_value = rules.disk_free_pct_min,
                      .ts_ms = ts});
  }
  for (const MonitorPeerLinkDto& peer : peers) {
    // The optional is tested before it is dereferenced, so the order of these conditions matters.
    // Unlike the processor limit, this one is strict: 50 ms against 50 passes and 51 alerts.
    if (!peer.online || peer.is_self || !peer.rtt_ms || *peer.rtt_ms <= rules.lan_rtt_ms_max) {
      continue;
    }
    alerts.push_back({.id = "alert_rtt_" + peer.id + "_" + std::to_string(ts),
                      .severity = "warn",
                      .metric = "peer_rtt:" + peer.name,
                      .message = "Lassú gépközi kapcsolat (" + peer.name +
                                 "): " + std::to_string(*peer.rtt_ms) +
                                 " ms (küszöb: " + std::to_string(rules.lan_rtt_ms_max) + " ms)",
                      .current_value = static_cast<double>(*peer.rtt_ms),
                      .threshold_value = static_cast<double>(rules.lan_rtt_ms_max),
                      .ts_ms = ts});
  }
  // An untested or absent speed is not treated as a slow one. With a minimum of 10.0, a result of
  // 9.5 alerts and 10.0 does not.
  if (speed_test && speed_test->internet_tested && speed_test->internet_download_mbps &&
      *speed_test->internet_download_mbps < rules.internet_mbps_min) {
    double mbps = *speed_test->internet_download_mbps;
    alerts.push_back({.id = at("alert_inet_", ts),
                      .severity = "warn",
                      .metric = "internet_mbps",
                      .message = "Lassú internet kapcsolat: " + fixed(mbps, 1) +
                                 " Mbps (min: " + fixed(rules.internet_mbps_min, 1) + " Mbps)",
                      .current_value = mbps,
                      .threshold_value = rules.internet_mbps_min,
                      .ts_ms = ts});
  }
  // A second pass over the peers, kept apart from the round-trip loop so that offline alerts come
  // after the internet alert; merging the loops would change the promised order.
  if (rules.alert_on_peer_offline) {
    for (const MonitorPeerLinkDto& peer : peers) {
      if (peer.is_self || peer.online) continue;
      alerts.push_back({.id = "alert_offline_" + peer.id + "_" + std::to_string(ts),
                        .severity = "warn",
                        .metric = "peer_offline:" + peer.name,
                        .message = "Gép nem elérhető (offline): " + peer.name,
                        .current_value = 0.0,
                        .threshold_value = 1.0,
                        .ts_ms = ts});
    }
  }
  return alerts;
}

std::vector<MonitorAlertEventDto> software_anomaly_alerts(
    const std::vector<MonitorSoftwareItemDto>& software, std::uint64_t ts) {
  std::vector<MonitorAlertEventDto> alerts;
  for (const MonitorSoftwareItemDto& item : software) {
    // Any status text other than "normal" counts as an anomaly, an empty one included.
    if (!item.smart_watch || item.anomaly_status == "normal") continue;
    // The id uses the normalised name while metric and message keep the raw one. Bytes are shown
    // in units of 1048576, so 3221225472 prints as 3072. The 45.0 is reported but not compared
    // here: the status has already decided.
    alerts.push_back({.id = "alert_sw_" + sanitize_icon_key(item.name) + "_" + std::to_string(ts),
                      .severity = "warn",
                      .metric = "software_anomaly:" + item.name,
                      .message = "Szokatlan erőforrás-használat (" + item.name + "): CPU " +
                                 fixed(item.cpu_pct, 1) + "%, RAM " +
                                 fixed(static_cast<double>(item.memory_bytes) / 1048576.0, 0) +
                                 " MB",
                      .current_value = item.cpu_pct,
                      .threshold_value = 45.0,
                      .ts_ms = ts});
  }
  return alerts;
}

std::vector<MonitorAlertEventDto> AlertCooldown::take_reportable(
    const std::vector<MonitorAlertEventDto>& alerts, std::uint64_t collected_at_ms) {
  std::vector<MonitorAlertEventDto> report;
  // Held across the whole list, so looking up a metric and stamping it are one step and two
  // threads cannot both report it.
  std::lock_guard lock(mutex_);
  for (const MonitorAlertEventDto& alert : alerts) {
    auto found = last_reported_.find(alert.metric);
    std::uint64_t last = found == last_reported_.end() ? 0 : found->second;
    // If the clock went back, the age is 0 rather than a huge unsigned wrap-around, so the alert
    // stays suppressed.
    std::uint64_t elapsed = collected_at_ms > last ? collected_at_ms - last : 0;
    // The lookup result is checked as well because an unknown metric gets last = 0; with a
    // collection time below 300000 its first alert would otherwise look too recent.
    if (found != last_reported_.end() && elapsed < kAlertCooldownMs) continue;
    // Suppressed alerts do not reach this stamp, so a lasting condition is reported again once the
    // window has passed instead of being silenced for good. Stamping inside the loop also drops a
    // second alert of the same metric in one list.
    last_reported_[alert.metric] = collected_at_ms;
    report.push_back(alert);
  }
  return report;
}

AlertCooldown& alert_audit_cooldown() {
  static AlertCooldown cooldown;
  return cooldown;
}

}  // namespace varmello::monitor
