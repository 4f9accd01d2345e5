/*
 * Gathers temperatures, link details and accelerators from sysfs, procfs and command-line tools,
 * and reduces them to records for the monitor. Sources that are missing or unparsable lead to
 * empty fields or absent rows rather than errors. The probes take their roots from an environment
 * object, while the cached entry points use the process-wide one and keep results for a few
 * seconds up to a minute. Accelerator detection depends on its order, because a later source
 * checks what an earlier one already listed.
 */
#include "monitor/hardware_probes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "base/text.h"
#include "monitor/cache_slot.h"
#include "monitor/numbers.h"

namespace varmello::monitor {

namespace {

std::string lower(std::string_view text) { return base::ascii_lowercase(text); }

// Missing, unreadable and blank files all come back as an empty string, so callers test for
// emptiness.
std::string trimmed_file(const std::filesystem::path& path) {
  auto text = read_small_file(path);
  return text ? std::string(base::trim_white_space(*text)) : std::string();
}

// The views point into the given text, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::string_view line : base::split(text, '\n')) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
  }
  return lines;
}

std::optional<std::uint64_t> saturating_u64(std::optional<double> value) {
  if (!value || std::isnan(*value)) return std::nullopt;
  double rounded = std::round(*value);
  if (rounded <= 0) return 0;
  // The literal rounds to 2^64 as a double, one past the largest integer, so everything that would
  // overflow the cast below is caught here. NaN has already become "no value" and negatives 0.
  if (rounded >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rounded);
}

std::optional<std::uint64_t> bytes_file_as_mib(const std::filesystem::path& path) {
  auto text = read_small_file(path);
  if (!text) return std::nullopt;
  std::string_view digits = base::trim_white_space(*text);
  // from_chars does not accept a plus sign, so one is removed first.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The number must fill the whole text: "12 MB" gives no value rather than 12.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  // Rounds down to whole MiB: 8589934592 bytes become 8192.
  return value >> 20;
}

std::optional<double> soc_temperature(const ProbeEnvironment& environment) {
  if (auto v = parse_num_flexible(
          trimmed_file(environment.sys_root / "class/hailo_chardev/hailo0/temp"))) {
    // Readings above 200 are taken as thousandths of a degree: 48300 becomes 48.3, while 48 stays
    // 48.
    double value = *v > 200 ? *v / 1000 : *v;
    return round_to(value, 1);
  }
  auto output = run_tool(environment, "vcgencmd", {"measure_temp"});
  if (!output) return std::nullopt;
  std::string_view text = base::trim_white_space(*output);
  // The length check covers both the five-character prefix and the two-character suffix, so the
  // subtraction below cannot wrap. From "temp=48.3'C", 11 characters long, four are kept: "48.3".
  if (text.size() < 7 || !text.starts_with("temp=") || !text.ends_with("'C")) return std::nullopt;
  auto value = parse_num_flexible(text.substr(5, text.size() - 7));
  if (!value) return std::nullopt;
  return round_to(*value, 1);
}

void add_drm_cards(const ProbeEnvironment& environment, bool nvidia_listed,
                   std::vector<MonitorAcceleratorDto>& out) {
  std::error_code error;
  // The error-code forms make a missing directory an empty listing instead of an exception.
  for (std::filesystem::directory_iterator it(environment.sys_root / "class/drm", error), end;
       !error && it != end; it.increment(error)) {
    std::string name = base::lossy_utf8(it->path().filename().string());
    // A dash marks a connector entry such as card0-HDMI-A-1, which belongs to a card that has its
    // own entry.
    if (!name.starts_with("card") || name.find('-') != std::string::npos) continue;
    std::filesystem::path device = it->path() / "device";
    std::string vendor_id = lower(trimmed_file(device / "vendor"));
    MonitorAcceleratorDto card;
    // When nvidia-smi has already supplied rows, such a card falls through to the final branch and
    // is skipped, otherwise it would appear twice.
    if (vendor_id == "0x10de" && !nvidia_listed) {
      card = {.name = "NVIDIA GPU", .vendor = "NVIDIA", .backend = "CUDA"};
    } else if (vendor_id == "0x1002") {
      card = {.name = "AMD Radeon GPU", .vendor = "AMD", .backend = "ROCm / Vulkan"};
    } else if (vendor_id == "0x8086") {
      card = {.name = "Intel Graphics GPU", .vendor = "Intel", .backend = "oneAPI / Vulkan"};
    } else {
      continue;
    }
    card.vram_total_mb = bytes_file_as_mib(device / "mem_info_vram_total");
    card.vram_used_mb = bytes_file_as_mib(device / "mem_info_vram_used");
    card.utilization_pct = parse_num_flexible(trimmed_file(device / "gpu_busy_percent"));
    if (trimmed_file(device / "gpu_busy_percent").empty()) card.utilization_pct.reset();
    // An Intel card counts as integrated when it reports no video memory total; cards of the other
    // vendors are "gpu" either way.
    card.kind = card.vendor == "Intel" && !card.vram_total_mb ? "igpu" : "gpu";
    card.detail = card.vendor + " " + card.backend;
    if (card.vram_total_mb) {
      card.detail += " · " + fixed(static_cast<double>(*card.vram_total_mb) / 1024, 1) + " GB VRAM";
    }
    out.push_back(std::move(card));
  }
}

