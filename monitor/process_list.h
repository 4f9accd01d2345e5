#pragma once
// The process list: the processes using the most processor and memory, the programs holding
// network files (through "lsof", under a time-out), and per-application aggregates for the
// software list. Cached for four seconds.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/records.h"
#include "monitor/software_catalog.h"

namespace varmello::monitor {

struct ProcAggEntry {
  std::vector<std::uint32_t> pids;  // at most 24
  double cpu_pct = 0;
  std::uint64_t memory_bytes = 0;
  std::uint64_t process_count = 0;
};
using ProcAggTable = std::map<std::string, ProcAggEntry>;

// A process name's aggregate key: every trailing ".app" removed, ASCII lower case.
std::string process_aggregate_key(std::string_view name);

struct ProcessRow {
  std::uint32_t pid = 0;
  std::string name;
  double cpu_pct = 0;
  std::uint64_t memory_bytes = 0;
  std::uint64_t disk_read_bytes = 0;
  std::uint64_t disk_written_bytes = 0;
};

struct ProcessCollection {
  MonitorProcessesResponseDto response;
  ProcAggTable aggregates;
};

// The lists and aggregates of one process table (already rounded rows in table order).
ProcessCollection summarize_processes(const std::vector<ProcessRow>& rows,
                                      const std::vector<CatalogEntry>& catalog);

// "lsof -i -n -P -Fpcn" output to at most 25 consumers, the most network files first.
std::vector<MonitorNetConsumerDto> parse_lsof_consumers(std::string_view output,
                                                        const std::vector<CatalogEntry>& catalog);

// Forced (the route): refreshes the process table and runs "lsof". Unforced (the sampler, which
// refreshed the table itself and uses only the aggregates): the table as it stands, no "lsof".
ProcessCollection collect_processes_and_network_cached(bool force,
                                                       const std::filesystem::path& icon_cache_dir);

// Makes the next unforced collection read afresh (after processes were ended).
void invalidate_process_cache();

}  // namespace varmello::monitor
