/*
 * Declares the record that carries one finished snapshot, its field list for VARMELLO_RECORD, and
 * the coroutine that fills it from AppState.
 */
#pragma once
// The monitor snapshot: the hardware profile, a fresh machine sample, the peers, the rules, the
// last speed test and the alerts raised now (reported through the fan-out before the answer).

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "monitor/alert_rules.h"
#include "monitor/records.h"

namespace varmello::daemon {

// Declared rather than included: a reference parameter needs no full type, so users of this header
// do not pull in the state's own header.
struct AppState;

// The declaration order is binding: the builder fills the record with designated initialisers,
// which must follow it. VARMELLO_RECORD names the fields one by one as well, so a new field has to
// be added here, in that list and in the builder.
struct MonitorSnapshotDto {
  std::uint64_t collected_at_ms = 0;
  std::string hostname;
  std::string os_name;
  std::string os_version;
  std::string kernel_version;
  std::string arch;
  std::uint64_t uptime_secs = 0;
  std::string cpu_brand;
  std::uint64_t cpu_physical_cores = 0;
  std::uint64_t cpu_logical_cores = 0;
  double cpu_usage_pct = 0;
  std::vector<double> load_avg;
  std::uint64_t ram_total_bytes = 0;
  std::uint64_t ram_used_bytes = 0;
  double ram_used_pct = 0;
  std::uint64_t swap_total_bytes = 0;
  std::uint64_t swap_used_bytes = 0;
  bool apple_silicon = false;
  std::string metal_or_gpu;
  double total_vram_gb = 0;
  std::vector<monitor::MonitorAcceleratorDto> accelerators;
  std::vector<std::string> runtimes;
  std::vector<monitor::MonitorDiskDto> disks;
  std::vector<monitor::MonitorNetIfaceDto> networks;
  std::vector<std::string> local_ips;
  // Empty when the sample has no such address; the peer list then shows the loopback address for
  // this machine.
  std::optional<std::string> primary_lan_ip;
  std::string connection_medium;
  std::string link_name;
  std::optional<std::uint64_t> link_speed_mbps;
  std::string ssid_or_adapter;
  std::vector<monitor::MonitorSoftwareItemDto> installed_software;
  // Set by the builder from the size of installed_software, so the two agree.
  std::uint64_t installed_software_count = 0;
  std::uint64_t running_apps_count = 0;
  std::vector<monitor::MonitorPeerLinkDto> peers;
  // Alerts from the rules come first, software anomalies after them.
  std::vector<monitor::MonitorAlertEventDto> active_alerts;
  // The same rules that active_alerts were evaluated against, loaded during this build.
  monitor::MonitorAlertRuleConfig rules;
  std::vector<monitor::MonitorSecuritySensorDto> security_sensors;
  std::optional<monitor::MonitorSpeedTestResultDto> last_speed_test;
  // Milliseconds between collected_at_ms and the end of the build, or 0 if the clock is not ahead
  // of the sample.
  std::uint64_t cache_age_ms = 0;
  std::optional<float> thermal_celsius;
  std::string thermal_label;
  std::optional<double> cpu_freq_ghz;
  std::uint64_t process_count = 0;
};
VARMELLO_RECORD(MonitorSnapshotDto, JDEF(collected_at_ms), JDEF(hostname), JDEF(os_name),
                JDEF(os_version), JDEF(kernel_version), JDEF(arch), JDEF(uptime_secs),
                JDEF(cpu_brand), JDEF(cpu_physical_cores), JDEF(cpu_logical_cores),
                JDEF(cpu_usage_pct), JDEF(load_avg), JDEF(ram_total_bytes), JDEF(ram_used_bytes),
                JDEF(ram_used_pct), JDEF(swap_total_bytes), JDEF(swap_used_bytes),
                JDEF(apple_silicon), JDEF(metal_or_gpu), JDEF(total_vram_gb), JDEF(accelerators),
                JDEF(runtimes), JDEF(disks), JDEF(networks), JDEF(local_ips), JDEF(primary_lan_ip),
                JDEF(connection_medium), JDEF(link_name), JDEF(link_speed_mbps),
                JDEF(ssid_or_adapter), JDEF(installed_software), JDEF(installed_software_count),
                JDEF(running_apps_count), JDEF(peers), JDEF(active_alerts), JDEF(rules),
                JDEF(security_sensors), JDEF(last_speed_test), JDEF(cache_age_ms),
                JDEF(thermal_celsius), JDEF(thermal_label), JDEF(cpu_freq_ghz),
                JDEF(process_count));

// Nothing only when the sample step itself failed.
boost::asio::awaitable<std::optional<MonitorSnapshotDto>> build_monitor_snapshot(AppState& state);

}  // namespace varmello::daemon
