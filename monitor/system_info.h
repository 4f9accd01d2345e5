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
  // their start: opening them anew cost more than reading them. A single-threaded process that
  // sleeps and showed no change over a few refreshes is watched through its scheduler counters
  // instead (schedstat: run time and times it was switched in, which move whenever it runs):
  // while they stay as they were it has not run, so its processor time, disk counters, name and
  // owner are as read last, and only its memory (statm), which can change without it running,
  // is read again; its parent must still be the process it was (a parent that ended makes it
  // read in full). Once they move, its stat and io files are opened again. A process keeps at
  // most two files open either way; the kept processes are bounded by an eighth of the
  // descriptor limit (all SystemInfo objects together); processes beyond that are read by
  // opening their files.
  void refresh();
  // As refresh(), but the memory of the processes found unchanged is left as last read until
  // `read_memory()`: for a caller that reads the table's memory less often than it refreshes
  // (the sampler's process aggregates are due every few seconds).
  void refresh_without_memory();
  // Reads the memory the last refresh left as last read (nothing when it left none).
  void read_memory();
  // How many processes' files are kept open, and how many descriptors that holds with the /proc
  // folder's own (for tests).
  std::size_t kept_processes() const { return kept_.size(); }
  std::size_t kept_descriptors() const;
  // Whether a process is watched through its scheduler counters now (for tests).
  bool watched(std::uint32_t pid) const {
    auto found = kept_.find(pid);
    return found != kept_.end() && found->second.quiet();
  }
  // How many processes' files all SystemInfo objects together keep open.
  static std::size_t kept_processes_everywhere();

  double cpu_usage_pct() const { return cpu_usage_pct_; }
  const std::vector<std::uint32_t>& cpu_mhz() const { return cpu_mhz_; }
  std::optional<std::uint64_t> physical_cores() const { return physical_cores_; }
  std::string cpu_brand() const { return cpu_brand_; }
  const MemoryFigures& memory() const { return memory_; }
  const std::map<std::uint32_t, ProcessUsage>& processes() const { return processes_; }

 private:
  // A process's open files (-1: not open), for the process that had the pid when they were
  // opened: once it has ended, reading them fails. Read in full: stat and io. Watched while it
  // does not run (quiet): schedstat and statm, stat and io closed.
  struct KeptFiles {
    int stat_fd = -1;
    int io_fd = -1;
    int sched_fd = -1;
    int statm_fd = -1;
    std::uint32_t owner = 0;  // as last asked for (see read_process)
    // Full reads in a row that found it asleep, single-threaded and unchanged; below zero after
    // it ran while watched (the refreshes to wait before watching it again, doubling each time).
    int idle_reads = 0;
    int backoff = 2;
    bool unchanged_now = false;  // this refresh found it quiet and took its last reading
    bool memory_due = false;     // ... and left its memory as last read
    bool parent_known = false;   // its parent was in the table at the last refresh, started at:
    std::uint64_t parent_start = 0;
    std::uint8_t sched_size = 0;
    char sched_text[64] = {};  // schedstat as read just before its last full read
    bool held() const { return stat_fd >= 0 || sched_fd >= 0; }
    bool quiet() const { return stat_fd < 0 && sched_fd >= 0; }
  };
  enum class Reading { gone, read, unchanged };
  void refresh(bool with_memory);
  void read_cpuinfo();
  // Reads a process into `status` through its kept files or newly opened ones, which are kept
  // while all SystemInfo objects together keep fewer than `budget` processes' files. `earlier`:
  // its row of the previous refresh. `unchanged`: quiet, `status` is that row, its memory read
  // again when `with_memory` (else due).
  Reading read_process(std::uint32_t pid, KeptFiles& files, const ProcessUsage* earlier,
                       std::size_t budget, bool with_memory, ProcessStatus& status);
  // The resident bytes of a watched process (statm, opened on first use).
  std::optional<std::uint64_t> read_resident(std::uint32_t pid, KeptFiles& files);
  // Opens the scheduler counters and takes their text before a full read; false when the
  // system keeps none.
  bool start_watching(std::uint32_t pid, KeptFiles& files);
  // Closes the files, keeping what was learnt of the process.
  void close_files(KeptFiles& files);
  void close_kept(KeptFiles& files);
  // Rows taken as unchanged whose parent is no longer the process it was are read again in
  // full; every kept process learns its parent's start for the next refresh.
  void check_parents(double ticks_per_cpu);
  std::filesystem::path proc_root_;
  int proc_fd_ = -1;
  std::map<std::uint32_t, KeptFiles> kept_;
  std::size_t memory_due_ = 0;  // watched processes whose memory the last refresh left
  std::string read_buffer_;     // the text of the file last read through kept files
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
