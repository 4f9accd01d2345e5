#pragma once
// Condition evaluation: whether an automation's conditions hold, and the variable map its
// steps see (the caller's variables, five defaults and what the conditions measured). Folder
// walks, `df` and the system readings are blocking: callers run it on the blocking pool.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "automation/system_provider.h"
#include "automation/variables.h"
#include "vault/automations/automation_records.h"

namespace varmello::automation {

// "<" / "lt": below; "=" / "eq": within 0.01; anything else: at least.
bool eval_numeric(std::string_view op, double x, double threshold);

struct FolderStats {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
};
struct FolderWalkLimits {
  std::uint64_t max_entries = 40000;
  std::chrono::milliseconds max_time{3000};
};
// A file: its size and 1. A folder: the regular files under it, depth first, links not
// followed, stopping with partial totals at the entry or time limit. (0, 0) when unreadable.
FolderStats inspect_folder_stats_blocking(const std::filesystem::path& path,
                                          FolderWalkLimits limits = {});

// A trimmed path text as a local path ("file://" locations too); nothing for a blank one.
std::optional<std::filesystem::path> clean_local_watch_path(std::string_view text);

// One decimal, "." as separator ("12.3", "0.0").
std::string one_decimal(double value);

bool evaluate_single_condition_blocking(const vault::AutomationConditionDto& condition,
                                        const vault::AutomationDto& automation,
                                        const VariableMap& vars, VariableMap& out,
                                        SystemProvider& system);

// (matched, variables).
std::pair<bool, VariableMap> evaluate_automation_conditions_blocking(
    const vault::AutomationDto& automation, const VariableMap& vars, SystemProvider& system);

struct LiveMonitorVars {
  std::string summary;
  std::string cpu_pct;
  std::string ram_pct;
  std::string free_gb;
};
LiveMonitorVars collect_live_monitor_vars_blocking(SystemProvider& system);

}  // namespace varmello::automation
