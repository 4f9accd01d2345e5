#pragma once
// A system provider whose readings the test sets.

#include <atomic>
#include <mutex>

#include "automation/system_provider.h"

namespace varmello::automation::testing {

class FakeSystem final : public SystemProvider {
 public:
  double cpu = 10;
  double memory = 20;
  std::vector<ProcessEntry> process_list;
  std::vector<DiskSpace> disk_list;
  std::string host = "host-a";
  ThermalSample thermal_sample{.celsius = 50.0, .label = "Normál"};
  std::uint64_t df_kib = 0;
  // How often the processor load was read (each machine sample reads it once).
  std::atomic<int> cpu_reads = 0;

  double cpu_usage_pct() override {
    ++cpu_reads;
    return cpu;
  }
  double memory_used_pct() override { return memory; }
  std::vector<ProcessEntry> processes() override { return process_list; }
  std::vector<DiskSpace> disks() override { return disk_list; }
  std::string host_name() override { return host; }
  ThermalSample thermal() override { return thermal_sample; }
  std::uint64_t df_available_kib(const std::filesystem::path&) override { return df_kib; }
};

}  // namespace varmello::automation::testing
