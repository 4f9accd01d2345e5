#pragma once
// The system-information facility the sampler reads: processors, memory, the process table,
// host identity, disks and network interfaces, from a /proc root (injectable for tests) and
// statvfs. Processor and per-process rates are the differences between two refreshes of one
// long-lived `SystemInfo`.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varmello::monitor {

// One line of /proc/stat's "cpu" totals, in clock ticks.
struct CpuTicks {
  std::uint64_t busy = 0;
  std::uint64_t total = 0;
};
std::optional<CpuTicks> parse_proc_stat_cpu(std::string_view text);

struct MemoryFigures {
  std::uint64_t total = 0;
  std::uint64_t available = 0;
  std::uint64_t swap_total = 0;
  std::uint64_t swap_free = 0;
};
MemoryFigures parse_meminfo(std::string_view text);

struct ProcessStatus {
  std::uint32_t pid = 0;
  std::string name;
  // The owner of the process's stat file (root's when the process is closed to others). In a
  // SystemInfo table: as when its files were opened, asked again only where it decides whether
  // the io counters may be read (a sampler not running as root).
  std::uint32_t uid = 0;
  std::uint32_t parent_pid = 0;
  std::uint64_t start_ticks = 0;  // since boot: with the pid, one process for its whole life
  std::uint64_t cpu_ticks = 0;    // user + system
  std::uint64_t rss_bytes = 0;
  std::uint64_t read_bytes = 0;
  std::uint64_t written_bytes = 0;
};
// /proc/<pid>/stat (and the owner of the folder); nothing when the process is gone.
std::optional<ProcessStatus> read_process_status(const std::filesystem::path& proc_root,
                                                 std::uint32_t pid);
// The process ids listed under the /proc root.
std::vector<std::uint32_t> list_process_ids(const std::filesystem::path& proc_root);

struct ProcessUsage {
  ProcessStatus status;
  double cpu_pct = 0;  // share of one processor since the previous refresh
  std::uint64_t read_delta = 0;
  std::uint64_t written_delta = 0;
};

struct HostIdentity {
  std::optional<std::string> hostname;
  std::optional<std::string> os_name;
  std::optional<std::string> os_version;
  std::optional<std::string> kernel_version;
  std::uint64_t uptime_secs = 0;
  double load_avg[3] = {0, 0, 0};
};

struct DiskReading {
  std::string name;
  std::string mount_point;
  std::string fs_type;
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
  bool is_removable = false;
};

struct InterfaceReading {
  std::string name;
  std::uint64_t rx_bytes = 0;
  std::uint64_t tx_bytes = 0;
  std::vector<std::string> ipv4;
  std::vector<std::string> ipv6;
};

class SystemInfo {
 public:
  explicit SystemInfo(std::filesystem::path proc_root);
  ~SystemInfo();
  SystemInfo(const SystemInfo&) = delete;
  SystemInfo& operator=(const SystemInfo&) = delete;

  // Processor usage, memory and the whole process table (ended processes removed). Each
  // process's stat and io files stay open from one refresh to the next and are read again from
  // their start: opening them anew cost more than reading them. The kept descriptors are bounded
  // by a quarter of the descriptor limit (all SystemInfo objects together); processes beyond that
  // are read by opening their files.
  void refresh();
  // How many processes' files are kept open, and how many descriptors that holds with the /proc
  // folder's own (for tests).
  std::size_t kept_processes() const { return kept_.size(); }
  std::size_t kept_descriptors() const;
  // How many processes' files all SystemInfo objects together keep open.
  static std::size_t kept_processes_everywhere();

  double cpu_usage_pct() const { return cpu_usage_pct_; }
  const std::vector<std::uint32_t>& cpu_mhz() const { return cpu_mhz_; }
  std::optional<std::uint64_t> physical_cores() const { return physical_cores_; }
  std::string cpu_brand() const { return cpu_brand_; }
  const MemoryFigures& memory() const { return memory_; }
  const std::map<std::uint32_t, ProcessUsage>& processes() const { return processes_; }

 private:
  // A process's open stat and io files (-1: not open), for the process that had the pid when
  // they were opened: once it has ended, reading them fails.
  struct KeptFiles {
    int stat_fd = -1;
    int io_fd = -1;
    std::uint32_t owner = 0;  // as last asked for (see read_process)
  };
  void read_cpuinfo();
  // Reads a process through its kept files (taken out of `previous_kept`) or newly opened ones,
  // which are kept in `kept_` while all SystemInfo objects together keep fewer than `budget`
  // processes' files.
  std::optional<ProcessStatus> read_process(std::uint32_t pid,
                                            std::map<std::uint32_t, KeptFiles>& previous_kept,
                                            std::size_t budget);
  void close_kept(KeptFiles& files);
  std::filesystem::path proc_root_;
  int proc_fd_ = -1;
  std::map<std::uint32_t, KeptFiles> kept_;
  std::string read_buffer_;  // the text of the file last read through kept files
  std::uint32_t self_uid_ = 0;  // this process's user at the refresh (root reads every io file)
  std::optional<CpuTicks> previous_ticks_;
  double cpu_usage_pct_ = 0;
  std::uint64_t logical_cpus_ = 1;
  std::vector<std::uint32_t> cpu_mhz_;
  std::optional<std::uint64_t> physical_cores_;
  std::string cpu_brand_;
  MemoryFigures memory_;
  std::uint64_t previous_total_ticks_ = 0;
  std::map<std::uint32_t, ProcessUsage> processes_;
};

HostIdentity read_host_identity(const std::filesystem::path& proc_root);
// Mounted disks (real file systems only) with statvfs figures, in mount-table order.
std::vector<DiskReading> read_disks(const std::filesystem::path& proc_root,
                                    const std::filesystem::path& sys_root);
// /proc/net/dev counters with the addresses the system reports for each interface.
std::vector<InterfaceReading> read_interfaces(const std::filesystem::path& proc_root);

}  // namespace varmello::monitor
