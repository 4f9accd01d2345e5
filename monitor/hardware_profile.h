#pragma once
// The host hardware profile: this machine as a place to run AI models and jobs (processor,
// memory, free space under the home folder, accelerators, AI runtimes found). One owner for the
// monitor, the telemetry preview and the agents' model catalogue; cached for ten minutes.

#include <string>
#include <utility>
#include <vector>

#include "monitor/probe_environment.h"
#include "monitor/records.h"
#include "monitor/system_info.h"

namespace varmello::monitor {

// (total video memory in GiB, graphics summary) of a non-empty accelerator list.
std::pair<double, std::string> summarize_accelerators(
    const std::vector<MonitorAcceleratorDto>& accelerators);

// The free space of the disk holding `home`: the longest mount point that holds it by whole
// components (the later of equal ones), else the first disk; 0 without disks.
double free_disk_gb_for_home(const std::vector<DiskReading>& disks, const std::string& home);

HostHardwareProfileDto collect_host_hardware_profile_uncached(const ProbeEnvironment& environment);
HostHardwareProfileDto collect_host_hardware_profile();

// The profile the snapshot uses when collecting one failed.
HostHardwareProfileDto fallback_hardware_profile();

}  // namespace varmello::monitor
