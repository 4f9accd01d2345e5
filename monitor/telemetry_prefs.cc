/*
 * Reads, saves and previews the telemetry preferences kept in the config folder. The strict read
 * hands its failure to the caller, while the lenient load turns it into a warning and default
 * values. A save first checks the file already there, then replaces it through a temporary file.
 * The preview is built purely from its arguments, so it touches neither disk nor network.
 */
#include "monitor/telemetry_prefs.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "base/file_io.h"
#include "base/log.h"
#include "base/text.h"

namespace varmello::monitor {

namespace {

// JSON has no NaN or infinity, so such figures become null, just as missing ones do.
nlohmann::json finite_or_null(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return nullptr;
  return *value;
}

}  // namespace

base::Result<base::StateFileRead<TelemetryPrefsDto>> read_telemetry_prefs(
    const std::filesystem::path& config_dir) {
  return base::read_state_file<TelemetryPrefsDto>(config_dir / "telemetry_prefs.json");
}

TelemetryPrefsDto load_telemetry_prefs(const std::filesystem::path& config_dir) {
  auto read = read_telemetry_prefs(config_dir);
  if (read) return std::move(read->value);
  base::log_warn("telemetry preferences not read; defaults apply meanwhile",
                 {{"error", read.error()}});
  return TelemetryPrefsDto{};
}

base::Result<void> save_telemetry_prefs(const std::filesystem::path& config_dir,
                                        const TelemetryPrefsDto& prefs) {
  std::error_code error;
  std::filesystem::create_directories(config_dir, error);
  if (error) {
    return base::Error::io("Failed to create " + base::path_to_text(config_dir) + ": " +
                           error.message());
  }
  // An error here returns before anything is written, so a file that cannot be read keeps its
  // content. On success the members this record does not know are merged into the new text below.
  auto unknown =
      TRY(base::check_state_file_writable<TelemetryPrefsDto>(config_dir / "telemetry_prefs.json"));
  return base::write_file_atomic_via(
      config_dir / "telemetry_prefs.json", config_dir / "telemetry_prefs.json.tmp",
      base::with_unknown_state_file_members(base::json::to_json_pretty(prefs), unknown));
}

// A group switched off stays in the record as null, so the top-level keys are the same for any
// preferences. The opt-in flag is only reported: it does not gate the groups.
nlohmann::json telemetry_preview(const TelemetryPrefsDto& prefs,
                                 const std::optional<HostHardwareProfileDto>& profile,
                                 const std::optional<MonitorSpeedTestResultDto>& speed_test) {
  nlohmann::json preview = nlohmann::json::object();
  preview["app_version"] = "2.32.0";
  preview["arch"] = profile ? profile->arch : "x86_64";
  preview["os"] = profile ? profile->os : "linux";
  preview["crash_error_counts"] = prefs.include_crash_error_counts
                                      ? nlohmann::json{{"daemon_panics_24h", 0}}
                                      : nlohmann::json(nullptr);
  if (prefs.include_hardware_profile) {
    preview["hardware"] = {
        {"apple_silicon", profile ? profile->apple_silicon : false},
        {"cpu_cores", profile ? profile->cpu_cores : 0},
        {"total_ram_gb", profile ? finite_or_null(profile->total_ram_gb) : nlohmann::json(0)}};
  } else {
    preview["hardware"] = nullptr;
  }
  if (prefs.include_network_speed_metrics) {
    // With the group on but no speed test yet, the object is still present, with null figures and
    // the mode "unmeasured".
    nlohmann::json tier = nlohmann::json::object();
    tier["lan_best_rtt_ms"] = speed_test && speed_test->lan_best_rtt_ms
                                  ? nlohmann::json(*speed_test->lan_best_rtt_ms)
                                  : nlohmann::json(nullptr);
    tier["quendrial_vurad_mbps"] =
        speed_test ? finite_or_null(speed_test->quendrial_vurad_mbps) : nlohmann::json(nullptr);
    tier["sovereignty_mode"] = speed_test ? speed_test->sovereignty_mode : "unmeasured";
    preview["network_speed_tier"] = std::move(tier);
  } else {
    preview["network_speed_tier"] = nullptr;
  }
  preview["pii_excluded"] = {"hostname", "ip_addresses", "usernames", "file_paths", "peer_names"};
  preview["schema"] = "quendrial.telemetry.anonymous.v1";
  preview["telemetry_opt_in"] = prefs.telemetry_opt_in;
  return preview;
}

}  // namespace varmello::monitor
