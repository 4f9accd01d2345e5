// The sample against the system's own tools read in the same test: /proc/stat for the
// processor, `free` for memory and `df` for the root file system.

#include <gtest/gtest.h>
#include <algorithm>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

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

struct FreeReading {
  std::uint64_t total = 0, available = 0, swap_total = 0;
};

FreeReading free_bytes() {
  std::istringstream lines(run("free", {"-b"}));
  std::string line, label;
  FreeReading reading;
  std::uint64_t used = 0, free_now = 0, shared = 0, cache = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    fields >> label;
    if (label == "Mem:")
      fields >> reading.total >> used >> free_now >> shared >> cache >> reading.available;
    if (label == "Swap:") fields >> reading.swap_total;
  }
  return reading;
}

TEST(Sampler, MemoryAgreesWithFree) {
  // Available memory moves while other tests run: read `free` on both sides of the sampler
  // and judge a round whose two readings agree.
  bool judged = false;
  for (int round = 0; round < 200 && !judged; ++round) {
    auto before = free_bytes();
    SystemInfo info("/proc");
    info.refresh();
    auto after = free_bytes();
    EXPECT_EQ(info.memory().total, before.total);
    EXPECT_EQ(info.memory().swap_total, before.swap_total);
    double slack = static_cast<double>(before.total) * 0.005;
    double low = static_cast<double>(std::min(before.available, after.available));
    double high = static_cast<double>(std::max(before.available, after.available));
    if (high - low > slack) continue;
    judged = true;
    EXPECT_GE(static_cast<double>(info.memory().available), low - slack);
    EXPECT_LE(static_cast<double>(info.memory().available), high + slack);
  }
  if (!judged) GTEST_SKIP() << "available memory never held still between two readings";
}

std::pair<std::uint64_t, std::uint64_t> df_root() {
  std::istringstream lines(run("df", {"-B1", "--output=size,avail", "/"}));
  std::string header;
  std::getline(lines, header);
  std::uint64_t size = 0, avail = 0;
  lines >> size >> avail;
  return {size, avail};
}