void add_hailo(const ProbeEnvironment& environment, std::optional<double> soc_temp,
               std::vector<MonitorAcceleratorDto>& out) {
  std::error_code error;
  // Looked up first but used as a fallback: the tool's answer carries more detail and wins when it
  // is accepted.
  bool device_present = std::filesystem::exists(environment.dev_root / "hailo0", error);
  if (auto output = run_tool(environment, "hailortcli", {"fw-control", "identify"})) {
    std::optional<std::string> architecture, firmware, board;
    for (std::string_view raw : lines_of(*output)) {
      std::string_view line = base::trim_white_space(raw);
      std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      // Splits at the first colon, so a value that contains colons itself stays whole.
      std::string value(base::trim_white_space(line.substr(colon + 1)));
      std::string lowered = lower(line);
      if (lowered.find("device architecture") != std::string::npos) {
        architecture = value;
      } else if (lowered.find("firmware version") != std::string::npos) {
        firmware = value;
      } else if (lowered.find("board name") != std::string::npos) {
        board = value;
      }
    }
    // An architecture line with a value is enough; failing that, any mention of "hailo" in the
    // output is accepted, in which case the name and details fall back to general texts.
    bool accepted = (architecture && !architecture->empty()) ||
                    lower(*output).find("hailo") != std::string::npos;
    if (accepted) {
      std::string arch = architecture.value_or("");
      // An architecture such as HAILO8L gives 13 TOPS; any other, including an unknown one, gives
      // 26.
      std::string tops =
          base::ascii_uppercase(arch).find("8L") != std::string::npos ? "13 TOPS" : "26 TOPS";
      MonitorAcceleratorDto hat{.vendor = "Hailo", .kind = "ai_hat", .backend = "HailoRT"};
      hat.name = !arch.empty() ? "Raspberry Pi AI HAT (" + arch + ")"
                               : board.value_or("Raspberry Pi Hailo AI HAT");
      if (firmware) {
        hat.driver_or_fw = firmware;
        hat.detail = "Hailo-8 AI HAT · " + tops + " INT8 · FW " + *firmware;
      } else {
        hat.detail = "Hailo AI HAT · " + tops + " INT8";
      }
      hat.temp_celsius = soc_temp;
      out.push_back(std::move(hat));
      // Leaves here so that the device node below does not add the same board again.
      return;
    }
  }
  if (device_present) {
    out.push_back({.name = "Raspberry Pi Hailo AI HAT",
                   .vendor = "Hailo",
                   .kind = "ai_hat",
                   .backend = "HailoRT",
                   .temp_celsius = soc_temp,
                   .detail = "Hailo AI HAT detected (/dev/hailo0)"});
  }
}

}  // namespace

