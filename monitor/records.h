/*
 * Holds the plain value records that the monitor's builders fill and hand on; there are no methods
 * beyond defaulted equality. Each struct is followed by a VARMELLO_RECORD entry naming its fields
 * in declaration order, so a field change touches both places. Larger records own smaller ones by
 * value: the hardware profile holds accelerators, and the process response holds process and
 * network rows. Optional fields keep "no figure" apart from a measured zero, while plain numbers
 * start at 0. The structs stay aggregates, since callers build some of them with designated
 * initializers, which also depend on field order.
 */
#pragma once
// The records the system monitor reports: the snapshot's parts, the process list, the alert
// events, the security sensors, the speed-test result and the hardware profile.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace varmello::monitor {

struct MonitorAcceleratorDto {
  std::string name;
  std::string vendor;
  std::string kind;
  std::string backend;
  std::optional<std::uint64_t> vram_total_mb;
  std::optional<std::uint64_t> vram_used_mb;
  std::optional<double> utilization_pct;
  std::optional<double> temp_celsius;
  std::optional<std::string> driver_or_fw;
  std::string detail;
  std::optional<std::uint32_t> clock_mhz;
  // Single precision, unlike the neighbouring figures: a double 12.3 stored here no longer equals
  // 12.3 when read back.
  std::optional<float> power_watts;
  std::optional<double> memory_util_pct;
  std::optional<double> engine_3d_pct;
  std::optional<double> engine_compute_pct;
  std::optional<double> engine_copy_pct;
  std::optional<double> engine_video_pct;
  // HostHardwareProfileDto's own equality compares its accelerators through this one. An unset
  // figure and a figure of 0 compare as different.
  friend bool operator==(const MonitorAcceleratorDto&, const MonitorAcceleratorDto&) = default;
};
VARMELLO_RECORD(MonitorAcceleratorDto, JDEF(name), JDEF(vendor), JDEF(kind), JDEF(backend),
                JDEF(vram_total_mb), JDEF(vram_used_mb), JDEF(utilization_pct), JDEF(temp_celsius),
                JDEF(driver_or_fw), JDEF(detail), JDEF(clock_mhz), JDEF(power_watts),
                JDEF(memory_util_pct), JDEF(engine_3d_pct), JDEF(engine_compute_pct),
                JDEF(engine_copy_pct), JDEF(engine_video_pct));

// The host hardware profile: this machine as a place to run models and jobs.
struct HostHardwareProfileDto {
  // A default-constructed profile already says linux and x86_64 while its core count is 0, so
  // these two strings don't show that a profile has been filled in.
  std::string os = "linux";
  std::string arch = "x86_64";
  std::string cpu_brand;
  std::uint64_t cpu_cores = 0;
  double total_ram_gb = 0;
  double free_disk_gb = 0;
  bool apple_silicon = false;
  std::string metal_or_gpu;
  double total_vram_gb = 0;
  std::vector<MonitorAcceleratorDto> accelerators;
  std::vector<std::string> runtimes;
  // Compares floating-point figures exactly and lists in order: a slight change in free disk
  // space, or the same accelerators in another order, makes two profiles unequal.
  friend bool operator==(const HostHardwareProfileDto&, const HostHardwareProfileDto&) = default;
};
VARMELLO_RECORD(HostHardwareProfileDto, JDEF(os), JDEF(arch), JDEF(cpu_brand), JDEF(cpu_cores),
                JDEF(total_ram_gb), JDEF(free_disk_gb), JDEF(apple_silicon), JDEF(metal_or_gpu),
                JDEF(total_vram_gb), JDEF(accelerators), JDEF(runtimes));

// build_disks keeps the first reading of a mount point: with /dev/a and /dev/b both on "/", only
// /dev/a gets a record.
struct MonitorDiskDto {
  std::string name;
  std::string mount_point;
  std::string fs_type;
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
  // Share of the total that is not available, from 0 to 100: 1000 bytes with 100 available give
  // 90.
  double used_pct = 0;
  bool is_removable = false;
  // Rates are set for the system disk; one mounted at /home leaves them empty, which is not a rate
  // of 0.
  std::optional<double> read_mbps;
  std::optional<double> write_mbps;
};
VARMELLO_RECORD(MonitorDiskDto, JDEF(name), JDEF(mount_point), JDEF(fs_type), JDEF(total_bytes),
                JDEF(available_bytes), JDEF(used_pct), JDEF(is_removable), JDEF(read_mbps),
                JDEF(write_mbps));

