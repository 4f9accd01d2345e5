// The hardware probes on a fixture /sys, /proc and /dev with a fake nvidia-smi, and the
// hardware profile's derived figures.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>

#include "base/file_io.h"
#include "base/sandbox_test_support.h"
#include "base/session_locale_test_support.h"
#include "monitor/hardware_probes.h"
#include "monitor/hardware_profile.h"
#include "monitor/numbers.h"
#include "monitor/system_info.h"

namespace varmello::monitor {
namespace {

// Each test gets a fresh fixture object from the test framework, and with it an empty temporary
// root. A test fills that root with put() and tool(), then hands the probes an environment()
// pointing at it, so a file or tool that a test did not create is absent for the probe.
class ProbesTest : public ::testing::Test {
 protected:
  // Missing parent folders are created first, so tests can name deep sysfs paths directly. A
  // failed ASSERT here returns from put() only: the failure is recorded, but the calling test runs
  // on.
  void put(const std::filesystem::path& relative, std::string_view text) {
    auto path = root_.path() / relative;
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(base::write_file(path, text));
  }
  // Writes a shell script under bin and returns its path. The script is found by a probe only when
  // that path is also passed to environment(); the execute bit is needed because it is started
  // through its "#!" line.
  std::filesystem::path tool(std::string_view name, std::string_view script) {
    auto path = root_.path() / "bin" / name;
    put(std::filesystem::path("bin") / name, "#!/bin/sh\n" + std::string(script));
    ::chmod(path.c_str(), 0755);
    return path;
  }
  ProbeEnvironment environment(std::map<std::string, std::filesystem::path> tools) {
    ProbeEnvironment env{.proc_root = root_.path() / "proc",
                         .sys_root = root_.path() / "sys",
                         .dev_root = root_.path() / "dev"};
    // The map is captured by copy, so the look-up keeps working after environment() has returned.
    // A name outside the map yields nothing, even if the machine running the test has that tool
    // installed.
    env.resolve_command = [tools](std::string_view name) -> std::optional<std::filesystem::path> {
      auto found = tools.find(std::string(name));
      if (found == tools.end()) return std::nullopt;
      return found->second;
    };
    return env;
  }
  base::testing::TempDir root_;
};

TEST_F(ProbesTest, AcceleratorRowsFromFakeNvidiaSmiAndFixtureSysfs) {
  // Only the first line describes a card. The second has an empty name field and the third is
  // blank, and neither may become a row.
  auto smi = tool("nvidia-smi",
                  "echo 'RTX 3060, 12288, 512, 7, 3, 41, 210, 17.50, 550.54'\n"
                  "echo ', 1, 2'\necho ''\n");
  put("sys/class/drm/card0/device/vendor", "0x1002\n");
  // Sysfs gives bytes and the row holds units of 1024 * 1024: 8589934592 becomes 8192, and the
  // 1073741824 in use becomes 1024.
  put("sys/class/drm/card0/device/mem_info_vram_total", "8589934592\n");
  put("sys/class/drm/card0/device/mem_info_vram_used", "1073741824\n");
  put("sys/class/drm/card0/device/gpu_busy_percent", "12\n");
  // The connector and the render node repeat card0's vendor and must not add rows of their own.
  put("sys/class/drm/card0-DP-1/device/vendor", "0x1002\n");
  put("sys/class/drm/renderD128/device/vendor", "0x1002\n");
  // The upper-case hex digits matter: the second run below expects this card to be recognised as
  // NVIDIA all the same.
  put("sys/class/drm/card1/device/vendor", "0x10DE\n");
  put("sys/class/drm/card2/device/vendor", "0x8086\n");
  put("sys/class/drm/card3/device/vendor", "0x1234\n");
  put("sys/class/hailo_chardev/hailo0/temp", "52341\n");
  put("dev/hailo0", "");
  // The explicit length keeps the two trailing NUL bytes after the 30 visible characters; building
  // the string from the bare literal would stop at the first NUL. The expected name further down
  // shows that they are stripped.
  put("proc/device-tree/model", std::string("Raspberry Pi 5 Model B Rev 1.0\0\0", 32));

  auto rows = detect_accelerators_uncached(environment({{"nvidia-smi", smi}}));
  // Five rows: the nvidia-smi card, card0 (AMD), card2 (Intel), the Hailo device and the VideoCore
  // GPU. card1 is already covered by nvidia-smi and card3 has an unknown vendor. The check is an
  // ASSERT because fixed indexes are read below.
  ASSERT_EQ(rows.size(), 5u);
  const auto& gpu = rows[0];
  EXPECT_EQ(gpu.name, "RTX 3060");
  EXPECT_EQ(gpu.vram_total_mb, 12288u);
  EXPECT_EQ(gpu.vram_used_mb, 512u);
  EXPECT_EQ(gpu.utilization_pct, 7.0);
  // The single utilisation column, 7, fills both this figure and the overall utilisation.
  EXPECT_EQ(gpu.engine_compute_pct, 7.0);
  EXPECT_EQ(gpu.memory_util_pct, 3.0);
  EXPECT_EQ(gpu.temp_celsius, 41.0);
  EXPECT_EQ(gpu.clock_mhz, 210u);
  EXPECT_EQ(gpu.power_watts, 17.5f);
  EXPECT_EQ(gpu.driver_or_fw, "550.54");
  EXPECT_EQ(gpu.detail, "NVIDIA CUDA · 12.0 GB VRAM · Driver 550.54");
  // Directory order is the file system's: find the DRM rows by vendor.
  auto by_vendor = [&](std::string_view vendor) {
    return std::find_if(rows.begin(), rows.end(),
                        [&](const auto& r) { return r.vendor == vendor; });
  };
  auto amd = by_vendor("AMD");
  ASSERT_NE(amd, rows.end());
  EXPECT_EQ(amd->vram_total_mb, 8192u);
  EXPECT_EQ(amd->vram_used_mb, 1024u);
  EXPECT_EQ(amd->utilization_pct, 12.0);
  EXPECT_EQ(amd->detail, "AMD ROCm / Vulkan · 8.0 GB VRAM");
  auto intel = by_vendor("Intel");
  ASSERT_NE(intel, rows.end());
  EXPECT_EQ(intel->kind, "igpu");
  EXPECT_EQ(intel->detail, "Intel oneAPI / Vulkan");
  EXPECT_EQ(
      std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.vendor == "NVIDIA"; }),
      1);
  // Indexes 3 and 4 are fixed although the two DRM rows before them may come in either order. The
  // temperature is read in thousandths of a degree, so 52341 becomes 52.3 after rounding to a
  // tenth.
  EXPECT_EQ(rows[3].name, "Raspberry Pi Hailo AI HAT");
  EXPECT_EQ(rows[3].temp_celsius, 52.3);
  EXPECT_EQ(rows[4].name, "Raspberry Pi 5 Model B Rev 1.0 VideoCore GPU");

