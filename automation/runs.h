#pragma once
// The run of one automation: the variables, the condition check, every step one after another,
// the status and output, and the run record. The manual run executes inside its caller; a
// background run goes through try_spawn_independent_automation, at most one per automation.

#include <boost/asio/awaitable.hpp>

#include <map>
#include <string>

#include "automation/services.h"
#include "automation/variables.h"
#include "vault/automations/automation_records.h"

namespace varmello::automation {

inline constexpr std::string_view kSkippedOutput = "Feltétel nem teljesült — kihagyva.";
// The id of the substitute record a run answers when its record could not be stored.
inline constexpr std::string_view kUnstoredRunId = "arun_err";

// Never fails: a run that cannot be stored answers a substitute record (kUnstoredRunId).
boost::asio::awaitable<vault::AutomationRunDto> execute_automation_with_ctx(
    AutomationServices services, vault::AutomationDto automation, std::string trigger_source,
    VariableMap vars);

// The manual run ("manual", an empty map): conditions are evaluated but do not decide.
boost::asio::awaitable<vault::AutomationRunDto> execute_automation_core(
    AutomationServices services, vault::AutomationDto automation, std::string trigger_source);

// The condition check on the blocking pool; (false, empty) when that task fails.
boost::asio::awaitable<std::pair<bool, VariableMap>> evaluate_automation_conditions(
    const AutomationServices& services, const vault::AutomationDto& automation,
    const VariableMap& vars);

// How many background runs of each automation have ended so far (automations none of whose
// runs ended are absent).
using EndedRuns = std::map<std::string, std::uint64_t>;
boost::asio::awaitable<EndedRuns> ended_runs(const AutomationServices& services);

// Starts a background run unless one of this automation is under way; returns whether it
// started one. The automation's id leaves the running set when the run ends, however it ends.
// With `listed_after` (what ended_runs said before the caller read `automation`), it also starts
// nothing when a run of it ended since then: the caller's copy may predate that run's record
// (its last run, its next one), and judged on it the automation would run twice.
boost::asio::awaitable<bool> try_spawn_independent_automation(
    AutomationServices services, vault::AutomationDto automation, std::string trigger_source,
    VariableMap vars, const EndedRuns* listed_after = nullptr);

// When the last background run of this automation ended without being recorded; 0 when its
// last one was recorded (or none ran since the service started).
boost::asio::awaitable<std::uint64_t> unrecorded_run_ms(const AutomationServices& services,
                                                        const std::string& automation_id);

}  // namespace varmello::automation