std::vector<TemperatureSensor> read_temperature_sensors(const ProbeEnvironment& environment) {
  std::vector<TemperatureSensor> sensors;
  std::error_code error;
  std::vector<std::filesystem::path> chips;
  for (std::filesystem::directory_iterator it(environment.sys_root / "class/hwmon", error), end;
       !error && it != end; it.increment(error)) {
    chips.push_back(it->path());
  }
  // Directory order is unspecified, and the choice among sensors depends on their order, so
  // sorting keeps it repeatable. The order is textual: hwmon10 comes before hwmon2.
  std::sort(chips.begin(), chips.end());
  for (const auto& chip : chips) {
    std::string chip_name = trimmed_file(chip / "name");
    for (int index = 1; index <= 64; ++index) {
      std::string prefix = "temp" + std::to_string(index);
      auto input = read_small_file(chip / (prefix + "_input"));
      // Numbering may have gaps, so a missing input moves on to the next index instead of ending
      // the chip.
      if (!input) continue;
      std::string label = trimmed_file(chip / (prefix + "_label"));
      if (label.empty()) label = prefix;
      TemperatureSensor sensor{.label = chip_name.empty() ? label : chip_name + " " + label};
      // The kernel gives thousandths of a degree: 45000 becomes 45.0. An unparsable input keeps
      // its sensor in the list without a temperature.
      if (auto milli = parse_num_flexible(*input)) sensor.celsius = *milli / 1000.0;
      sensors.push_back(std::move(sensor));
    }
  }
  return sensors;
}

ThermalReading pick_thermal_reading(const std::vector<TemperatureSensor>& sensors) {
  std::optional<float> best;
  std::string best_label;
  for (const TemperatureSensor& sensor : sensors) {
    if (!sensor.celsius || std::isnan(*sensor.celsius)) continue;
    double t = *sensor.celsius;
    // Drops implausible readings, such as a sensor stuck at 0, before they can become the first
    // choice; both 10 and 120 are still accepted.
    if (t < 10.0 || t > 120.0) continue;
    std::string label = lower(sensor.label);
    bool preferred = false;
    for (std::string_view word : {"cpu", "soc", "die", "package", "core", "tctl"}) {
      if (label.find(word) != std::string::npos) preferred = true;
    }
    // The first usable sensor is taken. A later one replaces it if it is hotter, or if its label
    // has a processor word and the current label lacks "cpu". So "nvme Composite" at 60 followed
    // by "k10temp Tctl" at 50 ends with 50, and a later sensor above 50 would replace that in
    // turn.
    bool take = !best || (preferred && lower(best_label).find("cpu") == std::string::npos) ||
                t > static_cast<double>(*best);
    if (!take) continue;
    // Rounded to one decimal, and the rounded value is what later sensors are compared with.
    best = std::round(static_cast<float>(t) * 10.0f) / 10.0f;
    best_label = std::string(base::trim_white_space(sensor.label));
  }
  if (!best) return {};
  return {.celsius = best, .label = best_label};
}

