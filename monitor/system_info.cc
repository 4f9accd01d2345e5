#include "monitor/system_info.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>

#include "base/c_numbers.h"
#include "base/folder_entries.h"
#include "base/mount_table.h"
#include "base/syscall.h"
#include "base/text.h"

namespace varmello::monitor {

namespace {

// The most a /proc text is read to: the largest (cpuinfo of a machine with hundreds of
// processors) stays well below it, and a file that never ends cannot fill memory.
constexpr std::size_t kMaxProcText = 16 << 20;

// The whole of a /proc file below an open folder, read until the end of the file: the kernel
// hands a file like cpuinfo over in pieces (a few processors per read), so a short read is not
// the end. Also the owner of the file.
std::optional<std::string> read_at(int dir_fd, const char* name, std::uint32_t* owner = nullptr) {
  int fd = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  if (owner) {
    struct stat info {};
    if (::fstat(fd, &info) == 0) *owner = info.st_uid;
  }
  auto text = base::sys::read_to_end(fd, kMaxProcText);
  ::close(fd);
  if (!text) return std::nullopt;
  return std::move(*text);
}

// A whole file by its path (the folder handle of the working directory).
std::optional<std::string> read_proc_file(const std::filesystem::path& path) {
  return read_at(AT_FDCWD, path.c_str());
}

std::uint64_t to_u64(std::string_view text) {
  std::uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::string_view next_field(std::string_view& rest) {
  std::size_t start = rest.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  std::size_t end = rest.find_first_of(" \t\n");
  std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  return field;
}

// The value of "Key:" lines such as /proc/meminfo's and /proc/cpuinfo's.
std::string_view value_after_colon(std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  return base::trim_white_space(line.substr(colon + 1));
}

const std::set<std::string, std::less<>>& virtual_file_systems() {
  static const std::set<std::string, std::less<>> types = {
      "proc",        "sysfs",           "tmpfs",      "devtmpfs", "devpts",     "cgroup",
      "cgroup2",     "mqueue",          "debugfs",    "tracefs",  "securityfs", "pstore",
      "bpf",         "autofs",          "configfs",   "fusectl",  "hugetlbfs",  "binfmt_misc",
      "nsfs",        "ramfs",           "rpc_pipefs", "efivarfs", "squashfs",   "selinuxfs",
      "fuse.portal", "fuse.gvfsd-fuse", "overlay",    "nfsd",     "tmpfs"};
  return types;
}

}  // namespace

std::optional<CpuTicks> parse_proc_stat_cpu(std::string_view text) {
  if (!text.starts_with("cpu ")) return std::nullopt;
  std::string_view rest = text.substr(4, text.find('\n') - 4);
  std::uint64_t values[10] = {};
  for (auto& value : values) value = to_u64(next_field(rest));
  // user nice system idle iowait irq softirq steal (guest time is already inside user/nice).
  CpuTicks ticks;
  for (int i = 0; i < 8; ++i) ticks.total += values[i];
  ticks.busy = ticks.total - values[3] - values[4];
  return ticks;
}

MemoryFigures parse_meminfo(std::string_view text) {
  MemoryFigures figures;
  for (std::string_view line : base::split(text, '\n')) {
    auto kib = [&] {
      std::string_view value = value_after_colon(line);
      return to_u64(value.substr(0, value.find(' '))) * 1024;
    };
    if (line.starts_with("MemTotal:")) figures.total = kib();
    if (line.starts_with("MemAvailable:")) figures.available = kib();
    if (line.starts_with("SwapTotal:")) figures.swap_total = kib();
    if (line.starts_with("SwapFree:")) figures.swap_free = kib();
  }
  return figures;
}

namespace {

// The process ids in an open /proc folder, read from its start (the refresh lists the folder it
// keeps open, without a path for each entry).
std::vector<std::uint32_t> list_process_ids_at(int proc_fd) {
  std::vector<std::uint32_t> ids;
  if (::lseek(proc_fd, 0, SEEK_SET) != 0) return ids;
  // A failed read ends the listing with the ids read so far.
  (void)base::for_each_folder_entry(proc_fd, "/proc", [&](std::string_view name, unsigned char) {
    std::uint32_t pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error == std::errc() && end == name.data() + name.size() && pid > 0) ids.push_back(pid);
  });
  return ids;
}

}  // namespace

std::vector<std::uint32_t> list_process_ids(const std::filesystem::path& proc_root) {
  int proc_fd = ::open(proc_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc_fd < 0) return {};
  auto ids = list_process_ids_at(proc_fd);
  ::close(proc_fd);
  return ids;
}

namespace {

// What a stat text tells beyond the status: whether the process can be watched while it sleeps.
struct StatDetails {
  char state = 'R';
  std::uint64_t threads = 0;
};

std::uint64_t page_bytes() {
  static const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

std::optional<ProcessStatus> parse_process_status(std::uint32_t pid, std::string_view text,
                                                  StatDetails* details = nullptr) {
  // "pid (comm) state ppid ..."; comm may hold blanks and parentheses: it ends at the last ")".
  std::size_t open = text.find('(');
  std::size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  ProcessStatus status;
  status.pid = pid;
  status.name = base::lossy_utf8(text.substr(open + 1, close - open - 1));
  std::string_view rest = text.substr(close + 1);
  std::string_view fields[22];
  for (auto& field : fields) field = next_field(rest);
  // fields[0] is the state (field 3 of the file); field N of the file is fields[N - 3].
  status.parent_pid = static_cast<std::uint32_t>(to_u64(fields[1]));
  status.cpu_ticks = to_u64(fields[11]) + to_u64(fields[12]);
  status.start_ticks = to_u64(fields[19]);
  status.rss_bytes = to_u64(fields[21]) * page_bytes();
  if (details) {
    details->state = fields[0].empty() ? 'R' : fields[0].front();
    details->threads = to_u64(fields[17]);
  }
  return status;
}

void parse_process_io(std::string_view text, ProcessStatus& status) {
  for (std::string_view line : base::split(text, '\n')) {
    if (line.starts_with("read_bytes:")) status.read_bytes = to_u64(value_after_colon(line));
    if (line.starts_with("write_bytes:")) status.written_bytes = to_u64(value_after_colon(line));
  }
}

// Another user's counters are closed to us (unless we run as root): no failing open for them.
bool may_read_io(std::uint32_t owner, std::uint32_t self) { return self == 0 || owner == self; }

std::optional<ProcessStatus> read_process_status_at(int proc_fd, std::uint32_t pid,
                                                    std::uint32_t self) {
  char name[32];
  std::snprintf(name, sizeof name, "%u/stat", pid);
  std::uint32_t owner = 0;
  auto text = read_at(proc_fd, name, &owner);
  if (!text) return std::nullopt;
  auto status = parse_process_status(pid, *text);
  if (!status) return std::nullopt;
  status->uid = owner;
  if (may_read_io(owner, self)) {
    std::snprintf(name, sizeof name, "%u/io", pid);
    if (auto io = read_at(proc_fd, name)) parse_process_io(*io, *status);
  }
  return status;
}

// The whole of a small /proc file read again from its start through a kept descriptor: the
// kernel makes the text afresh for a read at offset 0, and hands it over in pieces, so it is read
// until a read finds its end. Fails once the process has ended. The text is read into `buffer`,
// whose storage is reused from one file to the next (grown, never cleared), and answered as a
// view of it.
std::optional<std::string_view> read_from_start(int fd, std::string& buffer) {
  constexpr std::size_t kChunk = 4096;
  if (buffer.size() < kChunk) buffer.resize(kChunk);
  std::size_t size = 0;
  for (;;) {
    if (size == buffer.size()) {
      if (size >= kMaxProcText) break;
      buffer.resize(buffer.size() * 2);
    }
    const std::size_t room = buffer.size() - size;
    ssize_t got = ::pread(fd, buffer.data() + size, room, static_cast<off_t>(size));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  return std::string_view(buffer.data(), size);
}

// The resident pages of a statm text ("size resident shared ...").
std::optional<std::uint64_t> parse_statm_resident(std::string_view text) {
  std::string_view rest = text;
  next_field(rest);
  std::string_view resident = next_field(rest);
  std::uint64_t pages = 0;
  auto [end, error] = std::from_chars(resident.data(), resident.data() + resident.size(), pages);
  if (resident.empty() || error != std::errc()) return std::nullopt;
  return pages;
}

// A schedstat text ("run time, wait time, times switched in") that moves whenever the task runs:
// a system without the counters shows zeros (or no file), which would never move.
bool counts_switches(std::string_view text) {
  std::string_view rest = text;
  next_field(rest);
  next_field(rest);
  std::string_view switches = next_field(rest);
  std::uint64_t count = 0;
  auto [end, error] = std::from_chars(switches.data(), switches.data() + switches.size(), count);
  return !switches.empty() && error == std::errc() && count > 0;
}

// A process's share of one processor and its disk bytes since `then`, its reading of the previous
// refresh (`ticks_per_cpu`: the ticks one processor ran meanwhile, 0 when unknown).
void set_rates(ProcessUsage& usage, const ProcessStatus& then, double ticks_per_cpu) {
  const ProcessStatus& now = usage.status;
  if (ticks_per_cpu > 0 && now.cpu_ticks >= then.cpu_ticks) {
    usage.cpu_pct = static_cast<double>(now.cpu_ticks - then.cpu_ticks) * 100.0 / ticks_per_cpu;
  }
  usage.read_delta = now.read_bytes > then.read_bytes ? now.read_bytes - then.read_bytes : 0;
  usage.written_delta =
      now.written_bytes > then.written_bytes ? now.written_bytes - then.written_bytes : 0;
}

// How many full reads in a row must find a process asleep and unchanged before it is watched
// through its scheduler counters, and the most refreshes it waits after it ran while watched.
constexpr int kIdleReadsToWatch = 2;
constexpr int kMostBackoff = 64;

// How many processes may keep their two files open, all SystemInfo objects together: an eighth
// of the descriptor limit (a quarter of the descriptors), so that the service's sockets and
// files always have the rest.
std::size_t kept_process_budget() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
  return static_cast<std::size_t>(limit.rlim_cur / 8);
}

// The processes whose stat file some SystemInfo keeps open.
std::atomic<std::size_t>& kept_process_total() {
  static std::atomic<std::size_t> total{0};
  return total;
}

}  // namespace

std::optional<ProcessStatus> read_process_status(const std::filesystem::path& proc_root,
                                                 std::uint32_t pid) {
  int proc_fd = ::open(proc_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc_fd < 0) return std::nullopt;
  auto status = read_process_status_at(proc_fd, pid, static_cast<std::uint32_t>(::getuid()));
  ::close(proc_fd);
  return status;
}

SystemInfo::SystemInfo(std::filesystem::path proc_root) : proc_root_(std::move(proc_root)) {}

SystemInfo::~SystemInfo() {
  for (auto& [pid, files] : kept_) close_files(files);
  if (proc_fd_ >= 0) ::close(proc_fd_);
}

std::size_t SystemInfo::kept_processes_everywhere() { return kept_process_total().load(); }

std::size_t SystemInfo::kept_descriptors() const {
  std::size_t count = proc_fd_ >= 0 ? 1 : 0;
  for (const auto& [pid, files] : kept_) {
    count +=
        (files.stat_fd >= 0) + (files.io_fd >= 0) + (files.sched_fd >= 0) + (files.statm_fd >= 0);
  }
  return count;
}

void SystemInfo::close_files(KeptFiles& files) {
  if (files.held()) kept_process_total().fetch_sub(1);
  for (int* fd : {&files.stat_fd, &files.io_fd, &files.sched_fd, &files.statm_fd}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void SystemInfo::close_kept(KeptFiles& files) {
  close_files(files);
  files = {};
}

bool SystemInfo::start_watching(std::uint32_t pid, KeptFiles& files) {
  char name[32];
  std::snprintf(name, sizeof name, "%u/schedstat", pid);
  files.sched_fd = ::openat(proc_fd_, name, O_RDONLY | O_CLOEXEC);
  if (files.sched_fd < 0) return false;
  ssize_t got = ::pread(files.sched_fd, files.sched_text, sizeof files.sched_text, 0);
  if (got <= 0 || static_cast<std::size_t>(got) >= sizeof files.sched_text ||
      !counts_switches(std::string_view(files.sched_text, static_cast<std::size_t>(got)))) {
    ::close(files.sched_fd);
    files.sched_fd = -1;
    return false;
  }
  files.sched_size = static_cast<std::uint8_t>(got);
  return true;
}

std::optional<std::uint64_t> SystemInfo::read_resident(std::uint32_t pid, KeptFiles& files) {
  if (files.statm_fd < 0) {
    char name[32];
    std::snprintf(name, sizeof name, "%u/statm", pid);
    files.statm_fd = ::openat(proc_fd_, name, O_RDONLY | O_CLOEXEC);
    if (files.statm_fd < 0) return std::nullopt;
  }
  auto text = read_from_start(files.statm_fd, read_buffer_);
  auto pages = text ? parse_statm_resident(*text) : std::nullopt;
  if (!pages) return std::nullopt;
  return *pages * page_bytes();
}

SystemInfo::Reading SystemInfo::read_process(std::uint32_t pid, KeptFiles& files,
                                             const ProcessUsage* earlier, std::size_t budget,
                                             bool with_memory, ProcessStatus& status) {
  files.unchanged_now = false;
  files.memory_due = false;
  char name[32];
  if (files.quiet()) {
    char text[sizeof files.sched_text];
    ssize_t got = ::pread(files.sched_fd, text, sizeof text, 0);
    if (got < 0) {
      close_kept(files);
      return Reading::gone;
    }
    if (earlier && files.parent_known && static_cast<std::size_t>(got) == files.sched_size &&
        std::memcmp(text, files.sched_text, files.sched_size) == 0) {
      // Not switched in since its last full read, which found it asleep: only its memory can
      // have changed.
      status = earlier->status;
      files.unchanged_now = true;
      if (!with_memory) {
        files.memory_due = true;
        ++memory_due_;
        return Reading::unchanged;
      }
      auto resident = read_resident(pid, files);
      if (!resident) {
        close_kept(files);
        return Reading::gone;
      }
      status.rss_bytes = *resident;
      return Reading::unchanged;
    }
    // It ran: it is read in full again, and watched again only after a wait that doubles each
    // time (a process that wakes now and then would otherwise reopen its files every time).
    close_files(files);
    files.idle_reads = -files.backoff;
    files.backoff = std::min(files.backoff * 2, kMostBackoff);
  }
  std::string& buffer = read_buffer_;
  // A process that looked idle: its scheduler counters are taken before its stat and io, so
  // that any run after these reads moves them.
  bool watching =
      files.stat_fd >= 0 && files.idle_reads >= kIdleReadsToWatch && start_watching(pid, files);
  bool opened = false;
  std::optional<std::string_view> text;
  if (files.stat_fd >= 0) {
    text = read_from_start(files.stat_fd, buffer);
    // Kept for a process that has ended: the pid may belong to a new one.
    if (!text) close_kept(files);
  }
  if (!text) {
    // Not kept (yet, or since it ran while watched).
    watching = false;
    if (kept_process_total().load() >= budget) {
      auto read = read_process_status_at(proc_fd_, pid, self_uid_);
      if (!read) return Reading::gone;
      status = std::move(*read);
      return Reading::read;
    }
    std::snprintf(name, sizeof name, "%u/stat", pid);
    files.stat_fd = ::openat(proc_fd_, name, O_RDONLY | O_CLOEXEC);
    if (files.stat_fd < 0) return Reading::gone;
    kept_process_total().fetch_add(1);
    opened = true;
    text = read_from_start(files.stat_fd, buffer);
    if (!text) {
      close_kept(files);
      return Reading::gone;
    }
  }
  StatDetails details;
  auto parsed = parse_process_status(pid, *text, &details);
  if (!parsed) {
    close_kept(files);
    return Reading::gone;
  }
  status = std::move(*parsed);
  // The owner only decides whether the io counters may be read, so it is asked for when the
  // files are opened and then only when it can change that: while the io file is not open
  // (another user's process may become ours) and once reading it failed (the process became
  // another user's or closed itself to others). A kept file keeps the owner it was opened with,
  // so the later questions name the file, which makes the kernel work its owner out afresh.
  auto read_owner = [&] {
    struct stat info {};
    std::snprintf(name, sizeof name, "%u/stat", pid);
    if ((opened ? ::fstat(files.stat_fd, &info) : ::fstatat(proc_fd_, name, &info, 0)) != 0) {
      return false;
    }
    files.owner = info.st_uid;
    return true;
  };
  if ((opened || (files.io_fd < 0 && self_uid_ != 0)) && !read_owner()) {
    close_kept(files);
    return Reading::gone;
  }
  if (may_read_io(files.owner, self_uid_) && files.io_fd < 0) {
    std::snprintf(name, sizeof name, "%u/io", pid);
    files.io_fd = ::openat(proc_fd_, name, O_RDONLY | O_CLOEXEC);
  }
  if (files.io_fd >= 0) {
    if (auto io = read_from_start(files.io_fd, buffer)) {
      parse_process_io(*io, status);
    } else if (!opened && !read_owner()) {
      close_kept(files);
      return Reading::gone;
    }
    if (!may_read_io(files.owner, self_uid_)) {
      ::close(files.io_fd);
      files.io_fd = -1;
    }
  }
  status.uid = files.owner;
  // Asleep, one thread, and the same as at the refresh before: a process that may not run for a
  // while. (A parent of 0 is outside this view: its end, which gives the process a new parent,
  // would not be seen.)
  const bool idle = details.threads == 1 && details.state != 'R' && status.parent_pid != 0 &&
                    earlier && earlier->status.start_ticks == status.start_ticks &&
                    earlier->status.cpu_ticks == status.cpu_ticks &&
                    earlier->status.read_bytes == status.read_bytes &&
                    earlier->status.written_bytes == status.written_bytes;
  files.idle_reads =
      idle ? std::min(files.idle_reads + 1, kIdleReadsToWatch) : std::min(files.idle_reads, 0);
  if (watching && idle) {
    // Watched from now on: its stat and io files are closed, its counters as just taken.
    ::close(files.stat_fd);
    files.stat_fd = -1;
    if (files.io_fd >= 0) ::close(files.io_fd);
    files.io_fd = -1;
  } else if (files.sched_fd >= 0) {
    ::close(files.sched_fd);
    files.sched_fd = -1;
  }
  return Reading::read;
}

void SystemInfo::read_cpuinfo() {
  cpu_mhz_.clear();
  auto text = read_proc_file(proc_root_ / "cpuinfo");
  if (!text) return;
  std::set<std::pair<std::string, std::string>> cores;
  std::string physical_id;
  std::uint64_t processors = 0;
  for (std::string_view line : base::split(*text, '\n')) {
    if (line.starts_with("processor")) ++processors;
    if (line.starts_with("model name") && cpu_brand_.empty()) {
      cpu_brand_ = std::string(value_after_colon(line));
    }
    if (line.starts_with("cpu MHz")) {
      cpu_mhz_.push_back(static_cast<std::uint32_t>(
          std::strtod(std::string(value_after_colon(line)).c_str(), nullptr)));
    }
    if (line.starts_with("physical id")) physical_id = std::string(value_after_colon(line));
    if (line.starts_with("core id")) cores.emplace(physical_id, value_after_colon(line));
  }
  if (processors > 0) logical_cpus_ = processors;
  while (cpu_mhz_.size() < processors) cpu_mhz_.push_back(0);
  physical_cores_ = cores.empty() ? std::nullopt : std::optional<std::uint64_t>(cores.size());
}

void SystemInfo::refresh() { refresh(true); }

void SystemInfo::refresh_without_memory() { refresh(false); }

void SystemInfo::read_memory() {
  if (memory_due_ == 0) return;
  auto row = processes_.begin();
  for (auto& [pid, files] : kept_) {
    if (!files.memory_due) continue;
    files.memory_due = false;
    while (row != processes_.end() && row->first < pid) ++row;
    if (row == processes_.end() || row->first != pid) continue;
    // A process that ended since the refresh keeps the memory it had; the next refresh drops it.
    if (auto resident = read_resident(pid, files)) row->second.status.rss_bytes = *resident;
  }
  memory_due_ = 0;
}

void SystemInfo::refresh(bool with_memory) {
  memory_due_ = 0;
  read_cpuinfo();
  std::uint64_t total_ticks = 0;
  if (auto stat = read_proc_file(proc_root_ / "stat")) {
    if (auto ticks = parse_proc_stat_cpu(*stat)) {
      if (previous_ticks_ && ticks->total > previous_ticks_->total) {
        double busy =
            static_cast<double>(ticks->busy - std::min(ticks->busy, previous_ticks_->busy));
        cpu_usage_pct_ = busy * 100.0 / static_cast<double>(ticks->total - previous_ticks_->total);
      }
      previous_ticks_ = *ticks;
      total_ticks = ticks->total;
    }
  }
  if (auto meminfo = read_proc_file(proc_root_ / "meminfo")) memory_ = parse_meminfo(*meminfo);

  // Per-process shares of one processor: the process's ticks over the ticks one processor ran
  // in the same interval (all processors' ticks divided by their number).
  double ticks_per_cpu = 0;
  if (previous_total_ticks_ != 0 && total_ticks > previous_total_ticks_) {
    ticks_per_cpu = static_cast<double>(total_ticks - previous_total_ticks_) /
                    static_cast<double>(logical_cpus_);
  }
  if (proc_fd_ < 0) proc_fd_ = ::open(proc_root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The rows and files of the processes still listed move from the old tables into the new ones
  // (their nodes reused, both in pid order); what is left in the old ones belongs to processes
  // that have ended.
  std::map<std::uint32_t, ProcessUsage> previous = std::move(processes_);
  std::map<std::uint32_t, KeptFiles> previous_kept = std::move(kept_);
  processes_.clear();
  kept_.clear();
  self_uid_ = static_cast<std::uint32_t>(::getuid());
  const std::size_t budget = kept_process_budget();
  std::vector<std::uint32_t> ids =
      proc_fd_ < 0 ? std::vector<std::uint32_t>() : list_process_ids_at(proc_fd_);
  if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  auto before = previous.begin();
  auto kept_before = previous_kept.begin();
  for (std::uint32_t pid : ids) {
    while (before != previous.end() && before->first < pid) ++before;
    while (kept_before != previous_kept.end() && kept_before->first < pid) ++kept_before;
    const ProcessUsage* earlier =
        before != previous.end() && before->first == pid ? &before->second : nullptr;
    decltype(previous_kept)::node_type kept_node;
    if (kept_before != previous_kept.end() && kept_before->first == pid) {
      kept_node = previous_kept.extract(kept_before++);
    }
    KeptFiles fresh_files;
    KeptFiles& files = kept_node ? kept_node.mapped() : fresh_files;
    ProcessStatus status;
    Reading reading = read_process(pid, files, earlier, budget, with_memory, status);
    if (files.held()) {
      if (kept_node) {
        kept_.insert(kept_.end(), std::move(kept_node));
      } else {
        kept_.emplace_hint(kept_.end(), pid, fresh_files);
      }
    }
    if (reading == Reading::gone) continue;
    ProcessUsage usage{.status = std::move(status)};
    if (earlier && earlier->status.start_ticks == usage.status.start_ticks) {
      set_rates(usage, earlier->status, ticks_per_cpu);
    }
    if (earlier) {
      auto node = previous.extract(before++);
      node.mapped() = std::move(usage);
      processes_.insert(processes_.end(), std::move(node));
    } else {
      processes_.emplace_hint(processes_.end(), pid, std::move(usage));
    }
  }
  for (auto& [pid, files] : previous_kept) close_files(files);
  check_parents(ticks_per_cpu);
  if (total_ticks != 0) previous_total_ticks_ = total_ticks;
}

void SystemInfo::check_parents(double ticks_per_cpu) {
  std::vector<std::uint32_t> stale;
  auto row = processes_.begin();
  for (auto& [pid, files] : kept_) {
    while (row != processes_.end() && row->first < pid) ++row;
    if (row == processes_.end() || row->first != pid) continue;
    const std::uint32_t parent_pid = row->second.status.parent_pid;
    auto parent = parent_pid == 0 ? processes_.end() : processes_.find(parent_pid);
    const bool known = parent != processes_.end();
    const std::uint64_t start = known ? parent->second.status.start_ticks : 0;
    // A process taken as unchanged has the parent it had only when that parent is still there:
    // when the parent ends the process gets another one.
    if (files.unchanged_now && (!known || !files.parent_known || start != files.parent_start)) {
      stale.push_back(pid);
    }
    files.parent_known = known;
    files.parent_start = start;
  }
  for (std::uint32_t pid : stale) {
    auto kept = kept_.find(pid);
    close_files(kept->second);
    kept_.erase(kept);
    auto found = processes_.find(pid);
    auto status = read_process_status_at(proc_fd_, pid, self_uid_);
    if (!status || status->start_ticks != found->second.status.start_ticks) {
      processes_.erase(found);
      continue;
    }
    // Its counters are those of its last reading unless it ran just now: the rates are against
    // that reading.
    ProcessUsage& usage = found->second;
    const ProcessStatus then = usage.status;
    usage.status = std::move(*status);
    set_rates(usage, then, ticks_per_cpu);
  }
}

HostIdentity read_host_identity(const std::filesystem::path& proc_root) {
  HostIdentity identity;
  auto first_line = [](std::optional<std::string> text) -> std::optional<std::string> {
    if (!text) return std::nullopt;
    std::string_view line =
        base::trim_white_space(std::string_view(*text).substr(0, text->find('\n')));
    if (line.empty()) return std::nullopt;
    return std::string(line);
  };
  identity.hostname = first_line(read_proc_file(proc_root / "sys/kernel/hostname"));
  identity.kernel_version = first_line(read_proc_file(proc_root / "sys/kernel/osrelease"));
  if (auto release = read_proc_file("/etc/os-release")) {
    for (std::string_view line : base::split(*release, '\n')) {
      auto value = [&](std::string_view key) -> std::optional<std::string> {
        if (!line.starts_with(key)) return std::nullopt;
        std::string_view v = line.substr(key.size());
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'')) v = v.substr(1, v.size() - 2);
        return std::string(v);
      };
      if (auto name = value("NAME=")) identity.os_name = name;
      if (auto version = value("VERSION_ID=")) identity.os_version = version;
    }
  }
  if (auto uptime = read_proc_file(proc_root / "uptime")) {
    identity.uptime_secs = static_cast<std::uint64_t>(std::strtod(uptime->c_str(), nullptr));
  }
  if (auto load = read_proc_file(proc_root / "loadavg")) {
    std::string_view rest = *load;
    for (double& value : identity.load_avg) {
      value = base::c_strtod(std::string(next_field(rest)).c_str(), nullptr);
    }
  }
  return identity;
}

std::vector<DiskReading> read_disks(const std::filesystem::path& proc_root,
                                    const std::filesystem::path& sys_root) {
  std::vector<DiskReading> disks;
  auto table = read_proc_file(proc_root / "self/mounts");
  if (!table) return disks;
  for (const base::MountEntry& entry : base::parse_mount_table(*table)) {
    if (virtual_file_systems().contains(entry.fs_type)) continue;
    if (!entry.device.starts_with("/dev/") && entry.fs_type != "zfs" && entry.fs_type != "btrfs") {
      continue;
    }
    DiskReading disk{.name = base::lossy_utf8(entry.device),
                     .mount_point = base::path_to_text(entry.mount_point),
                     .fs_type = base::lossy_utf8(entry.fs_type)};
    if (auto space = base::volume_space(entry.mount_point)) {
      disk.total_bytes = space->total_bytes;
      disk.available_bytes = space->available_bytes;
    }
    std::string device_name = std::filesystem::path(entry.device).filename().string();
    auto removable = read_proc_file(sys_root / "block" / device_name / "removable");
    disk.is_removable = removable && removable->starts_with("1");
    disks.push_back(std::move(disk));
  }
  return disks;
}

std::vector<InterfaceReading> read_interfaces(const std::filesystem::path& proc_root) {
  std::vector<InterfaceReading> interfaces;
  auto text = read_proc_file(proc_root / "net/dev");
  if (!text) return interfaces;
  for (std::string_view line : base::split(*text, '\n')) {
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    InterfaceReading reading;
    reading.name = std::string(base::trim_white_space(line.substr(0, colon)));
    std::string_view rest = line.substr(colon + 1);
    std::uint64_t values[9] = {};
    for (auto& value : values) value = to_u64(next_field(rest));
    reading.rx_bytes = values[0];
    reading.tx_bytes = values[8];
    interfaces.push_back(std::move(reading));
  }
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
      if (!entry->ifa_addr || !entry->ifa_name) continue;
      for (InterfaceReading& reading : interfaces) {
        if (reading.name != entry->ifa_name) continue;
        char buffer[INET6_ADDRSTRLEN] = {};
        if (entry->ifa_addr->sa_family == AF_INET) {
          auto* address = reinterpret_cast<sockaddr_in*>(entry->ifa_addr);
          ::inet_ntop(AF_INET, &address->sin_addr, buffer, sizeof buffer);
          reading.ipv4.emplace_back(buffer);
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
          auto* address = reinterpret_cast<sockaddr_in6*>(entry->ifa_addr);
          ::inet_ntop(AF_INET6, &address->sin6_addr, buffer, sizeof buffer);
          reading.ipv6.emplace_back(buffer);
        }
      }
    }
    ::freeifaddrs(list);
  }
  return interfaces;
}

}  // namespace varmello::monitor
