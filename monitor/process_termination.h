#pragma once
// Ending processes on the user's request. A process is signalled only when it is still the one
// that was looked up: the signal goes through a pidfd opened on the id and checked against the
// start time and owner read at look-up, so an id reused in between is never hit. The service
// never ends itself, its parent, ids 0 and 1, or a process of another user. Only processes are
// targets: the id of a thread that does not lead its thread group is no process here, since a
// signal sent to it would reach the whole group (this service's own, for one of its threads).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varmello::monitor {

// Ids 0 and 1, this process, its threads and its parent, and the protected names (trimmed, ASCII
// lower case, whole name, or a command name the kernel cut to 15 bytes of one): the operating
// system's own processes and this application's ("quendrial", "quendrial-service").
bool is_protected_system_process(std::uint32_t pid, std::string_view name);

// One process as looked up in the process table.
struct ProcessIdentity {
  std::uint32_t pid = 0;
  std::string name;
  std::uint32_t uid = 0;
  std::uint64_t start_ticks = 0;
};
// None for an id that names no process, or a thread other than its group's leader.
std::optional<ProcessIdentity> look_up_process(const std::filesystem::path& proc_root,
                                               std::uint32_t pid);

struct TerminationOutcome {
  std::vector<std::uint32_t> terminated;
  std::vector<std::uint32_t> failed;
};

// Signals each process (SIGTERM, or SIGKILL when `hard`) that is still the one looked up and
// belongs to this user; the rest fail. Clears the process-list cache afterwards.
TerminationOutcome terminate_processes_sync(const std::vector<ProcessIdentity>& targets, bool hard);
// The same for ids looked up now (the automation step's form).
TerminationOutcome terminate_pids_sync(const std::vector<std::uint32_t>& pids, bool hard);

}  // namespace varmello::monitor