TEST(Sampler, RootDiskAgreesWithDf) {
  // Other tests write and delete files on the same disk meanwhile, so the free space moves
  // under any fixed margin. Read df on both sides of the sampler and judge a round whose two
  // df readings agree: the sampler's figure must then lie between them.
  constexpr double kSlack = 16.0 * 1024 * 1024;
  bool judged = false;
  for (int round = 0; round < 200 && !judged; ++round) {
    auto [size_before, avail_before] = df_root();
    auto disks = read_disks("/proc", "/sys");
    auto [size_after, avail_after] = df_root();
    auto root = std::find_if(disks.begin(), disks.end(),
                             [](const DiskReading& d) { return d.mount_point == "/"; });
    if (root == disks.end()) GTEST_SKIP() << "the root file system is not a block device here";
    EXPECT_EQ(root->total_bytes, size_before);
    EXPECT_EQ(size_before, size_after);
    double low = static_cast<double>(std::min(avail_before, avail_after));
    double high = static_cast<double>(std::max(avail_before, avail_after));
    if (high - low > kSlack) continue;
    judged = true;
    EXPECT_GE(static_cast<double>(root->available_bytes), low - kSlack);
    EXPECT_LE(static_cast<double>(root->available_bytes), high + kSlack);
  }
  if (!judged) GTEST_SKIP() << "the free space never held still between two df readings";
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

// A /proc root of plain files for one process, rewritten in place between refreshes (a kept
// descriptor then reads the new text, as it does from the kernel's files).
class FakeProcRoot {
 public:
  FakeProcRoot() {
    put("stat", "cpu  100 0 100 800 0 0 0 0 0 0\n");
    put("meminfo", "MemTotal: 1024 kB\nMemAvailable: 512 kB\n");
    std::filesystem::create_directories(dir_.path() / "42");
  }
  const std::filesystem::path& path() const { return dir_.path(); }
  void put(const std::string& name, const std::string& text) {
    std::ofstream out(dir_.path() / name, std::ios::binary | std::ios::trunc);
    out << text;
  }
  void process(std::uint64_t cpu_ticks, std::uint64_t start_ticks, std::uint64_t read_bytes,
               std::uint64_t write_bytes) {
    put("42/stat", "42 (wri ter) S 1 42 42 0 -1 4194304 90 0 0 0 " + std::to_string(cpu_ticks) +
                       " 0 0 0 20 0 1 0 " + std::to_string(start_ticks) + " 1000 25\n");
    put("42/io", "rchar: 1\nwchar: 1\nsyscr: 1\nsyscw: 1\nread_bytes: " +
                     std::to_string(read_bytes) + "\nwrite_bytes: " + std::to_string(write_bytes) +
                     "\ncancelled_write_bytes: 0\n");
  }

 private:
  base::testing::TempDir dir_;
};

TEST(Sampler, DiskBytesAreCountedWhetherOrNotTheProcessSeemedToRun) {
  // A process can write without its tick or fault counters moving (a short write a second
  // takes far less than a tick): its io counters are read at every refresh regardless.
  struct Case {
    const char* what;
    std::uint64_t ticks_after, start_after, read_after, write_after;
    std::uint64_t read_delta, written_delta;
  };
  const Case cases[] = {
      {"stat unchanged, bytes written", 7, 1000, 4096, 475'136, 0, 327'680},
      {"stat unchanged, bytes read", 7, 1000, 12'288, 147'456, 8192, 0},
      {"ran, no disk", 9, 1000, 4096, 147'456, 0, 0},
      {"counters went down", 7, 1000, 0, 0, 0, 0},
      {"pid taken by a new process", 7, 2000, 8192, 999'999, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeProcRoot root;
    root.process(7, 1000, 4096, 147'456);
    SystemInfo info(root.path());
    info.refresh();
    ASSERT_TRUE(info.processes().contains(42));
    EXPECT_EQ(info.processes().at(42).status.name, "wri ter");
    EXPECT_EQ(info.processes().at(42).status.written_bytes, 147'456u);
    root.put("stat", "cpu  200 0 200 1600 0 0 0 0 0 0\n");
    root.process(c.ticks_after, c.start_after, c.read_after, c.write_after);
    info.refresh();
    ASSERT_TRUE(info.processes().contains(42));
    const ProcessUsage& usage = info.processes().at(42);
    EXPECT_EQ(usage.status.read_bytes, c.read_after);
    EXPECT_EQ(usage.status.written_bytes, c.write_after);
    EXPECT_EQ(usage.read_delta, c.read_delta);
    EXPECT_EQ(usage.written_delta, c.written_delta);
  }
}

TEST(Sampler, BytesAChildWritesBetweenRefreshesAreItsDelta) {
  base::testing::TempDir dir;
  int go[2], done[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(done), 0);
  constexpr std::size_t kBytes = 256 * 1024;
  const std::string target = (dir.path() / "written").string();
  const pid_t child = ::fork();
  if (child == 0) {
    // Sleeps until told, writes once (a few microseconds of work, no new faults), says so.
    static char buffer[kBytes] = {};
    char byte = 0;
    if (::read(go[0], &byte, 1) != 1) ::_exit(1);
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, buffer, kBytes) != static_cast<ssize_t>(kBytes)) ::_exit(1);
    ::close(fd);
    if (::write(done[1], &byte, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  const auto pid = static_cast<std::uint32_t>(child);
  SystemInfo info("/proc");
  info.refresh();
  ASSERT_TRUE(info.processes().contains(pid));
  const std::uint64_t before = info.processes().at(pid).status.written_bytes;
  char byte = 1;
  ASSERT_EQ(::write(go[1], &byte, 1), 1);
  ASSERT_EQ(::read(done[0], &byte, 1), 1);
  info.refresh();
  auto direct = base::read_file("/proc/" + std::to_string(child) + "/io");
  stop_child(child);
  for (int fd : {go[0], go[1], done[0], done[1]}) ::close(fd);
  ASSERT_TRUE(info.processes().contains(pid));
  ASSERT_TRUE(direct);
  if (direct->find("write_bytes: 0\n") != std::string::npos) {
    GTEST_SKIP() << "this file system does not count written bytes";
  }
  const ProcessUsage& usage = info.processes().at(pid);
  EXPECT_GE(usage.status.written_bytes, before + kBytes);
  EXPECT_GE(usage.written_delta, kBytes);
}

// Read back one byte, or a line, from a pipe (the steps below wait on each other this way).
bool pipe_byte_read(int fd) {
  char byte = 0;
  return ::read(fd, &byte, 1) == 1;
}
bool pipe_byte_written(int fd) {
  char byte = 1;
  return ::write(fd, &byte, 1) == 1;
}

TEST(Sampler, TheOwnerIsCheckedAgainWhenItDecidesWhatIsRead) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to start processes of another user";
  constexpr uid_t kNobody = 65534;
  constexpr std::size_t kBytes = 256 * 1024;
  base::testing::TempDir dir;
  const std::string target = (dir.path() / "written").string();
  int to_target[2], from_target[2], to_sampler[2], from_sampler[2];
  ASSERT_EQ(::pipe(to_target), 0);
  ASSERT_EQ(::pipe(from_target), 0);
  ASSERT_EQ(::pipe(to_sampler), 0);
  ASSERT_EQ(::pipe(from_sampler), 0);
  // The watched process: root's at first; then nobody's, writing; then closed to others.
  const pid_t target_pid = ::fork();
  if (target_pid == 0) {
    static char buffer[kBytes] = {};
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || !pipe_byte_read(to_target[0])) ::_exit(1);
    if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0)
      ::_exit(1);
    ::prctl(PR_SET_DUMPABLE, 1);  // a change of user made it closed to others
    if (::write(fd, buffer, kBytes) != static_cast<ssize_t>(kBytes)) ::_exit(1);
    if (!pipe_byte_written(from_target[1]) || !pipe_byte_read(to_target[0])) ::_exit(1);
    ::prctl(PR_SET_DUMPABLE, 0);
    if (!pipe_byte_written(from_target[1])) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(target_pid, 0);
  // The sampler runs as nobody: it may read only nobody's io counters.
  const pid_t sampler = ::fork();
  if (sampler == 0) {
    if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0)
      ::_exit(1);
    SystemInfo info("/proc");
    for (int step = 0; step < 3; ++step) {
      if (!pipe_byte_read(to_sampler[0])) ::_exit(1);
      info.refresh();
      auto found = info.processes().find(static_cast<std::uint32_t>(target_pid));
      std::string line = found == info.processes().end()
                             ? std::string("gone\n")
                             : std::to_string(found->second.status.uid) + " " +
                                   std::to_string(found->second.status.written_bytes) + "\n";
      if (::write(from_sampler[1], line.data(), line.size()) !=
          static_cast<ssize_t>(line.size())) {
        ::_exit(1);
      }
    }
    ::_exit(0);
  }
  ASSERT_GT(sampler, 0);
  auto sample = [&] {
    if (!pipe_byte_written(to_sampler[1])) return std::string("no sampler");
    char line[64] = {};
    ssize_t got = ::read(from_sampler[0], line, sizeof line - 1);
    return got > 0 ? std::string(line, static_cast<std::size_t>(got)) : std::string("no answer");
  };
  const std::string as_root = sample();
  EXPECT_TRUE(pipe_byte_written(to_target[1]) && pipe_byte_read(from_target[0]));
  const std::string as_nobody = sample();
  auto direct = base::read_file("/proc/" + std::to_string(target_pid) + "/io");
  const bool counted = direct && direct->find("write_bytes: 0\n") == std::string::npos;
  EXPECT_TRUE(pipe_byte_written(to_target[1]) && pipe_byte_read(from_target[0]));
  const std::string closed = sample();
  int status = 0;
  ::waitpid(sampler, &status, 0);
  stop_child(target_pid);
  for (int* ends : {to_target, from_target, to_sampler, from_sampler}) {
    ::close(ends[0]);
    ::close(ends[1]);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Root's process: its counters are closed to nobody.
  EXPECT_EQ(as_root, "0 0\n");
  // Become nobody's, it is read from then on, with the bytes it wrote (when the file system
  // counts them).
  EXPECT_TRUE(as_nobody.starts_with("65534 ")) << as_nobody;
  if (counted) {
    EXPECT_NE(as_nobody, "65534 0\n") << "written bytes not read";
  }
  // Closed to others (not dumpable: its folder is root's), its counters are no longer read.
  EXPECT_EQ(closed, "0 0\n");
}

// A /proc root that shows only some processes: a link to each one's real folder, beside links to
// the system's own files. The kernel's files are read through it, while the processes kept stay
// few (the descriptor budget is shared with every table of this program, the shared one too);
// the descriptor limit is raised to its ceiling meanwhile, for the same reason.
class ProcView {
 public:
  explicit ProcView(std::initializer_list<pid_t> pids) {
    if (::getrlimit(RLIMIT_NOFILE, &limit_) == 0) {
      rlimit raised = limit_;
      raised.rlim_cur = raised.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &raised);
    }
    for (const char* name : {"stat", "meminfo", "cpuinfo"}) {
      std::filesystem::create_symlink(std::filesystem::path("/proc") / name, dir_.path() / name);
    }
    for (pid_t pid : pids) add(pid);
  }
  void add(pid_t pid) {
    std::filesystem::create_symlink("/proc/" + std::to_string(pid),
                                    dir_.path() / std::to_string(pid));
  }
  ~ProcView() { ::setrlimit(RLIMIT_NOFILE, &limit_); }
  ProcView(const ProcView&) = delete;
  ProcView& operator=(const ProcView&) = delete;
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  rlimit limit_{};
  base::testing::TempDir dir_;
};

// A table of this process and a child of it (see ProcView).
struct ChildTable {
  explicit ChildTable(pid_t child) : view({::getpid(), child}), info(view.path()) {}
  ProcView view;
  SystemInfo info;
};

// Refreshes until a sleeping process is watched through its scheduler counters (it must first be
// seen asleep and unchanged, which a child just started may not be yet); false at once when this
// system keeps no counters, and after a while when the table may keep no files for it.
bool refresh_until_watched(SystemInfo& info, std::uint32_t pid) {
  auto own = base::read_file("/proc/self/schedstat");
  std::uint64_t run = 0, wait = 0, switches = 0;
  if (own) std::istringstream(*own) >> run >> wait >> switches;
  if (switches == 0) return false;
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < bound) {
    info.refresh();
    if (info.watched(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(Sampler, AWatchedProcessThatRunsIsReadInFull) {
  // The child sleeps in a read until told, then writes, takes new memory and runs for a while,
  // then runs another program: each must show at the next refresh.
  base::testing::TempDir dir;
  int go[2], done[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe2(done, O_CLOEXEC), 0);
  constexpr std::size_t kBytes = 256 * 1024;
  constexpr std::size_t kMemory = 64 * 1024 * 1024;
  const std::string target = (dir.path() / "written").string();
  const pid_t child = ::fork();
  if (child == 0) {
    static char buffer[kBytes] = {};
    if (!pipe_byte_read(go[0])) ::_exit(1);
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, buffer, kBytes) != static_cast<ssize_t>(kBytes)) ::_exit(1);
    ::close(fd);
    auto* memory = static_cast<volatile char*>(std::malloc(kMemory));
    if (!memory) ::_exit(1);
    for (std::size_t at = 0; at < kMemory; at += 4096) memory[at] = 1;
    // 200 ms of processor time, however busy the machine is.
    for (;;) {
      timespec used{};
      ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
      if (used.tv_sec > 0 || used.tv_nsec >= 200'000'000) break;
    }
    if (!pipe_byte_written(done[1]) || !pipe_byte_read(go[0])) ::_exit(1);
    ::execlp("sleep", "sleep", "1000", static_cast<char*>(nullptr));
    ::_exit(1);
  }
  ASSERT_GT(child, 0);
  ::close(done[1]);
  const auto pid = static_cast<std::uint32_t>(child);
  ChildTable table(child);
  SystemInfo& info = table.info;
  if (!refresh_until_watched(info, pid)) {
    stop_child(child);
    GTEST_SKIP() << "no scheduler counters here, or no descriptors left for this test's table";
  }
  const ProcessStatus before = info.processes().at(pid).status;
  info.refresh();
  ASSERT_TRUE(info.watched(pid));
  EXPECT_EQ(info.processes().at(pid).status.cpu_ticks, before.cpu_ticks);
  EXPECT_EQ(info.processes().at(pid).cpu_pct, 0.0);

  ASSERT_TRUE(pipe_byte_written(go[1]));
  ASSERT_TRUE(pipe_byte_read(done[0]));
  info.refresh();
  ASSERT_TRUE(info.processes().contains(pid));
  const ProcessUsage& ran = info.processes().at(pid);
  EXPECT_FALSE(info.watched(pid));
  EXPECT_GE(ran.status.cpu_ticks, before.cpu_ticks + 10);
  EXPECT_GT(ran.cpu_pct, 0.0);
  EXPECT_GE(ran.status.rss_bytes, before.rss_bytes + kMemory / 2);
  auto direct = base::read_file("/proc/" + std::to_string(child) + "/io");
  if (direct && direct->find("write_bytes: 0\n") == std::string::npos) {
    EXPECT_GE(ran.written_delta, kBytes);
    EXPECT_GE(ran.status.written_bytes, before.written_bytes + kBytes);
  }

  // Watched again (after the wait that follows a run), then it runs "sleep": the new name.
  ASSERT_TRUE(refresh_until_watched(info, pid));
  ASSERT_TRUE(pipe_byte_written(go[1]));
  char byte = 0;
  EXPECT_EQ(::read(done[0], &byte, 1), 0);  // the end closes during the exec
  std::string name;
  for (int round = 0; round < 200 && name != "sleep"; ++round) {
    if (round > 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    info.refresh();
    ASSERT_TRUE(info.processes().contains(pid));
    name = info.processes().at(pid).status.name;
  }
  EXPECT_EQ(name, "sleep");
  stop_child(child);
  for (int fd : {go[0], go[1], done[0]}) ::close(fd);
  info.refresh();
  EXPECT_FALSE(info.processes().contains(pid));
}

TEST(Sampler, AWatchedProcessShowsMemoryTakenFromItWhileItSleeps) {
  // The child maps a file of its own and touches every page, then sleeps; the pages are then
  // paged out from here (process_madvise), which changes its memory without it running.
  constexpr std::size_t kSize = 16 * 1024 * 1024;
  base::testing::TempDir dir;
  const std::string file = (dir.path() / "mapped").string();
  {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(1024 * 1024, 'm');
    for (std::size_t written = 0; written < kSize; written += block.size()) {
      ASSERT_EQ(::write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    }
    ASSERT_EQ(::fsync(fd), 0);  // clean pages: they can be paged out without a write
    ::close(fd);
  }
  // Read by a whole refresh, and by the memory reading after a refresh that left it.
  for (const bool later : {false, true}) {
    SCOPED_TRACE(later ? "read after the refresh" : "read by the refresh");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) ::_exit(1);
      auto* mapped =
          static_cast<const volatile char*>(::mmap(nullptr, kSize, PROT_READ, MAP_SHARED, fd, 0));
      if (mapped == MAP_FAILED) ::_exit(1);
      char sum = 0;
      for (std::size_t at = 0; at < kSize; at += 4096) sum = static_cast<char>(sum + mapped[at]);
      const std::uintptr_t where[2] = {reinterpret_cast<std::uintptr_t>(mapped),
                                       static_cast<std::uintptr_t>(sum)};
      if (::write(ready[1], where, sizeof where) != static_cast<ssize_t>(sizeof where)) ::_exit(1);
      ::pause();
      ::_exit(0);
    }
    ASSERT_GT(child, 0);
    std::uintptr_t where[2] = {};
    ASSERT_EQ(::read(ready[0], where, sizeof where), static_cast<ssize_t>(sizeof where));
    ::close(ready[0]);
    ::close(ready[1]);
    ChildTable table(child);
    SystemInfo& info = table.info;
    const auto pid = static_cast<std::uint32_t>(child);
    if (!refresh_until_watched(info, pid)) {
      stop_child(child);
      GTEST_SKIP() << "no scheduler counters here, or no descriptors left for this test's table";
    }
    const std::uint64_t before = info.processes().at(pid).status.rss_bytes;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    iovec range{.iov_base = reinterpret_cast<void*>(where[0]), .iov_len = kSize};
    const long paged =
        pidfd < 0 ? -1 : ::syscall(SYS_process_madvise, pidfd, &range, 1, MADV_PAGEOUT, 0);
    if (pidfd >= 0) ::close(pidfd);
    if (paged < 0) {
      stop_child(child);
      GTEST_SKIP() << "the pages of another process cannot be paged out here";
    }
    if (later) {
      info.refresh_without_memory();
      info.read_memory();
    } else {
      info.refresh();
    }
    ASSERT_TRUE(info.processes().contains(pid));
    EXPECT_TRUE(info.watched(pid));  // it did not run: its memory was read through the watch
    auto direct = base::read_file("/proc/" + std::to_string(child) + "/statm");
    stop_child(child);
    ASSERT_TRUE(direct);
    std::uint64_t size_pages = 0, resident_pages = 0;
    std::istringstream(*direct) >> size_pages >> resident_pages;
    const std::uint64_t after = info.processes().at(pid).status.rss_bytes;
    EXPECT_EQ(after, resident_pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)));
    EXPECT_LE(after + kSize / 2, before) << "the paged-out memory is not seen";
  }
}

TEST(Sampler, AWatchedProcessWhoseParentEndsShowsItsNewParent) {
  // This test adopts the orphans of its descendants; the middle process starts a sleeping
  // child and ends when told, which gives that child this process as its parent.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  struct Subreaper {
    ~Subreaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
  } subreaper;
  int told[2], started[2];
  ASSERT_EQ(::pipe(told), 0);
  ASSERT_EQ(::pipe(started), 0);
  const pid_t middle = ::fork();
  if (middle == 0) {
    const pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::pause();
      ::_exit(0);
    }
    if (::write(started[1], &grandchild, sizeof grandchild) != sizeof grandchild) ::_exit(1);
    if (!pipe_byte_read(told[0])) ::_exit(1);
    ::_exit(0);
  }
  ASSERT_GT(middle, 0);
  pid_t grandchild = 0;
  ASSERT_EQ(::read(started[0], &grandchild, sizeof grandchild),
            static_cast<ssize_t>(sizeof grandchild));
  const auto pid = static_cast<std::uint32_t>(grandchild);
  ProcView view({::getpid(), middle, grandchild});
  SystemInfo info(view.path());
  const bool watched = refresh_until_watched(info, pid);
  ASSERT_TRUE(info.processes().contains(pid));
  EXPECT_EQ(info.processes().at(pid).status.parent_pid, static_cast<std::uint32_t>(middle));
  ASSERT_TRUE(pipe_byte_written(told[1]));
  ::waitpid(middle, nullptr, 0);
  info.refresh();
  ASSERT_TRUE(info.processes().contains(pid));
  const std::uint32_t parent = info.processes().at(pid).status.parent_pid;
  stop_child(grandchild);
  for (int* ends : {told, started}) {
    ::close(ends[0]);
    ::close(ends[1]);
  }
  EXPECT_EQ(parent, static_cast<std::uint32_t>(::getpid()));
  if (!watched) GTEST_SKIP() << "not watched (no scheduler counters or descriptors): read in full";
}

