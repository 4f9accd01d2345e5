#pragma once
// What condition evaluation and the process steps read of the machine, behind one interface so
// that tests set the readings: processor load between two refreshes, memory, the process table,
// the mounted disks, the host name, the temperature and the free space `df` reports. The real
// provider reads /proc, /sys and statvfs through monitor/ and runs `df` under a time-out.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace varmello::automation {

struct ProcessEntry {
  std::uint32_t pid = 0;
  std::string name;             // the short command name the system reports
  std::string executable_name;  // the file name of the executable, when it can be read
};

struct DiskSpace {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
};

struct ThermalSample {
  std::optional<double> celsius;
  std::string label;
};

class SystemProvider {
 public:
  virtual ~SystemProvider() = default;
  // Overall processor use in percent over a short interval (two refreshes 60 ms apart).
  virtual double cpu_usage_pct() = 0;
  // (total − available) ÷ total × 100, a total of 0 counted as 1.
  virtual double memory_used_pct() = 0;
  virtual std::vector<ProcessEntry> processes() = 0;
  // In the system's order; the first is the live monitor's free-space figure.
  virtual std::vector<DiskSpace> disks() = 0;
  virtual std::string host_name() = 0;
  virtual ThermalSample thermal() = 0;
  // The available KiB `df -k` reports for `path`; 0 when it fails or takes too long.
  virtual std::uint64_t df_available_kib(const std::filesystem::path& path) = 0;
};

// How long `df` may take before it counts as failed.
inline constexpr std::chrono::milliseconds kDfTimeout{5000};

// The machine's own readings.
std::shared_ptr<SystemProvider> real_system_provider();

// The Available column of the second line of `df -k` output (the fourth, or the number before
// Use% when the source's name has blanks), in KiB; 0 when it does not read.
std::uint64_t parse_df_available_kib(std::string_view output);

}  // namespace varmello::automation
