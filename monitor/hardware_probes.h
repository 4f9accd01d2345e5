#pragma once
// The hardware probes: processor temperature, link medium and the graphics processors and AI
// accelerators (nvidia-smi, the DRM cards, a Hailo board, a Raspberry Pi's VideoCore), each
// behind its own cache. Probes never fail: a missing tool or file only leaves its part out.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/probe_environment.h"
#include "monitor/records.h"

namespace varmello::monitor {

struct TemperatureSensor {
  std::string label;
  std::optional<double> celsius;
};
// The kernel's hardware-monitoring sensors under <sys>/class/hwmon, labelled "<chip> <label>".
std::vector<TemperatureSensor> read_temperature_sensors(const ProbeEnvironment& environment);

struct ThermalReading {
  std::optional<float> celsius;
  std::string label = "Normál";
  friend bool operator==(const ThermalReading&, const ThermalReading&) = default;
};
ThermalReading pick_thermal_reading(const std::vector<TemperatureSensor>& sensors);
// Cached for 5 s; `force` probes afresh and refreshes the cache.
ThermalReading detect_thermal_cached(bool force);

struct LinkMediaInfo {
  std::optional<std::uint64_t> link_speed_mbps;
  std::string connection_medium;
  std::string link_name;
  std::string ssid_or_adapter;
};
LinkMediaInfo link_media_for(std::optional<std::string_view> interface_name);
// Cached for 60 s whatever name is passed.
LinkMediaInfo detect_link_media_cached(std::optional<std::string_view> interface_name);

std::vector<MonitorAcceleratorDto> parse_nvidia_smi(std::string_view output);
std::vector<MonitorAcceleratorDto> detect_accelerators_uncached(
    const ProbeEnvironment& environment);
// Cached for 2.5 s.
std::vector<MonitorAcceleratorDto> detect_accelerators_cached();

}  // namespace varmello::monitor