// The machine's processors as the system counts them: every online one, and its distinct cores
// (a package and a core id each) as the whole of /proc/cpuinfo lists them.
TEST(Sampler, TheSampleCountsEveryProcessorOfThisMachine) {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  ASSERT_GT(online, 0);
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::set<std::string> cores;
  std::string line, package;
  while (std::getline(cpuinfo, line)) {
    const std::string value = line.substr(line.find(':') + 1);
    if (line.starts_with("physical id")) package = value;
    if (line.starts_with("core id")) cores.insert(package + "/" + value);
  }
  base::testing::TempDir config;
  auto sample = collect_monitor_sample({.config_dir = config.path(), .fallback_cores = 1});
  EXPECT_EQ(sample.cpu_logical_cores, static_cast<std::uint64_t>(online));
  if (!cores.empty()) {
    EXPECT_EQ(sample.cpu_physical_cores, cores.size());
  }
  SystemInfo info("/proc");
  info.refresh();
  EXPECT_EQ(info.cpu_mhz().size(), static_cast<std::size_t>(online));
}

// A cpuinfo that arrives in pieces, as the kernel's does (a few processors per read): every piece
// is waited out until the reader has taken it, so each read it makes is short, and the whole
// text still counts. The pipe is a FIFO in a /proc root of its own.
TEST(Sampler, ACpuinfoHandedOverInPiecesIsReadToItsEnd) {
  FakeProcRoot root;
  const std::filesystem::path fifo = root.path() / "cpuinfo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  constexpr int kProcessors = 15;
  std::thread feeder([&] {
    // A reader that stops early leaves the pipe: the write then fails instead of signalling.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int i = 0; i < kProcessors; ++i) {
      const std::string piece = "processor\t: " + std::to_string(i) +
                                "\nmodel name\t: Test CPU\ncpu MHz\t\t: 2400.000\n"
                                "physical id\t: 0\ncore id\t\t: " +
                                std::to_string(i) + "\n\n";
      if (::write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) break;
      // Until the reader has taken the piece (or has gone: the pipe then reports an error).
      bool gone = false;
      for (;;) {
        int queued = 0;
        if (::ioctl(fd, FIONREAD, &queued) != 0 || queued == 0) break;
        pollfd left{.fd = fd, .events = 0, .revents = 0};
        if (::poll(&left, 1, 2) > 0 && (left.revents & POLLERR) != 0) gone = true;
        if (gone || std::chrono::steady_clock::now() > deadline) break;
      }
      if (gone) break;
    }
    ::close(fd);
  });
  SystemInfo info(root.path());
  info.refresh();
  feeder.join();
  EXPECT_EQ(info.cpu_mhz().size(), static_cast<std::size_t>(kProcessors));
  EXPECT_EQ(info.physical_cores(), std::optional<std::uint64_t>(kProcessors));
  EXPECT_EQ(info.cpu_brand(), "Test CPU");
}

}  // namespace
}  // namespace varmello::monitor
