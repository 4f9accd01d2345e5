/*
 * Builds one monitor snapshot in a chain of awaited steps. The hardware profile comes first
 * because its core count feeds the sample; the sample's host name, system and address then feed
 * the peer list; and sample, peers, rules and last speed test together feed the alerts. The alerts
 * are reported before the finished lists are moved into the result, so the order of the steps
 * matters. A failed profile is replaced by a fallback, while a failed sample ends the build with
 * no snapshot.
 */
#include "daemon/monitor/monitor_snapshot.h"

#include "base/clock.h"
#include "daemon/core/app_state.h"
#include "daemon/core/blocking_task.h"
#include "daemon/core/machine_label.h"
#include "daemon/monitor/alert_notifications.h"
#include "daemon/monitor/monitor_sources.h"
#include "monitor/alert_evaluation.h"
#include "monitor/hardware_probes.h"
#include "monitor/hardware_profile.h"
#include "monitor/machine_sample.h"
#include "monitor/speed_test.h"

namespace varmello::daemon {

namespace {

// The sample step's task, a named type: a lambda with captures built inside the awaited
// expression was destroyed twice by g++ 12's coroutine lowering.
struct SampleTask {
  // The task holds its own copy of the state and does not use the coroutine's reference.
  AppState state;
  std::filesystem::path config_dir;
  std::uint64_t cores = 1;
  monitor::MonitorSample operator()() {
    monitor::SampleInputs inputs;
    inputs.config_dir = config_dir;
    inputs.fallback_cores = cores;
    inputs.machine_label = [] { return local_machine_label(); };
    // The lambda borrows this task through its this pointer, so it may be called only while the
    // task lives. Passing false accepts a cached sensor list.
    inputs.security_sensors = [this] { return detect_security_sensors_cached(state, false); };
    inputs.last_speed_test = monitor::last_speed_result();
    return monitor::collect_monitor_sample(inputs);
  }
};

}  // namespace

// Holds a reference to state across several suspensions, so the caller must keep state alive until
// the awaitable has finished.
boost::asio::awaitable<std::optional<MonitorSnapshotDto>> build_monitor_snapshot(AppState& state) {
  auto profile_task = [] { return monitor::collect_host_hardware_profile(); };
  auto profile_outcome = co_await blocking_task(std::move(profile_task));
  monitor::HostHardwareProfileDto profile =
      profile_outcome ? std::move(*profile_outcome) : monitor::fallback_hardware_profile();
  auto config_dir = monitor_config_dir(state);
  SampleTask sample_task{.state = state, .config_dir = config_dir, .cores = profile.cpu_cores};
  auto sample_outcome = co_await blocking_task(std::move(sample_task));
  if (!sample_outcome) co_return std::nullopt;
  monitor::MonitorSample sample = std::move(*sample_outcome);
  auto rules = monitor::load_monitor_rules(config_dir);
  auto peers =
      co_await gather_network_peers(state, sample.hostname, sample.os_name, sample.primary_lan_ip);
  // Read once here, so the alert evaluation and the snapshot's last_speed_test work from the same
  // result.
  auto speed = monitor::last_speed_result();
  auto alerts =
      monitor::evaluate_monitor_alerts(rules, sample.disks, peers, sample.cpu_usage_pct,
                                       sample.ram_used_pct, speed, sample.collected_at_ms);
  // Appended before the notify call, so software anomalies are reported together with the rule
  // alerts.
  for (auto& alert :
       monitor::software_anomaly_alerts(sample.installed_software, sample.collected_at_ms)) {
    alerts.push_back(std::move(alert));
  }
  co_await notify_monitor_alerts(state, rules, alerts, sample.collected_at_ms, sample.hostname,
                                 sample.os_name);
  // Taken after the peer and notify waits, so cache_age_ms includes them: a sample stamped 1,000
  // and read at 1,250 gives 250. A clock that stepped back gives 0 instead of an unsigned wrap.
  std::uint64_t now = base::unix_ms();
  MonitorSnapshotDto snapshot{
      .collected_at_ms = sample.collected_at_ms,
      .hostname = sample.hostname,
      .os_name = sample.os_name,
      .os_version = sample.os_version,
      .kernel_version = sample.kernel_version,
      .arch = profile.arch,
      .uptime_secs = sample.uptime_secs,
      .cpu_brand = profile.cpu_brand,
      .cpu_physical_cores = sample.cpu_physical_cores,
      .cpu_logical_cores = sample.cpu_logical_cores,
      .cpu_usage_pct = sample.cpu_usage_pct,
      .load_avg = sample.load_avg,
      .ram_total_bytes = sample.ram_total_bytes,
      .ram_used_bytes = sample.ram_used_bytes,
      .ram_used_pct = sample.ram_used_pct,
      .swap_total_bytes = sample.swap_total_bytes,
      .swap_used_bytes = sample.swap_used_bytes,
      .apple_silicon = profile.apple_silicon,
      .metal_or_gpu = profile.metal_or_gpu,
      .total_vram_gb = profile.total_vram_gb,
      .accelerators = monitor::detect_accelerators_cached(),
      .runtimes = profile.runtimes,
      .disks = std::move(sample.disks),
      .networks = std::move(sample.networks),
      .local_ips = std::move(sample.local_ips),
      .primary_lan_ip = sample.primary_lan_ip,
      .connection_medium = sample.link.connection_medium,
      .link_name = sample.link.link_name,
      .link_speed_mbps = sample.link.link_speed_mbps,
      .ssid_or_adapter = sample.link.ssid_or_adapter,
      .installed_software_count = sample.installed_software.size(),
      .running_apps_count = sample.running_apps_count,
      .peers = std::move(peers),
      .active_alerts = std::move(alerts),
      .rules = std::move(rules),
      .security_sensors = std::move(sample.security_sensors),
      .last_speed_test = std::move(speed),
      .cache_age_ms = now > sample.collected_at_ms ? now - sample.collected_at_ms : 0,
      .thermal_celsius = sample.thermal_celsius,
      .thermal_label = sample.thermal_label,
      .cpu_freq_ghz = sample.cpu_freq_ghz,
      .process_count = sample.process_count};
  // Moved only after the initialiser has read installed_software.size(). The list is declared
  // before its count, so a move inside the initialiser would run first and the count would come
  // from a moved-from vector.
  snapshot.installed_software = std::move(sample.installed_software);
  co_return snapshot;
}

}  // namespace varmello::daemon