ThermalReading detect_thermal_cached(bool force) {
  static CacheSlot<ThermalReading> cache(5'000);
  return cache.get_or_measure(
      force, [] { return pick_thermal_reading(read_temperature_sensors(probe_environment())); });
}

// Having an interface name is the whole test for being connected; the name is passed on unchanged,
// and without one fixed placeholder texts are used.
LinkMediaInfo link_media_for(std::optional<std::string_view> interface_name) {
  if (interface_name) {
    std::string name(*interface_name);
    return {.connection_medium = "lan", .link_name = name, .ssid_or_adapter = name};
  }
  return {.connection_medium = "offline", .link_name = "eth0", .ssid_or_adapter = "Local Network"};
}

LinkMediaInfo detect_link_media_cached(std::optional<std::string_view> interface_name) {
  static CacheSlot<LinkMediaInfo> cache(60'000);
  return cache.get_or_measure(false, [&] { return link_media_for(interface_name); });
}

// Accepts two row layouts, told apart by column count: nine or more follow the query in the
// detection below, while shorter rows hold name, total, used, load, temperature and driver. Blank
// lines and rows without a name are dropped, and a missing or unparsable number leaves its field
// empty.
std::vector<MonitorAcceleratorDto> parse_nvidia_smi(std::string_view output) {
  std::vector<MonitorAcceleratorDto> rows;
  for (std::string_view raw : lines_of(output)) {
    std::string_view line = base::trim_white_space(raw);
    if (line.empty()) continue;
    std::vector<std::string> columns;
    for (std::string_view column : base::split(line, ',')) {
      columns.emplace_back(base::trim_white_space(column));
    }
    if (columns.empty() || columns[0].empty()) continue;
    // Checks the index, so short rows give empty values instead of reading past the end.
    auto parse = [&](std::size_t index) -> std::optional<double> {
      if (index >= columns.size()) return std::nullopt;
      return parse_num_flexible(columns[index]);
    };
    MonitorAcceleratorDto gpu{
        .name = columns[0], .vendor = "NVIDIA", .kind = "gpu", .backend = "CUDA"};
    gpu.vram_total_mb = saturating_u64(parse(1));
    gpu.vram_used_mb = saturating_u64(parse(2));
    gpu.utilization_pct = parse(3);
    gpu.engine_compute_pct = gpu.utilization_pct;
    std::string driver;
    if (columns.size() >= 9) {
      gpu.memory_util_pct = parse(4);
      gpu.temp_celsius = parse(5);
      if (auto clock = parse(6)) {
        // Clamped before the cast, because converting a double outside the target's range is
        // undefined.
        gpu.clock_mhz =
            static_cast<std::uint32_t>(std::clamp(std::round(*clock), 0.0, 4294967295.0));
      }
      if (auto power = parse(7)) gpu.power_watts = static_cast<float>(*power);
      driver = columns[8];
    } else {
      gpu.temp_celsius = parse(4);
      if (columns.size() > 5) driver = columns[5];
    }
    // "N/A" in any letter case means no driver, and the detail text then ends after the memory
    // part.
    if (!driver.empty() && !(driver.size() == 3 && lower(driver) == "n/a")) {
      gpu.driver_or_fw = driver;
    }
    std::string memory = gpu.vram_total_mb
                             ? fixed(static_cast<double>(*gpu.vram_total_mb) / 1024, 1) + " GB VRAM"
                             : "CUDA";
    gpu.detail = gpu.driver_or_fw ? "NVIDIA CUDA · " + memory + " · Driver " + *gpu.driver_or_fw
                                  : "NVIDIA CUDA · " + memory;
    rows.push_back(std::move(gpu));
  }
  return rows;
}

std::vector<MonitorAcceleratorDto> detect_accelerators_uncached(
    const ProbeEnvironment& environment) {
  std::vector<MonitorAcceleratorDto> out;
  // The order of the queried fields is the column order the parser relies on, name as 0 through
  // driver version as 8; change both together. Without units and header, each row is plain values.
  if (auto output = run_tool(environment, "nvidia-smi",
                             {"--query-gpu=name,memory.total,memory.used,utilization.gpu,"
                              "utilization.memory,temperature.gpu,clocks.gr,power.draw,"
                              "driver_version",
                              "--format=csv,noheader,nounits"})) {
    out = parse_nvidia_smi(*output);
  }
  // Taken before the next call appends rows, so it reflects nvidia-smi alone.
  bool nvidia_listed = !out.empty();
  add_drm_cards(environment, nvidia_listed, out);
  // Read once and shared by the Hailo row and the Raspberry Pi row below.
  std::optional<double> soc_temp = soc_temperature(environment);
  add_hailo(environment, soc_temp, out);
  if (auto model = read_small_file(environment.proc_root / "device-tree/model")) {
    // Device-tree strings end in a NUL byte, which has to go before the white space can be trimmed
    // and the name joined to other text.
    std::string_view text = *model;
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    text = base::trim_white_space(text);
    if (text.find("Raspberry Pi") != std::string_view::npos) {
      out.push_back({.name = std::string(text) + " VideoCore GPU",
                     .vendor = "ARM",
                     .kind = "igpu",
                     .backend = "Vulkan / OpenGL ES",
                     .temp_celsius = soc_temp,
                     .detail = "Raspberry Pi SoC VideoCore GPU"});
    }
  }
  return out;
}

std::vector<MonitorAcceleratorDto> detect_accelerators_cached() {
  // Short enough for load figures to stay current, while polling callers do not start the external
  // tools each time.
  static CacheSlot<std::vector<MonitorAcceleratorDto>> cache(2'500);
  return cache.get_or_measure(false,
                              [] { return detect_accelerators_uncached(probe_environment()); });
}

}  // namespace varmello::monitor
