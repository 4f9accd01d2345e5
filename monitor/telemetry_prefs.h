#pragma once
// The telemetry preferences ("telemetry_prefs.json"): whether the user would take part in
// anonymous telemetry and which groups a report would carry. Nothing is ever sent: the
// preferences only shape the preview the interface shows.

#include <cstdint>
#include <filesystem>
#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "base/json.h"
#include "base/result.h"
#include "base/state_file.h"
#include "monitor/records.h"

namespace varmello::monitor {

struct TelemetryPrefsDto {
  bool telemetry_opt_in = false;
  bool include_hardware_profile = true;
  bool include_network_speed_metrics = true;
  bool include_crash_error_counts = true;
  std::uint64_t updated_at_ms = 0;
};
VARMELLO_RECORD(TelemetryPrefsDto, JDEF(telemetry_opt_in), JDEF(include_hardware_profile),
                JDEF(include_network_speed_metrics), JDEF(include_crash_error_counts),
                JDEF(updated_at_ms));

// "telemetry_prefs.json" under base/state_file.h's rule; load_ gives the defaults, with a
// warning, when the file cannot be read. A save is refused while the file cannot be read.
base::Result<base::StateFileRead<TelemetryPrefsDto>> read_telemetry_prefs(
    const std::filesystem::path& config_dir);
TelemetryPrefsDto load_telemetry_prefs(const std::filesystem::path& config_dir);
base::Result<void> save_telemetry_prefs(const std::filesystem::path& config_dir,
                                        const TelemetryPrefsDto& prefs);

// The record an anonymous report would carry (keys sorted).
nlohmann::json telemetry_preview(const TelemetryPrefsDto& prefs,
                                 const std::optional<HostHardwareProfileDto>& profile,
                                 const std::optional<MonitorSpeedTestResultDto>& speed_test);

}  // namespace varmello::monitor
