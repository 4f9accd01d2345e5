/*
 * Takes one reading of the whole machine and turns raw counters into percentages and rates. Rates
 * need an earlier sample, which is kept between calls in two places: the shared system object for
 * processors and process I/O, and a static table for interface totals, each behind its own mutex.
 * The collector refreshes the system first, since the disk list needs the live rates from it, then
 * builds the interfaces, whose order helps to choose the link to inspect. Last, it joins the
 * software catalogue with the process aggregates. The build and merge functions work on the
 * readings passed to them and touch no global state.
 */
#include "monitor/machine_sample.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include "base/clock.h"
#include "base/saturating.h"
#include "base/text.h"
#include "monitor/alert_rules.h"
#include "monitor/numbers.h"
#include "monitor/probe_environment.h"
#include "monitor/shared_system.h"
#include "monitor/software_catalog.h"

namespace varmello::monitor {

namespace {

constexpr double kMiB = 1048576.0;

// Guards net_previous_sample(). Hold it for the whole of build_interfaces, which both reads and
// replaces the stored totals.
std::mutex& net_previous_mutex() {
  static std::mutex mutex;
  return mutex;
}
PreviousInterfaces& net_previous_sample() {
  static PreviousInterfaces previous;
  return previous;
}

bool is_private_ipv4(const std::string& address, int& first, int& second) {
  if (std::sscanf(address.c_str(), "%d.%d", &first, &second) != 2) return false;
  return first == 10 || (first == 192 && second == 168) ||
         (first == 172 && second >= 16 && second <= 31);
}

// Values copied out of the shared system, so the rest of the sample can be built after its mutex
// is released.
struct SystemFigures {
  double cpu_usage_pct = 0;
  std::optional<double> cpu_freq_ghz;
  std::uint64_t process_count = 0;
  std::uint64_t physical = 0;
  std::uint64_t logical = 0;
  MemoryFigures memory;
  DiskRates live;
};

SystemFigures refresh_system(std::uint64_t now, std::uint64_t fallback_cores) {
  SystemFigures figures;
  PersistentSystem& system = persistent_system();
  std::lock_guard lock(system.mutex);
  std::uint64_t previous = system.last_refresh_ms;
  // With no earlier refresh recorded, waits a moment so that the counters have time to move. The
  // lock is held meanwhile, so other users of the shared system wait too.
  if (previous == 0) std::this_thread::sleep_for(std::chrono::milliseconds(45));
  // Sums the bytes over the processes known at that moment; the addition saturates instead of
  // wrapping.
  auto totals = [&] {
    std::pair<std::uint64_t, std::uint64_t> sum{0, 0};
    for (const auto& [pid, usage] : system.info->processes()) {
      base::saturating_accumulate(sum.first, usage.status.read_bytes);
      base::saturating_accumulate(sum.second, usage.status.written_bytes);
    }
    return sum;
  };
  // Must be taken before the refresh, which replaces the counters that the second sum is compared
  // with.
  auto before = totals();
  // The processes' memory is read only when the process aggregates are due (process_list).
  system.info->refresh_without_memory();
  auto after = totals();
  system.last_refresh_ms = now;
  // Stays 0 on the first sample and when the clock has not advanced, because the unsigned
  // subtraction would wrap if the clock went back.
  double interval =
      previous != 0 && now > previous ? static_cast<double>(now - previous) / 1000 : 0;
  // Too short an interval leaves the rates unset, not 0, so build_disks can turn to its fallback.
  // Ended processes drop out of the second sum, which may then be the smaller one; that counts as
  // no traffic. 10 MiB more over 2 s give 5.0.
  if (interval > 0.1) {
    double read = static_cast<double>(after.first > before.first ? after.first - before.first : 0);
    double written =
        static_cast<double>(after.second > before.second ? after.second - before.second : 0);
    figures.live.read_mbps = round_to(read / kMiB / interval, 2);
    figures.live.write_mbps = round_to(written / kMiB / interval, 2);
  }
  const SystemInfo& info = *system.info;
  figures.physical = info.physical_cores().value_or(fallback_cores);
  figures.logical = std::max<std::uint64_t>(fallback_cores, info.cpu_mhz().size());
  figures.cpu_usage_pct = round_to(info.cpu_usage_pct(), 1);
  double sum = 0;
  std::uint64_t reporting = 0;
  for (std::uint32_t mhz : info.cpu_mhz()) {
    sum += mhz;
    // Processors that report 0 are left out of the divisor: 3000, 0 and 2000 MHz average to 2.5
    // GHz. If all report 0, the frequency stays unset.
    if (mhz != 0) ++reporting;
  }
  if (reporting > 0)
    figures.cpu_freq_ghz = round_to(sum / static_cast<double>(reporting) / 1000, 2);
  figures.process_count = info.processes().size();
  figures.memory = info.memory();
  return figures;
}

}  // namespace

std::vector<MonitorDiskDto> build_disks(const std::vector<DiskReading>& readings,
                                        const DiskRates& live, const DiskRates& fallback) {
  std::vector<MonitorDiskDto> disks;
  std::set<std::string> seen;
  for (const DiskReading& reading : readings) {
    const std::string& mount = reading.mount_point;
    if (mount.size() >= 16 && mount.starts_with("/System/Volumes/")) continue;
    // The first reading of a mount point wins. It is noted before the size test, so an empty disk
    // claims its mount point as well.
    if (!seen.insert(mount).second) continue;
    // Also keeps the percentage below from dividing by zero.
    if (reading.total_bytes == 0) continue;
    // More available than total bytes counts as nothing used, where the unsigned subtraction would
    // wrap.
    std::uint64_t used = reading.total_bytes > reading.available_bytes
                             ? reading.total_bytes - reading.available_bytes
                             : 0;
    MonitorDiskDto disk{
        .name = reading.name,
        .mount_point = mount,
        .fs_type = reading.fs_type,
        .total_bytes = reading.total_bytes,
        .available_bytes = reading.available_bytes,
        .used_pct = round_to(
            static_cast<double>(used) * 100.0 / static_cast<double>(reading.total_bytes), 1),
        .is_removable = reading.is_removable};
    if (mount == "/" || mount == "C:" || mount == "C:\\") {
      // A live rate of 0.05 or less counts as idle. The fallback is then passed on as it is, so
      // without a speed test the rate stays unset.
      auto pick = [](std::optional<double> live_rate, std::optional<double> fallback_rate) {
        if (live_rate && *live_rate > 0.05) return live_rate;
        return fallback_rate;
      };
      disk.read_mbps = pick(live.read_mbps, fallback.read_mbps);
      disk.write_mbps = pick(live.write_mbps, fallback.write_mbps);
    }
    disks.push_back(std::move(disk));
  }
  return disks;
}

InterfaceSummary build_interfaces(const std::vector<InterfaceReading>& readings,
                                  PreviousInterfaces& previous, std::uint64_t now) {
  InterfaceSummary summary;
  double interval = previous.time_ms != 0 && now > previous.time_ms
                        ? static_cast<double>(now - previous.time_ms) / 1000
                        : 0;
  // Built afresh from the current readings, so an interface that disappears is forgotten and has
  // no rate in the first sample after its return.
  PreviousInterfaces next{.time_ms = now};
  for (const InterfaceReading& reading : readings) {
    const std::string& name = reading.name;
    // Loopback and the gif and stf tunnels are skipped before their totals are stored.
    if (name == "lo" || name == "lo0" || name.starts_with("gif") || name.starts_with("stf")) {
      continue;
    }
    MonitorNetIfaceDto iface{
        .name = name, .rx_bytes_total = reading.rx_bytes, .tx_bytes_total = reading.tx_bytes};
    auto before = previous.totals.find(name);
    // An interface not seen last time, or an interval of 0.05 s or less, leaves the rates at their
    // defaults.
    if (interval > 0.05 && before != previous.totals.end()) {
      auto rate = [&](std::uint64_t now_total, std::uint64_t then_total) {
        // A counter that went backwards, as after a reset, gives 0. Otherwise 204800 bytes over 2
        // s are 204800 / 1024 / 2 = 100.0.
        double delta = now_total > then_total ? static_cast<double>(now_total - then_total) : 0;
        return round_to(delta / 1024 / interval, 1);
      };
      iface.rx_kbps = rate(reading.rx_bytes, before->second.first);
      iface.tx_kbps = rate(reading.tx_bytes, before->second.second);
    }
    for (const std::string& address : reading.ipv6) {
      if (address != "::1") iface.ipv6_addrs.push_back(address);
    }
    for (const std::string& address : reading.ipv4) {
      int first = 0, second = 0;
      bool is_private = is_private_ipv4(address, first, second);
      // Loopback (127.x) and link-local (169.254.x) addresses are listed neither for the interface
      // nor for the host.
      if (first == 127 || (first == 169 && second == 254)) continue;
      iface.ipv4_addrs.push_back(address);
      summary.local_ips.push_back(address);
      // The first private address in reading order becomes the primary one; the sort further down
      // has no say in it.
      if (!summary.primary_lan_ip && is_private) {
        summary.primary_lan_ip = address;
        summary.primary_interface = name;
      }
    }
    // Stored for idle interfaces too, ahead of the filter below, so that their first traffic can
    // be given a rate.
    next.totals[name] = {reading.rx_bytes, reading.tx_bytes};
    // An interface without traffic and without a listed IPv4 address is left out, even if it has
    // IPv6 addresses.
    if (reading.rx_bytes != 0 || reading.tx_bytes != 0 || !iface.ipv4_addrs.empty()) {
      summary.networks.push_back(std::move(iface));
    }
  }
  previous = std::move(next);
  // Interfaces with an IPv4 address come first, then those that received more; ties keep their
  // reading order. collect_monitor_sample relies on the front entry when there is no primary
  // interface.
  std::stable_sort(summary.networks.begin(), summary.networks.end(),
                   [](const auto& a, const auto& b) {
                     bool a4 = !a.ipv4_addrs.empty(), b4 = !b.ipv4_addrs.empty();
                     if (a4 != b4) return a4;
                     return a.rx_bytes_total > b.rx_bytes_total;
                   });
  return summary;
}

std::uint64_t merge_running_software(std::vector<MonitorSoftwareItemDto>& software,
                                     const ProcAggTable& aggregates,
                                     const std::vector<std::string>& watched_apps) {
  std::uint64_t running = 0;
  for (MonitorSoftwareItemDto& item : software) {
    std::string key = process_aggregate_key(item.name);
    // With no aggregates, the items keep the running state and usage they came with.
    if (!aggregates.empty()) {
      auto found = aggregates.find(key);
      if (found == aggregates.end()) {
        // Without an exact key, accepts the first entry in table order where one key begins with
        // the other: "code" would match "code-helper", and the reverse.
        found = std::find_if(aggregates.begin(), aggregates.end(), [&](const auto& entry) {
          return entry.first.starts_with(key) || key.starts_with(entry.first);
        });
      }
      if (found != aggregates.end()) {
        const ProcAggEntry& aggregate = found->second;
        item.is_running = aggregate.process_count > 0;
        item.cpu_pct = aggregate.cpu_pct;
        item.memory_bytes = aggregate.memory_bytes;
        item.pid_count = aggregate.process_count;
        item.primary_pid =
            aggregate.pids.empty() ? std::nullopt : std::optional<std::uint32_t>(aggregate.pids[0]);
        item.pids = aggregate.pids;
        // Counts software items, not processes: an application with five processes adds 1.
        if (item.is_running) ++running;
      }
    }
    item.smart_watch = std::any_of(watched_apps.begin(), watched_apps.end(), [&](const auto& w) {
      return base::ascii_lowercase(w) == base::ascii_lowercase(item.name);
    });
    // The first matching rule wins, so an item at 85 % processor and 4 GiB is "high_cpu". The
    // memory limit is 3 GiB, and the 45 % rule applies to watched applications only.
    if (item.cpu_pct >= 80.0) {
      item.anomaly_status = "high_cpu";
    } else if (item.memory_bytes >= 3'221'225'472ull) {
      item.anomaly_status = "high_ram";
    } else if (item.smart_watch && item.cpu_pct >= 45.0) {
      item.anomaly_status = "unusual_activity";
    } else {
      item.anomaly_status = "normal";
    }
  }
  return running;
}

MonitorSample collect_monitor_sample(const SampleInputs& inputs) {
  MonitorSample sample;
  std::uint64_t now = base::unix_ms();
  // One timestamp serves both the system refresh and the interface rates.
  sample.collected_at_ms = now;
  ProbeEnvironment environment = probe_environment();

  SystemFigures figures = refresh_system(now, inputs.fallback_cores);
  sample.cpu_physical_cores = figures.physical;
  sample.cpu_logical_cores = figures.logical;
  sample.cpu_usage_pct = figures.cpu_usage_pct;
  sample.cpu_freq_ghz = figures.cpu_freq_ghz;
  sample.process_count = figures.process_count;
  sample.ram_total_bytes = figures.memory.total;
  // min() keeps the unsigned result at 0 should the available figure exceed the total.
  sample.ram_used_bytes =
      figures.memory.total - std::min(figures.memory.total, figures.memory.available);
  sample.ram_used_pct = figures.memory.total == 0
                            ? 0
                            : round_to(static_cast<double>(sample.ram_used_bytes) * 100.0 /
                                           static_cast<double>(figures.memory.total),
                                       1);
  sample.swap_total_bytes = figures.memory.swap_total;
  sample.swap_used_bytes =
      figures.memory.swap_total - std::min(figures.memory.swap_total, figures.memory.swap_free);

  HostIdentity identity = read_host_identity(environment.proc_root);
  // The label callback runs only when the system gives no host name; without a callback the name
  // is "localhost".
  sample.hostname = identity.hostname
                        ? *identity.hostname
                        : (inputs.machine_label ? inputs.machine_label() : "localhost");
  sample.os_name = identity.os_name.value_or("linux");
  sample.os_version = identity.os_version.value_or("");
  sample.kernel_version = identity.kernel_version.value_or("");
  sample.uptime_secs = identity.uptime_secs;
  sample.load_avg = {round_to(identity.load_avg[0], 2), round_to(identity.load_avg[1], 2),
                     round_to(identity.load_avg[2], 2)};

  DiskRates fallback;
  if (inputs.last_speed_test) {
    fallback.read_mbps = inputs.last_speed_test->local_disk_read_mbps;
    fallback.write_mbps = inputs.last_speed_test->local_disk_write_mbps;
  }
  sample.disks =
      build_disks(read_disks(environment.proc_root, environment.sys_root), figures.live, fallback);

  auto readings = read_interfaces(environment.proc_root);
  InterfaceSummary interfaces;
  {
    // Held only while the totals are compared and replaced; the readings were taken before it.
    std::lock_guard lock(net_previous_mutex());
    interfaces = build_interfaces(readings, net_previous_sample(), now);
  }
  sample.networks = std::move(interfaces.networks);
  sample.local_ips = std::move(interfaces.local_ips);
  sample.primary_lan_ip = interfaces.primary_lan_ip;
  std::optional<std::string> link_name = interfaces.primary_interface;
  // Without a private IPv4 address, falls back to the first interface in sorted order, so the
  // networks must already be in the sample.
  if (!link_name && !sample.networks.empty()) link_name = sample.networks.front().name;
  sample.link = detect_link_media_cached(link_name);

  MonitorAlertRuleConfig rules = load_monitor_rules(inputs.config_dir);
  auto icon_dir = icon_cache_dir_of(inputs.config_dir);
  ProcAggTable aggregates = collect_processes_and_network_cached(false, icon_dir).aggregates;
  for (const CatalogEntry& entry : collect_software_catalog_raw(false, icon_dir)) {
    // Copies each item, so the merge below writes its running state into the sample and not into
    // the catalogue entry.
    sample.installed_software.push_back(entry.item);
  }
  sample.running_apps_count =
      merge_running_software(sample.installed_software, aggregates, rules.watched_apps);
  if (inputs.security_sensors) sample.security_sensors = inputs.security_sensors();
  ThermalReading thermal = detect_thermal_cached(false);
  sample.thermal_celsius = thermal.celsius;
  sample.thermal_label = thermal.label;
  return sample;
}

}  // namespace varmello::monitor
