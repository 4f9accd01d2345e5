#pragma once
// The machine sample: one reading of processors, memory, disks and interfaces (with rates
// against the previous sample), the link medium, the software list merged with the running
// processes, the security sensors and the temperature. Blocking; never fails.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "monitor/hardware_probes.h"
#include "monitor/process_list.h"
#include "monitor/records.h"
#include "monitor/system_info.h"

namespace varmello::monitor {

struct MonitorSample {
  std::uint64_t collected_at_ms = 0;
  std::string hostname;
  std::string os_name;
  std::string os_version;
  std::string kernel_version;
  std::uint64_t uptime_secs = 0;
  std::vector<double> load_avg = {0, 0, 0};
  std::uint64_t cpu_physical_cores = 0;
  std::uint64_t cpu_logical_cores = 0;
  double cpu_usage_pct = 0;
  std::optional<double> cpu_freq_ghz;
  std::uint64_t process_count = 0;
  std::uint64_t ram_total_bytes = 0;
  std::uint64_t ram_used_bytes = 0;
  double ram_used_pct = 0;
  std::uint64_t swap_total_bytes = 0;
  std::uint64_t swap_used_bytes = 0;
  std::vector<MonitorDiskDto> disks;
  std::vector<MonitorNetIfaceDto> networks;
  std::vector<std::string> local_ips;
  std::optional<std::string> primary_lan_ip;
  LinkMediaInfo link;
  std::vector<MonitorSoftwareItemDto> installed_software;
  std::uint64_t running_apps_count = 0;
  std::vector<MonitorSecuritySensorDto> security_sensors;
  std::optional<float> thermal_celsius;
  std::string thermal_label;
};

// The disks of one reading: dropped "/System/Volumes/..." mounts, repeated mount points and
// empty disks; throughput only on the system disk (live when above 0.05 MiB/s, else the speed
// test's figure).
struct DiskRates {
  std::optional<double> read_mbps;
  std::optional<double> write_mbps;
};
std::vector<MonitorDiskDto> build_disks(const std::vector<DiskReading>& readings,
                                        const DiskRates& live, const DiskRates& fallback);

// The interfaces of one reading, their rates against the previous totals, the local and the
// primary LAN addresses and the primary interface name.
struct PreviousInterfaces {
  std::uint64_t time_ms = 0;
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> totals;
};
struct InterfaceSummary {
  std::vector<MonitorNetIfaceDto> networks;
  std::vector<std::string> local_ips;
  std::optional<std::string> primary_lan_ip;
  std::optional<std::string> primary_interface;
};
InterfaceSummary build_interfaces(const std::vector<InterfaceReading>& readings,
                                  PreviousInterfaces& previous, std::uint64_t now_ms);

// The software list with the running processes merged in, and the running application count.
std::uint64_t merge_running_software(std::vector<MonitorSoftwareItemDto>& software,
                                     const ProcAggTable& aggregates,
                                     const std::vector<std::string>& watched_apps);

struct SampleInputs {
  std::filesystem::path config_dir;
  std::uint64_t fallback_cores = 1;
  std::function<std::string()> machine_label;  // the host name when the system gives none
  std::function<std::vector<MonitorSecuritySensorDto>()> security_sensors;
  std::optional<MonitorSpeedTestResultDto> last_speed_test;
};
MonitorSample collect_monitor_sample(const SampleInputs& inputs);

}  // namespace varmello::monitor