  // Without nvidia-smi the NVIDIA card of the DRM class is listed.
  auto without = detect_accelerators_uncached(environment({}));
  EXPECT_NE(std::find_if(without.begin(), without.end(),
                         [](const auto& r) { return r.name == "NVIDIA GPU"; }),
            without.end());
}

TEST_F(ProbesTest, AHungToolCountsAsFailedAfterItsTimeOut) {
  // With "exec" the shell is replaced by sleep, so the process killed at the time-out is the
  // sleeping one itself and no child is left holding the output pipe.
  auto hung = tool("nvidia-smi", "exec sleep 60\n");
  auto env = environment({{"nvidia-smi", hung}});
  env.tool_timeout = std::chrono::milliseconds(300);
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(detect_accelerators_uncached(env).empty());
  // Killed at the time-out: far sooner than the tool's own minute.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
}

TEST_F(ProbesTest, NvidiaShortFormAndMissingValues) {
  // The six-column form has no memory-utilisation column, so the temperature is the fifth field,
  // 44, not the sixth as in the nine-column form. The carriage return must not stop the last "N/A"
  // from counting as missing, and the detail text leaves out the absent memory and driver.
  auto rows = parse_nvidia_smi("A, [N/A], N/A, 5, 44, N/A\r\n");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].vram_total_mb);
  EXPECT_EQ(rows[0].temp_celsius, 44.0);
  EXPECT_FALSE(rows[0].driver_or_fw);
  EXPECT_EQ(rows[0].detail, "NVIDIA CUDA · CUDA");
}

