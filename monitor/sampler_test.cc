// The sample against the system's own tools read in the same test: /proc/stat for the
// processor, `free` for memory and `df` for the root file system.

#include <gtest/gtest.h>
#include <algorithm>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "base/file_io.h"
#include "base/process.h"
#include "base/sandbox_test_support.h"
#include "monitor/machine_sample.h"
#include "monitor/system_info.h"

namespace varmello::monitor {
namespace {

std::string run(std::string program, std::vector<std::string> args) {
  auto output = base::run_process({.program = std::move(program), .args = std::move(args)});
  EXPECT_TRUE(output && output->success());
  return output ? output->stdout_text : std::string();
}

TEST(Sampler, CpuAgreesWithProcStat) {
  SystemInfo info("/proc");
  auto first = parse_proc_stat_cpu(*base::read_file("/proc/stat"));
  info.refresh();
  // Keep one processor busy so that the interval has something to measure.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  volatile std::uint64_t spin = 0;
  while (std::chrono::steady_clock::now() < until) spin = spin + 1;
  info.refresh();
  auto last = parse_proc_stat_cpu(*base::read_file("/proc/stat"));
  ASSERT_TRUE(first && last);
  double expected = static_cast<double>(last->busy - first->busy) * 100.0 /
                    static_cast<double>(last->total - first->total);
  // The two readings of /proc/stat frame the sampler's own two: within 10 points.
  EXPECT_NEAR(info.cpu_usage_pct(), expected, 10.0);
  EXPECT_GT(info.cpu_usage_pct(), 0.0);
  EXPECT_LE(info.cpu_usage_pct(), 100.0);
}

TEST(Sampler, MemoryAgreesWithFree) {
  SystemInfo info("/proc");
  info.refresh();
  std::istringstream lines(run("free", {"-b"}));
  std::string line, label;
  std::uint64_t total = 0, used = 0, free_bytes = 0, shared = 0, cache = 0, available = 0;
  std::uint64_t swap_total = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    fields >> label;
    if (label == "Mem:") fields >> total >> used >> free_bytes >> shared >> cache >> available;
    if (label == "Swap:") fields >> swap_total;
  }
  EXPECT_EQ(info.memory().total, total);
  EXPECT_EQ(info.memory().swap_total, swap_total);
  // Available memory moves between the two readings: within 2% of the total.
  EXPECT_NEAR(static_cast<double>(info.memory().available), static_cast<double>(available),
              static_cast<double>(total) * 0.02);
}

TEST(Sampler, RootDiskAgreesWithDf) {
  auto disks = read_disks("/proc", "/sys");
  auto root = std::find_if(disks.begin(), disks.end(),
                           [](const DiskReading& d) { return d.mount_point == "/"; });
  if (root == disks.end()) GTEST_SKIP() << "the root file system is not a block device here";
  std::istringstream lines(run("df", {"-B1", "--output=size,avail", "/"}));
  std::string header;
  std::getline(lines, header);
  std::uint64_t size = 0, avail = 0;
  lines >> size >> avail;
  EXPECT_EQ(root->total_bytes, size);
  // Other tests write files meanwhile: within 256 MiB.
  EXPECT_NEAR(static_cast<double>(root->available_bytes), static_cast<double>(avail), 268435456.0);
}

TEST(Sampler, DisksKeepTheFirstOfAMountAndRatesOnlyOnTheSystemDisk) {
  std::vector<DiskReading> readings = {
      {.name = "/dev/a", .mount_point = "/", .total_bytes = 1000, .available_bytes = 100},
      {.name = "/dev/b", .mount_point = "/", .total_bytes = 5000, .available_bytes = 100},
      {.name = "/dev/c", .mount_point = "/System/Volumes/Data", .total_bytes = 10},
      {.name = "/dev/d", .mount_point = "/System/Volumes", .total_bytes = 10},
      {.name = "/dev/e", .mount_point = "/home", .total_bytes = 10, .available_bytes = 10},
      {.name = "/dev/f", .mount_point = "/empty", .total_bytes = 0},
      {.name = "/dev/g", .mount_point = "/empty", .total_bytes = 10}};
  auto disks = build_disks(readings, {.read_mbps = 0.03, .write_mbps = 2.5},
                           {.read_mbps = 120.0, .write_mbps = 80.0});
  ASSERT_EQ(disks.size(), 3u);
  EXPECT_EQ(disks[0].name, "/dev/a");
  EXPECT_DOUBLE_EQ(disks[0].used_pct, 90.0);
  EXPECT_EQ(disks[0].read_mbps, 120.0);
  EXPECT_EQ(disks[0].write_mbps, 2.5);
  EXPECT_EQ(disks[1].mount_point, "/System/Volumes");
  EXPECT_EQ(disks[2].mount_point, "/home");
  EXPECT_FALSE(disks[2].read_mbps);
}

TEST(Sampler, InterfacesFilterSortAndRate) {
  PreviousInterfaces previous;
  std::vector<InterfaceReading> first = {
      {.name = "lo", .rx_bytes = 5, .ipv4 = {"127.0.0.1"}},
      {.name = "wlan0", .rx_bytes = 50'000'000, .ipv6 = {"fe80::1", "::1"}},
      {.name = "eth0", .rx_bytes = 10'000'000, .ipv4 = {"169.254.10.20", "192.168.1.5"}},
      {.name = "v6only", .ipv6 = {"fe80::2"}},
      {.name = "docker0", .ipv4 = {"172.32.0.1"}}};
  auto summary = build_interfaces(first, previous, 1'000'000);
  ASSERT_EQ(summary.networks.size(), 3u);
  EXPECT_EQ(summary.networks[0].name, "eth0");  // both have IPv4: by received bytes
  EXPECT_EQ(summary.networks[1].name, "docker0");
  EXPECT_EQ(summary.networks[2].name, "wlan0");
  EXPECT_EQ(summary.networks[2].ipv6_addrs, std::vector<std::string>{"fe80::1"});
  EXPECT_EQ(summary.primary_lan_ip, "192.168.1.5");
  EXPECT_EQ(summary.primary_interface, "eth0");
  EXPECT_EQ(summary.networks[0].rx_kbps, 0.0);
  EXPECT_EQ(summary.local_ips, (std::vector<std::string>{"192.168.1.5", "172.32.0.1"}));
  EXPECT_TRUE(previous.totals.contains("v6only"));

  first[2].rx_bytes += 2048;
  first[1].rx_bytes -= 10;  // a counter that went down
  summary = build_interfaces(first, previous, 1'002'000);
  auto eth = std::find_if(summary.networks.begin(), summary.networks.end(),
                          [](const auto& n) { return n.name == "eth0"; });
  EXPECT_DOUBLE_EQ(eth->rx_kbps, 1.0);
  auto wlan = std::find_if(summary.networks.begin(), summary.networks.end(),
                           [](const auto& n) { return n.name == "wlan0"; });
  EXPECT_DOUBLE_EQ(wlan->rx_kbps, 0.0);
}

TEST(Sampler, SoftwareMergesRunningProcessesAndJudgesUsage) {
  ProcAggTable aggregates;
  aggregates["firefox"] = {
      .pids = {10, 11}, .cpu_pct = 80.0, .memory_bytes = 1, .process_count = 2};
  aggregates["code-oss"] = {.pids = {20}, .cpu_pct = 45.0, .memory_bytes = 1, .process_count = 1};
  aggregates["big"] = {.pids = {30}, .memory_bytes = 3'221'225'472ull, .process_count = 1};
  std::vector<MonitorSoftwareItemDto> software = {
      {.name = "Firefox.app"}, {.name = "Code"}, {.name = "Big"}, {.name = "Absent"}};
  auto running = merge_running_software(software, aggregates, {"CODE"});
  EXPECT_EQ(running, 3u);
  EXPECT_EQ(software[0].anomaly_status, "high_cpu");
  EXPECT_EQ(software[0].primary_pid, 10u);
  EXPECT_EQ(software[1].anomaly_status, "unusual_activity");
  EXPECT_TRUE(software[1].smart_watch);
  EXPECT_EQ(software[2].anomaly_status, "high_ram");
  EXPECT_FALSE(software[3].is_running);
  EXPECT_EQ(software[3].anomaly_status, "normal");
}

TEST(Sampler, WholeSampleOfThisMachine) {
  base::testing::TempDir config;
  auto sample = collect_monitor_sample({.config_dir = config.path(), .fallback_cores = 1});
  EXPECT_GT(sample.collected_at_ms, 0u);
  EXPECT_FALSE(sample.hostname.empty());
  EXPECT_GT(sample.ram_total_bytes, 0u);
  EXPECT_GE(sample.cpu_logical_cores, 1u);
  EXPECT_GT(sample.process_count, 1u);
  EXPECT_EQ(sample.load_avg.size(), 3u);
}

// Descriptors this process holds, counted the same way each time (the listing's own included).
std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

pid_t start_child(bool spin) {
  pid_t child = ::fork();
  if (child == 0) {
    if (spin) {
      volatile std::uint64_t count = 0;
      for (;;) count = count + 1;
    }
    ::pause();
    ::_exit(0);
  }
  return child;
}

void stop_child(pid_t child) {
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

TEST(Sampler, KeptProcessFilesFollowProcessesThatStartAndEnd) {
  const std::size_t baseline = open_descriptors();
  {
    SystemInfo info("/proc");
    info.refresh();
    EXPECT_GT(info.kept_processes(), 0u);
    EXPECT_EQ(open_descriptors() - baseline, info.kept_descriptors());
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(round);
      const pid_t child = start_child(false);
      ASSERT_GT(child, 0);
      info.refresh();
      ASSERT_TRUE(info.processes().contains(static_cast<std::uint32_t>(child)));
      EXPECT_EQ(info.processes().at(static_cast<std::uint32_t>(child)).status.parent_pid,
                static_cast<std::uint32_t>(::getpid()));
      stop_child(child);
      info.refresh();
      // An ended process leaves the table, and its files are closed, whoever takes its pid.
      EXPECT_FALSE(info.processes().contains(static_cast<std::uint32_t>(child)));
      EXPECT_EQ(open_descriptors() - baseline, info.kept_descriptors());
    }
  }
  EXPECT_EQ(open_descriptors(), baseline);
}

TEST(Sampler, KeptFilesAreReadAfreshAtEveryRefresh) {
  SystemInfo info("/proc");
  const pid_t child = start_child(true);
  ASSERT_GT(child, 0);
  const auto pid = static_cast<std::uint32_t>(child);
  info.refresh();
  ASSERT_TRUE(info.processes().contains(pid));
  const std::uint64_t first = info.processes().at(pid).status.cpu_ticks;
  // The spinning child's ticks grow; a kept file that served its first text again would not.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::uint64_t last = first;
  while (last <= first + 10 && std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    info.refresh();
    ASSERT_TRUE(info.processes().contains(pid));
    last = info.processes().at(pid).status.cpu_ticks;
  }
  stop_child(child);
  EXPECT_GT(last, first + 10);
  EXPECT_GT(info.processes().at(pid).cpu_pct, 0.0);
}

TEST(Sampler, ProcessesBeyondTheDescriptorBudgetAreStillRead) {
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  // Room for a few more processes' files than the other SystemInfo objects of this process
  // keep (the budget is an eighth of the limit), and for the descriptors already open.
  SystemInfo info("/proc");
  rlimit lowered = original;
  const std::size_t others = SystemInfo::kept_processes_everywhere();
  const std::size_t needed = open_descriptors() + 64;
  lowered.rlim_cur = std::max<std::size_t>((others + 8) * 8, (needed / 8 + 1) * 8);
  const std::size_t budget = lowered.rlim_cur / 8 - others;
  ASSERT_LT(needed, lowered.rlim_cur);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  info.refresh();
  info.refresh();
  const std::size_t kept = info.kept_processes();
  const std::size_t listed = info.processes().size();
  const std::size_t present = list_process_ids("/proc").size();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
  EXPECT_LE(kept, budget);
  EXPECT_TRUE(info.processes().contains(static_cast<std::uint32_t>(::getpid())));
  // Other processes start and end meanwhile: the table holds nearly every process listed.
  EXPECT_GT(listed, kept);
  EXPECT_GE(listed + 50, present);
}

}  // namespace
}  // namespace varmello::monitor
