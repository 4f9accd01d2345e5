#include "monitor/hardware_profile.h"

#include <cstdlib>
#include <thread>

#include "base/text.h"
#include "monitor/cache_slot.h"
#include "monitor/hardware_probes.h"
#include "monitor/numbers.h"

namespace varmello::monitor {

namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

// One runtime to report: `reported` goes into the profile when at least one of `commands` is
// found. The views point at string literals, so they stay valid for the whole run.
struct RuntimeRow {
  std::string_view reported;
  std::vector<std::string_view> commands;
};

const std::vector<RuntimeRow>& runtime_table() {
  static const std::vector<RuntimeRow> rows = {
      {"ollama", {"ollama"}},
      {"python3", {"python3", "python", "py"}},
      {"ffmpeg", {"ffmpeg"}},
      {"huggingface-cli", {"huggingface-cli"}},
      {"git", {"git"}},
      {"mlx_lm", {"mlx_lm"}},
      {"llama-server", {"llama-server", "llama-cli"}},
      {"docker", {"docker"}},
      {"podman", {"podman"}},
      {"hailortcli", {"hailortcli"}},
      {"nvidia-smi", {"nvidia-smi"}},
      {"rocm-smi", {"rocm-smi"}},
  };
  return rows;
}

// Compares path components and not characters, so "/home" holds "/home/ann" but "/ho" doesn't.
bool holds_by_components(const std::string& home, const std::string& mount) {
  std::filesystem::path h(home), m(mount);
  auto hi = h.begin();
  for (auto mi = m.begin(); mi != m.end(); ++mi, ++hi) {
    if (mi->empty()) continue;  // a trailing separator
    if (hi == h.end() || *hi != *mi) return false;
  }
  return true;
}

}  // namespace

std::pair<double, std::string> summarize_accelerators(
    const std::vector<MonitorAcceleratorDto>& accelerators) {
  std::uint64_t sum = 0;
  for (const auto& accelerator : accelerators) {
    // NPUs add nothing to the video memory total, though they can still be named in the summary. A
    // card without a memory figure counts as 0.
    if (accelerator.kind != "npu") sum += accelerator.vram_total_mb.value_or(0);
  }
  // The sum is in MB: cards of 8192 and 4096 give 12288 / 1024 = 12.0.
  double total = sum > 0 ? round_to(static_cast<double>(sum) / 1024, 1) : 0.0;
  std::string summary;
  // Names the first two accelerators only, while the total above covers the whole list.
  for (std::size_t i = 0; i < accelerators.size() && i < 2; ++i) {
    const auto& a = accelerators[i];
    if (i > 0) summary += " + ";
    summary += a.vram_total_mb
                   ? a.name + " (" + fixed(static_cast<double>(*a.vram_total_mb) / 1024, 1) +
                         " GB " + a.backend + ")"
                   : a.name + " (" + a.backend + ")";
  }
  return {total, summary};
}

double free_disk_gb_for_home(const std::vector<DiskReading>& disks, const std::string& home) {
  if (disks.empty()) return 0.0;
  std::size_t best = 0;
  double free_gb = 0.0;
  for (const DiskReading& disk : disks) {
    // For "/home/ann" with mounts "/" and "/home", both match and "/home" wins with 5 characters
    // against 1.
    if (holds_by_components(home, disk.mount_point) && disk.mount_point.size() >= best) {
      free_gb = round_to(static_cast<double>(disk.available_bytes) / kGiB, 1);
      best = disk.mount_point.size();
    }
  }
  // A matching, non-empty mount point sets `best` to at least 1, so 0 means that none was found.
  if (best == 0) free_gb = round_to(static_cast<double>(disks.front().available_bytes) / kGiB, 1);
  return free_gb;
}

HostHardwareProfileDto collect_host_hardware_profile_uncached(const ProbeEnvironment& environment) {
  HostHardwareProfileDto profile;
  SystemInfo info(environment.proc_root);
  info.refresh();
  unsigned parallelism = std::thread::hardware_concurrency();
  // hardware_concurrency() may return 0 when the count is unknown; 4 is then assumed.
  profile.cpu_cores = info.physical_cores().value_or(parallelism > 0 ? parallelism : 4);
  std::string brand(base::trim_white_space(info.cpu_brand()));
  profile.cpu_brand = brand.empty() ? profile.os + " " + profile.arch : brand;
  std::uint64_t ram = info.memory().total;
  profile.total_ram_gb = ram == 0 ? 8.0 : round_to(static_cast<double>(ram) / kGiB, 1);
  const char* home = std::getenv("HOME");
  if (!home) home = std::getenv("USERPROFILE");
  profile.free_disk_gb = free_disk_gb_for_home(
      read_disks(environment.proc_root, environment.sys_root), home ? home : "/");
  profile.apple_silicon = false;
  profile.accelerators = detect_accelerators_cached();
  // Calling an empty std::function throws, so the resolver itself is tested first.
  auto found = [&](std::string_view name) {
    return environment.resolve_command && environment.resolve_command(name).has_value();
  };
  if (!profile.accelerators.empty()) {
    std::tie(profile.total_vram_gb, profile.metal_or_gpu) =
        summarize_accelerators(profile.accelerators);
  } else {
    profile.metal_or_gpu = found("nvidia-smi") ? "NVIDIA CUDA GPU" : "CPU / Integrated GPU";
  }
  for (const RuntimeRow& row : runtime_table()) {
    for (std::string_view command : row.commands) {
      // Stops at the first command found, so a row is reported once even when several of its
      // commands exist.
      if (found(command)) {
        profile.runtimes.emplace_back(row.reported);
        break;
      }
    }
  }
  // mlx_lm may be installed as a Python module without a command of its own, so the interpreters
  // are asked in turn. run_tool gives a value only on exit status 0, which is how the script
  // answers yes.
  if (std::find(profile.runtimes.begin(), profile.runtimes.end(), "mlx_lm") ==
      profile.runtimes.end()) {
    for (std::string_view interpreter : {"python3", "python", "py"}) {
      if (!found(interpreter)) continue;
      if (run_tool(environment, interpreter,
                   {"-c",
                    "import importlib.util,sys;sys.exit(0 if importlib.util.find_spec('mlx_lm') "
                    "else 1)"})) {
        profile.runtimes.emplace_back("mlx_lm");
        break;
      }
    }
  }
  return profile;
}

HostHardwareProfileDto collect_host_hardware_profile() {
  // 600'000 ms are ten minutes. The environment is fetched inside the lambda, so it is the one in
  // force when measuring.
  static CacheSlot<HostHardwareProfileDto> cache(600'000);
  return cache.get_or_measure(
      false, [] { return collect_host_hardware_profile_uncached(probe_environment()); });
}

HostHardwareProfileDto fallback_hardware_profile() {
  return {.cpu_brand = "unknown", .cpu_cores = 1, .metal_or_gpu = "unknown"};
}

}  // namespace varmello::monitor