TEST_F(ProbesTest, HailoToolAndVcgencmd) {
  auto hailo = tool("hailortcli",
                    "echo 'Board Name: Hailo-8'\necho 'Device Architecture: HAILO8L'\n"
                    "echo 'Firmware Version: 4.17.0'\n");
  auto vc = tool("vcgencmd", "echo \"temp=48.3'C\"\n");
  // With no Hailo device node or sysfs entry in the fixture, the row comes from hailortcli alone
  // and its temperature from vcgencmd. The name uses the architecture, not the board name.
  auto rows = detect_accelerators_uncached(environment({{"hailortcli", hailo}, {"vcgencmd", vc}}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "Raspberry Pi AI HAT (HAILO8L)");
  EXPECT_EQ(rows[0].detail, "Hailo-8 AI HAT · 13 TOPS INT8 · FW 4.17.0");
  EXPECT_EQ(rows[0].temp_celsius, 48.3);
  EXPECT_TRUE(detect_accelerators_uncached(environment({})).empty());
}

TEST_F(ProbesTest, ThermalPicksTheProcessorSensor) {
  put("sys/class/hwmon/hwmon0/name", "acpitz\n");
  put("sys/class/hwmon/hwmon0/temp1_input", "45000\n");
  put("sys/class/hwmon/hwmon1/name", "coretemp\n");
  put("sys/class/hwmon/hwmon1/temp1_label", "Package id 0\n");
  put("sys/class/hwmon/hwmon1/temp1_input", "41000\n");
  put("sys/class/hwmon/hwmon1/temp2_input", "130000\n");
  // The acpitz sensor is hotter (45.0) but loses to the processor's 41.0. The 130000 reading is
  // 130 degrees, above the accepted range, so it cannot win either.
  auto reading = pick_thermal_reading(read_temperature_sensors(environment({})));
  EXPECT_EQ(reading.celsius, 41.0f);
  EXPECT_EQ(reading.label, "coretemp Package id 0");

  // Both ends of the range are included: 10.0 and 120.0 qualify, 9.9 and 120.1 do not. A reading
  // that does not qualify leaves the temperature unset and gives the fallback label.
  const std::pair<double, bool> bounds[] = {
      {10.0, true}, {120.0, true}, {9.9, false}, {120.1, false}};
  for (auto [t, qualifies] : bounds) {
    SCOPED_TRACE(t);
    auto one = pick_thermal_reading({{.label = " x ", .celsius = t}});
    EXPECT_EQ(one.celsius.has_value(), qualifies);
    EXPECT_EQ(one.label, qualifies ? "x" : "Normál");
  }
  EXPECT_EQ(pick_thermal_reading({{.label = "cpu", .celsius = 47.26}}).celsius, 47.3f);
  // A cpu best is replaced only by a hotter sensor.
  EXPECT_EQ(
      pick_thermal_reading({{.label = "cpu", .celsius = 50}, {.label = "core", .celsius = 40}})
          .label,
      "cpu");
}

// Under a desktop session whose numbers use a decimal comma, the figures read from /proc, /sys
// and the tools keep their fraction and the figures written keep their point.
TEST_F(ProbesTest, NumbersDoNotFollowTheProcessLocale) {
  // Declared ahead of the checks, so that the parsing and formatting below run while it is alive.
  const base::testing::CommaDecimalNumbers comma(root_.path());
  if (!base::testing::CommaDecimalNumbers::active())
    GTEST_SKIP() << "no locale with a decimal comma here";
  EXPECT_EQ(parse_num_flexible("48.3"), 48.3);
  EXPECT_EQ(parse_num_flexible(" 17,50 "), 17.5);
  EXPECT_EQ(parse_num_flexible("12.5x"), std::nullopt);
  // Both values are exact in binary and lie halfway between two results, so they go to the even
  // digit: 12.25 to 12.2 and -3.5 to -4.
  EXPECT_EQ(fixed(12.25, 1), "12.2");
  EXPECT_EQ(fixed(-3.5, 0), "-4");

  put("proc/loadavg", "0.52 1.25 12.00 2/345 6789\n");
  put("proc/uptime", "12345.67 99.01\n");
  const HostIdentity identity = read_host_identity(root_.path() / "proc");
  EXPECT_EQ(identity.load_avg[0], 0.52);
  EXPECT_EQ(identity.load_avg[1], 1.25);
  EXPECT_EQ(identity.load_avg[2], 12.0);
  // The fraction of the uptime is dropped, not rounded: 12345.67 gives 12345.
  EXPECT_EQ(identity.uptime_secs, 12345u);

  auto vc = tool("vcgencmd", "echo \"temp=48.3'C\"\n");
  auto rows = parse_nvidia_smi("RTX 3060, 12288, 512, 7, 3, 41.5, 210, 17.50, 550.54\n");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].temp_celsius, 41.5);
  put("sys/class/drm/card0/device/vendor", "0x1002\n");
  // 2684354560 bytes are exactly 2.5 GB at 1024 per step, so a decimal comma would show in the
  // detail text.
  put("sys/class/drm/card0/device/mem_info_vram_total", "2684354560\n");
  put("sys/class/drm/card0/device/gpu_busy_percent", "12.5\n");
  auto hailo = tool("hailortcli", "echo 'Device Architecture: HAILO8L'\n");
  auto cards = detect_accelerators_uncached(environment({{"hailortcli", hailo}, {"vcgencmd", vc}}));
  ASSERT_EQ(cards.size(), 2u);
  const auto& amd = cards[0].vendor == "AMD" ? cards[0] : cards[1];
  const auto& hat = cards[0].vendor == "AMD" ? cards[1] : cards[0];
  EXPECT_EQ(amd.detail, "AMD ROCm / Vulkan · 2.5 GB VRAM");
  EXPECT_EQ(amd.utilization_pct, 12.5);
  EXPECT_EQ(hat.temp_celsius, 48.3);
}