struct MonitorNetIfaceDto {
  std::string name;
  std::uint64_t rx_bytes_total = 0;
  std::uint64_t tx_bytes_total = 0;
  // Counted in units of 1024 bytes per second: 2048 more bytes over 2000 ms give 1.0. The first
  // reading of an interface, or a counter that went down, gives 0.
  double rx_kbps = 0;
  double tx_kbps = 0;
  std::vector<std::string> ipv4_addrs;
  // Loopback is left out: readings of fe80::1 and ::1 leave just fe80::1.
  std::vector<std::string> ipv6_addrs;
};
VARMELLO_RECORD(MonitorNetIfaceDto, JDEF(name), JDEF(rx_bytes_total), JDEF(tx_bytes_total),
                JDEF(rx_kbps), JDEF(tx_kbps), JDEF(ipv4_addrs), JDEF(ipv6_addrs));

struct MonitorSoftwareItemDto {
  std::string name;
  std::string version;
  std::string publisher;
  std::string category = "application";
  bool is_running = false;
  double cpu_pct = 0;
  std::uint64_t memory_bytes = 0;
  std::uint64_t pid_count = 0;
  bool has_icon = false;
  bool smart_watch = false;
  // Set by merge_running_software: 80 % processor use gives "high_cpu", 3 GiB of memory
  // "high_ram", and 45 % on a watched item "unusual_activity". An item with no running process
  // stays "normal".
  std::string anomaly_status = "normal";
  // The first pid of the matched processes, 10 for {10, 11}; empty when nothing runs, so that no
  // reader takes 0 for a pid.
  std::optional<std::uint32_t> primary_pid;
  std::vector<std::uint32_t> pids;
};
VARMELLO_RECORD(MonitorSoftwareItemDto, JDEF(name), JDEF(version), JDEF(publisher), JDEF(category),
                JDEF(is_running), JDEF(cpu_pct), JDEF(memory_bytes), JDEF(pid_count),
                JDEF(has_icon), JDEF(smart_watch), JDEF(anomaly_status), JDEF(primary_pid),
                JDEF(pids));

struct MonitorProcessDto {
  std::uint32_t pid = 0;
  std::string name;
  double cpu_pct = 0;
  std::uint64_t memory_bytes = 0;
  std::uint64_t disk_read_bytes = 0;
  std::uint64_t disk_written_bytes = 0;
  // A row at 0 % with exactly 32 MiB is not an app; one at 0.1 % with a byte more is.
  bool is_app = false;
  std::optional<std::string> app_icon_name;
};
VARMELLO_RECORD(MonitorProcessDto, JDEF(pid), JDEF(name), JDEF(cpu_pct), JDEF(memory_bytes),
                JDEF(disk_read_bytes), JDEF(disk_written_bytes), JDEF(is_app), JDEF(app_icon_name));

struct MonitorNetConsumerDto {
  std::string process_name;
  // Stays 0 when the listing gives no readable number, as for "p+x". Blocks whose names differ
  // only in case are merged, and the first block's pid is kept.
  std::uint32_t pid = 0;
  // "TCP/Active" when a connection with "->" was seen, otherwise "Listen/UDP".
  std::string protocol;
  std::uint64_t endpoint_count = 0;
  std::string sample_remote;
  std::optional<std::string> app_icon_name;
};
VARMELLO_RECORD(MonitorNetConsumerDto, JDEF(process_name), JDEF(pid), JDEF(protocol),
                JDEF(endpoint_count), JDEF(sample_remote), JDEF(app_icon_name));

struct MonitorProcessesResponseDto {
  std::uint64_t collected_at_ms = 0;
  // Cut to 25 rows, highest processor use first, ties broken by memory and then by table order.
  // top_ram is ranked separately by memory, so one process can appear in both lists.
  std::vector<MonitorProcessDto> top_cpu;
  std::vector<MonitorProcessDto> top_ram;
  std::vector<MonitorNetConsumerDto> network_consumers;
};
VARMELLO_RECORD(MonitorProcessesResponseDto, JDEF(collected_at_ms), JDEF(top_cpu), JDEF(top_ram),
                JDEF(network_consumers));

