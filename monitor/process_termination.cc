#include "monitor/process_termination.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <fstream>

#include "base/text.h"
#include "monitor/probe_environment.h"
#include "monitor/process_list.h"
#include "monitor/system_info.h"

namespace varmello::monitor {

namespace {

// The operating system's own processes and this application's: its desktop program and its
// service ("quendrial", "quendrial-service"), so that another running copy of them (a second
// window, a service started for another configuration) is never ended by name.
constexpr std::array<std::string_view, 16> kProtectedNames = {"init",
                                                              "smss.exe",
                                                              "wininit.exe",
                                                              "launchd",
                                                              "csrss.exe",
                                                              "windowserver",
                                                              "systemd",
                                                              "lsass.exe",
                                                              "services.exe",
                                                              "kernel_task",
                                                              "loginwindow",
                                                              "winlogon.exe",
                                                              "quendrial-space",
                                                              "varmello-daemon",
                                                              "quendrial",
                                                              "quendrial-service"};

// Linux keeps a process's command name to 15 bytes: "quendrial-service" is seen as
// "quendrial-servi".
constexpr std::size_t kCommandNameBytes = 15;

// A file descriptor that refers to one process for as long as it is open.
class PidFd {
 public:
  explicit PidFd(std::uint32_t pid)
      : fd_(static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0))) {}
  ~PidFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  PidFd(const PidFd&) = delete;
  PidFd& operator=(const PidFd&) = delete;
  bool valid() const { return fd_ >= 0; }
  bool send(int signal) const {
    return ::syscall(SYS_pidfd_send_signal, fd_, signal, nullptr, 0) == 0;
  }

 private:
  int fd_;
};

// The thread group (process) that the id belongs to, from the "Tgid:" line of its status file.
std::optional<std::uint32_t> thread_group_of(const std::filesystem::path& proc_root,
                                             std::uint32_t pid) {
  std::ifstream status(proc_root / std::to_string(pid) / "status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("Tgid:")) continue;
    const std::string_view value = base::trim_white_space(std::string_view(line).substr(5));
    std::uint32_t group = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), group);
    if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
    return group;
  }
  return std::nullopt;
}

// A thread of this service: a signal sent to its id ends the whole service.
bool is_own_thread(std::uint32_t pid) {
  std::error_code error;
  return std::filesystem::exists(std::filesystem::path("/proc/self/task") / std::to_string(pid),
                                 error);
}

bool is_same_own_process(const ProcessIdentity& target) {
  auto now = look_up_process(probe_environment().proc_root, target.pid);
  return now && now->start_ticks == target.start_ticks && now->uid == target.uid &&
         now->uid == static_cast<std::uint32_t>(::getuid());
}

bool signal_if_same(const ProcessIdentity& target, bool hard) {
  if (is_protected_system_process(target.pid, "")) return false;
  int signal = hard ? SIGKILL : SIGTERM;
  PidFd handle(target.pid);
  if (!handle.valid()) {
    // A kernel without pidfds (before 5.3): the start time is compared right before the signal,
    // which leaves only the instant between the two calls for a reuse of the id.
    return is_same_own_process(target) && ::kill(static_cast<pid_t>(target.pid), signal) == 0;
  }
  // With the descriptor open the id cannot pass to another process: if the process read now is
  // the one looked up, the signal reaches it and nothing else.
  return is_same_own_process(target) && handle.send(signal);
}

}  // namespace

bool is_protected_system_process(std::uint32_t pid, std::string_view name) {
  if (pid <= 1) return true;
  if (pid == static_cast<std::uint32_t>(::getpid())) return true;
  if (pid == static_cast<std::uint32_t>(::getppid())) return true;
  if (is_own_thread(pid)) return true;
  std::string_view trimmed = base::trim_white_space(name);
  if (trimmed.empty()) return false;
  std::string lowered = base::ascii_lowercase(trimmed);
  for (std::string_view protected_name : kProtectedNames) {
    if (lowered == protected_name) return true;
    // A command name cut at the kernel's length stands for the longer protected name.
    if (lowered.size() == kCommandNameBytes && protected_name.size() > kCommandNameBytes &&
        protected_name.starts_with(lowered)) {
      return true;
    }
  }
  return false;
}

std::optional<ProcessIdentity> look_up_process(const std::filesystem::path& proc_root,
                                               std::uint32_t pid) {
  auto status = read_process_status(proc_root, pid);
  if (!status) return std::nullopt;
  // A thread's id can be read like a process's, but it is not one: its group is the process.
  if (thread_group_of(proc_root, pid) != pid) return std::nullopt;
  return ProcessIdentity{
      .pid = pid, .name = status->name, .uid = status->uid, .start_ticks = status->start_ticks};
}

TerminationOutcome terminate_processes_sync(const std::vector<ProcessIdentity>& targets,
                                            bool hard) {
  TerminationOutcome outcome;
  for (const ProcessIdentity& target : targets) {
    (signal_if_same(target, hard) ? outcome.terminated : outcome.failed).push_back(target.pid);
  }
  invalidate_process_cache();
  return outcome;
}

TerminationOutcome terminate_pids_sync(const std::vector<std::uint32_t>& pids, bool hard) {
  std::vector<ProcessIdentity> targets;
  TerminationOutcome missing;
  auto proc_root = probe_environment().proc_root;
  for (std::uint32_t pid : pids) {
    auto identity = look_up_process(proc_root, pid);
    if (identity) {
      targets.push_back(std::move(*identity));
    } else {
      targets.push_back({.pid = pid});  // start time 0 never matches a live process
    }
  }
  return terminate_processes_sync(targets, hard);
}

}  // namespace varmello::monitor