TEST(HardwareProfile, SummaryAndHomeDisk) {
  std::vector<MonitorAcceleratorDto> accelerators = {
      {.name = "RTX 3060", .backend = "CUDA", .vram_total_mb = 12288},
      {.name = "Raspberry Pi Hailo AI HAT", .kind = "ai_hat", .backend = "HailoRT"},
      {.name = "npu", .kind = "npu", .vram_total_mb = 4096}};
  // Only the first card counts towards the memory figure: 12288 / 1024 = 12.0. The npu entry adds
  // neither its 4096 nor a part of the summary, and an entry without memory shows just its
  // backend.
  auto [vram, summary] = summarize_accelerators(accelerators);
  EXPECT_EQ(vram, 12.0);
  EXPECT_EQ(summary, "RTX 3060 (12.0 GB CUDA) + Raspberry Pi Hailo AI HAT (HailoRT)");

  const double gib = 1024.0 * 1024 * 1024;
  std::vector<DiskReading> disks = {
      {.mount_point = "/", .available_bytes = static_cast<std::uint64_t>(10 * gib)},
      {.mount_point = "/home", .available_bytes = static_cast<std::uint64_t>(20 * gib)},
      {.mount_point = "/home2", .available_bytes = static_cast<std::uint64_t>(30 * gib)}};
  // The deepest mount point containing the home folder wins, compared by whole path components:
  // "/home2x/ada" lies under neither "/home" nor "/home2", so it falls back to "/" and its 10.
  // With no disks the answer is 0.
  EXPECT_EQ(free_disk_gb_for_home(disks, "/home/ada"), 20.0);
  EXPECT_EQ(free_disk_gb_for_home(disks, "/home2x/ada"), 10.0);
  EXPECT_EQ(free_disk_gb_for_home({}, "/"), 0.0);
}

TEST_F(ProbesTest, ProfileRuntimesFromTheToolTable) {
  auto python = tool("python", "exit 0\n");
  auto llama = tool("llama-cli", "exit 0\n");
  // The names differ on purpose from the expected ones: "python" satisfies "python3" and
  // "llama-cli" satisfies "llama-server". "mlx_lm" is listed without a command of its own; the
  // fake python exits with 0 whatever its arguments.
  auto env = environment({{"python", python}, {"llama-cli", llama}});
  // The real folders replace the fixture's empty ones, so memory and core counts exist. They vary
  // by machine, hence only lower bounds are checked.
  env.proc_root = "/proc";
  env.sys_root = "/sys";
  auto profile = collect_host_hardware_profile_uncached(env);
  EXPECT_EQ(profile.runtimes, (std::vector<std::string>{"python3", "llama-server", "mlx_lm"}));
  EXPECT_GT(profile.total_ram_gb, 0.0);
  EXPECT_GE(profile.cpu_cores, 1u);
}

}  // namespace
}  // namespace varmello::monitor