struct MonitorAlertEventDto {
  std::string id;
  std::string severity;
  std::string metric;
  std::string message;
  double current_value = 0;
  double threshold_value = 0;
  std::uint64_t ts_ms = 0;
  // The id and ts_ms take part, so the same condition reported at two times gives two unequal
  // events.
  friend bool operator==(const MonitorAlertEventDto&, const MonitorAlertEventDto&) = default;
};
VARMELLO_RECORD(MonitorAlertEventDto, JDEF(id), JDEF(severity), JDEF(metric), JDEF(message),
                JDEF(current_value), JDEF(threshold_value), JDEF(ts_ms));

struct MonitorSecuritySensorDto {
  std::string id;
  std::string name;
  std::string category;
  std::string status;
  bool installable_plugin = false;
  std::string detail;
  std::string version;
  // Kept apart from status and installable_plugin: setting one does not change the others, so a
  // writer has to keep them consistent.
  bool enabled = false;
};
VARMELLO_RECORD(MonitorSecuritySensorDto, JDEF(id), JDEF(name), JDEF(category), JDEF(status),
                JDEF(installable_plugin), JDEF(detail), JDEF(version), JDEF(enabled));

struct MonitorSpeedTestResultDto {
  std::uint64_t tested_at_ms = 0;
  std::string sovereignty_mode;
  // The disk figures are not optional, so a 0 here can't be told from a measurement that was not
  // made, unlike the network figures below.
  double local_disk_mbps = 0;
  double local_disk_read_mbps = 0;
  double local_disk_write_mbps = 0;
  std::uint64_t lan_peers_tested = 0;
  std::optional<std::uint64_t> lan_best_rtt_ms;
  std::optional<double> lan_speed_mbps;
  bool internet_tested = false;
  std::optional<std::uint64_t> internet_latency_ms;
  std::optional<double> internet_download_mbps;
  std::optional<std::uint64_t> quendrial_vurad_latency_ms;
  std::optional<double> quendrial_vurad_mbps;
  std::string note;
};
VARMELLO_RECORD(MonitorSpeedTestResultDto, JDEF(tested_at_ms), JDEF(sovereignty_mode),
                JDEF(local_disk_mbps), JDEF(local_disk_read_mbps), JDEF(local_disk_write_mbps),
                JDEF(lan_peers_tested), JDEF(lan_best_rtt_ms), JDEF(lan_speed_mbps),
                JDEF(internet_tested), JDEF(internet_latency_ms), JDEF(internet_download_mbps),
                JDEF(quendrial_vurad_latency_ms), JDEF(quendrial_vurad_mbps), JDEF(note));

struct MonitorPeerLinkDto {
  std::string id;
  std::string name;
  std::string os;
  bool online = false;
  std::string connection_kind;
  // Address, round-trip time and device id can be absent; the other texts have no such state and
  // use an empty string, and last_seen_ms starts at 0.
  std::optional<std::string> remote_addr;
  std::optional<std::uint64_t> rtt_ms;
  bool is_self = false;
  std::string source;
  std::optional<std::string> device_id;
  std::string custom_name;
  std::string group_name;
  std::string color;
  std::string owner_name;
  std::string owner_contact_id;
  std::string owner_company_id;
  std::vector<std::string> allowed_contact_ids;
  std::string ownership_kind;
  std::string reachability_kind;
  std::uint64_t last_seen_ms = 0;
};
VARMELLO_RECORD(MonitorPeerLinkDto, JDEF(id), JDEF(name), JDEF(os), JDEF(online),
                JDEF(connection_kind), JDEF(remote_addr), JDEF(rtt_ms), JDEF(is_self), JDEF(source),
                JDEF(device_id), JDEF(custom_name), JDEF(group_name), JDEF(color), JDEF(owner_name),
                JDEF(owner_contact_id), JDEF(owner_company_id), JDEF(allowed_contact_ids),
                JDEF(ownership_kind), JDEF(reachability_kind), JDEF(last_seen_ms));

}  // namespace varmello::monitor
